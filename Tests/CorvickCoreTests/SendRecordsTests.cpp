// Send attempts, approvals, held sends, send requests and source health.
#include "CorvickCore/Domain/SendRecords.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <gtest/gtest.h>

namespace SendRecordsTestsFile {
namespace {

using namespace Corvick;

const char *stepText = R"({"kind":"draft","revision":3,"dependsOn":[],"sender":"L1","destinations":["phone:5550100123"],
  "conversationVersion":2,"id":"S1","channel":"text","to":"555 010 0123","subject":"","body":"On my way","why":"w",
  "by":"Draft","status":"pending","loopID":"J1","conversationID":"quo:L1:5550100123"})";

TEST(SendRecords, AttemptJson)
{
    const QByteArray minimal =
        R"({"at":"2026-03-05T14:07:09Z","id":"A1","outcome":"unknown","revision":3,"stepID":"S1"})";
    const SendAttempt attempt = SendAttempt::fromJson(Json::parseObject(minimal));
    EXPECT_FALSE(attempt.reconciledAt);
    EXPECT_FALSE(attempt.request);
    EXPECT_EQ(Json::compact(attempt.toJson()), minimal);

    QJsonObject full = Json::parseObject(minimal);
    full.insert(QStringLiteral("request"), QJsonObject{{QStringLiteral("step"), Json::parseObject(stepText)},
                                                       {QStringLiteral("action"), QStringLiteral("send")},
                                                       {QStringLiteral("sourceProvenance"),
                                                        Json::parseArray(R"([{"source":"userWords","ref":"r"}])")}});
    full.insert(QStringLiteral("reconciledAt"), QStringLiteral("2026-03-05T15:00:00Z"));
    full.insert(QStringLiteral("reconciledOutcome"), QStringLiteral("accepted"));
    full.insert(QStringLiteral("providerID"), QStringLiteral("m-1"));
    full.insert(QStringLiteral("error"), QStringLiteral("Timed out."));
    EXPECT_EQ(SendAttempt::fromJson(full).toJson(), full);

    for (
        const char *bad :
        {R"({"id":"A1","outcome":"unknown","revision":3,"stepID":"S1"})",
         R"({"at":"2026-03-05T14:07:09Z","id":"A1","outcome":"lost","revision":3,"stepID":"S1"})",
         R"({"at":"2026-03-05T14:07:09Z","id":"A1","outcome":"failed","revision":3,"stepID":"S1","reconciledOutcome":"Accepted"})",
         R"({"at":"2026-03-05T14:07:09Z","id":"A1","outcome":"failed","revision":3,"stepID":"S1","request":{"action":"send"}})"})
        EXPECT_THROW((void)SendAttempt::fromJson(Json::parseObject(bad)), Json::JsonError) << bad;

    const SendAttempt fresh = SendAttempt::make(QStringLiteral("S1"), 3, std::nullopt);
    EXPECT_EQ(fresh.id.size(), 36);
    EXPECT_EQ(fresh.id, fresh.id.toUpper());
    EXPECT_NE(fresh.id, SendAttempt::make(QStringLiteral("S1"), 3, std::nullopt).id);
    EXPECT_EQ(fresh.outcome, SendOutcome::accepted);

    const SendFailure failure(SendOutcome::unknown, QStringLiteral("The line did not answer."));
    EXPECT_STREQ(failure.what(), "The line did not answer.");
    EXPECT_EQ(failure.outcome(), SendOutcome::unknown);
}

TEST(SendRecords, ApprovalAndHeldSendJson)
{
    const Approval approval =
        Approval::fromJson(Json::parseObject(R"({"stepID":"S1","revision":3,"conversationVersion":2})"));
    EXPECT_FALSE(approval.payloadHash);

    const QByteArray undo =
        R"({"heldSince":"2026-03-05T14:07:09Z","id":"H1","payloadHash":"sha256:ab",)"
        R"("releaseAt":"2026-03-05T14:09:09Z","revision":3,"routineID":"R1","state":"holding","stepID":"S1"})";
    const HeldSend held = HeldSend::fromJson(Json::parseObject(undo));
    EXPECT_EQ(held.kind(), HeldSend::Kind::undoHold);
    EXPECT_EQ(Json::compact(held.toJson()), undo); // still without "kind"

    QJsonObject scheduled = Json::parseObject(undo);
    scheduled.insert(QStringLiteral("kind"), QStringLiteral("scheduled"));
    scheduled.insert(QStringLiteral("approval"), approval.toJson());
    scheduled.insert(QStringLiteral("sentAt"), QStringLiteral("2026-03-05T14:09:10Z"));
    scheduled.insert(QStringLiteral("state"), QStringLiteral("needsYou"));
    const HeldSend later = HeldSend::fromJson(scheduled);
    EXPECT_EQ(later.kind(), HeldSend::Kind::scheduled);
    EXPECT_EQ(later.approval, approval);
    EXPECT_EQ(later.toJson(), scheduled);

    const auto with = [&](const char *key, const QJsonValue &value) {
        QJsonObject o = Json::parseObject(undo);
        if (value.isUndefined())
            o.remove(QString::fromLatin1(key));
        else
            o.insert(QString::fromLatin1(key), value);
        return o;
    };
    for (const QJsonObject &bad :
         {with("state", QStringLiteral("paused")), with("releaseAt", QJsonValue(QJsonValue::Undefined)),
          with("kind", QStringLiteral("later")), with("approval", QJsonObject())})
        EXPECT_THROW((void)HeldSend::fromJson(bad), Json::JsonError) << Json::compact(bad).toStdString();
}

TEST(SendRecords, EnvelopeHashCoversOnlyWhatIsSent)
{
    SendRequest request{Step::fromJson(Json::parseObject(stepText)), QStringLiteral("send"), std::nullopt,
                        std::nullopt};
    EXPECT_EQ(
        Json::compact(request.envelope()),
        QByteArray(R"({"action":"send","body":"On my way","channel":"text","conversationID":"quo:L1:5550100123",)"
                   R"("destinations":["phone:5550100123"],"loopID":"J1","revision":3,"sender":"L1","stepID":"S1",)"
                   R"("subject":"","to":"555 010 0123"})"));
    const QString hash = request.hash();
    EXPECT_TRUE(hash.startsWith(QStringLiteral("sha256:")));
    EXPECT_EQ(hash.size(), 7 + 64);

    SendRequest changed = request;
    changed.step.status = QStringLiteral("failed");
    changed.step.error = QStringLiteral("Nope.");
    changed.sourceProvenance = QList<PolicyKit::ProvenanceEntry>{};
    EXPECT_EQ(changed.hash(), hash);
    for (const auto &change : std::initializer_list<std::function<void(SendRequest &)>>{
             [](SendRequest &r) { r.step.revision = 4; }, [](SendRequest &r) { r.action = QStringLiteral("draft"); },
             [](SendRequest &r) { r.step.newRecipient = false; }, [](SendRequest &r) { r.mailReplyID = QString(); }}) {
        SendRequest other = request;
        change(other);
        EXPECT_NE(other.hash(), hash);
    }
    EXPECT_EQ(Json::compact(SendRequest::fromJson(request.toJson()).toJson()), Json::compact(request.toJson()));
}

// Comparing two payloads gives the answer comparing their hashes gives, whichever of the step's
// fields changes: a field the envelope gains is a field the comparison must gain too.
TEST(SendRecords, SamePayloadAgreesWithTheHash)
{
    QJsonObject base = Json::parseObject(stepText);
    base.insert(QStringLiteral("newRecipient"), false);
    base.insert(QStringLiteral("error"), QStringLiteral("Nope."));
    const SendRequest request{Step::fromJson(base), QStringLiteral("send"), std::nullopt, std::nullopt};
    ASSERT_TRUE(request.samePayload(request));
    int payloadChanges = 0;
    for (const QString &key : base.keys()) {
        QJsonValue value = base.value(key);
        // A channel takes another of its words; any other text gains a letter.
        if (key == u"channel")
            value = value.toString() == u"email" ? QStringLiteral("text") : QStringLiteral("email");
        else if (value.isString())
            value = value.toString() + QStringLiteral("x");
        else if (value.isDouble())
            value = value.toDouble() + 1;
        else if (value.isBool())
            value = !value.toBool();
        else if (value.isArray())
            value = QJsonArray(value.toArray()) << QStringLiteral("x");
        else
            continue;
        QJsonObject object = base;
        object.insert(key, value);
        std::optional<Step> step;
        try {
            step = Step::fromJson(object);
        } catch (const std::exception &) {
            continue;
        }
        const SendRequest other{*step, request.action, request.mailReplyID, std::nullopt};
        const bool sameHash = other.hash() == request.hash();
        EXPECT_EQ(other.samePayload(request), sameHash) << key.toStdString();
        payloadChanges += sameHash ? 0 : 1;
    }
    // Each of the step's eleven envelope fields, changed one at a time.
    EXPECT_EQ(payloadChanges, 11);
    SendRequest draft = request;
    draft.action = QStringLiteral("draft");
    SendRequest reply = request;
    reply.mailReplyID = QStringLiteral("m1");
    for (const SendRequest &other : {draft, reply})
        EXPECT_FALSE(other.samePayload(request));
}

TEST(SendRecords, SourceFreshness)
{
    const std::pair<QString, QString> names[] = {
        {QStringLiteral("IMESSAGE"), QStringLiteral("Messages")},
        {QStringLiteral("quo"), QStringLiteral("Quo")},
        {QStringLiteral("Mail"), QStringLiteral("Mail")},
        {QStringLiteral("BASECAMP"), QStringLiteral("Basecamp")},
        {QStringLiteral("projects"), QStringLiteral("Projects")},
        {QStringLiteral("PROJECTS"), QStringLiteral("Projects")},
        {QStringLiteral("slack:T123"), QStringLiteral("Slack:T123")},
        {QStringLiteral("notion"), QStringLiteral("Notion")},
        {QStringLiteral("éclair"), QStringLiteral("Éclair")},
        {QString(), QString()},
    };
    for (const auto &[id, name] : names)
        EXPECT_EQ(SourceFreshness::displayName(id), name) << id.toStdString();

    const QByteArray minimal = R"({"id":"mail"})";
    EXPECT_EQ(Json::compact(SourceFreshness::fromJson(Json::parseObject(minimal)).toJson()), minimal);
    const QByteArray full =
        R"({"collectionNote":"n","id":"slack:T1","lastError":"e","lastErrorAt":"2026-03-05T14:07:09Z",)"
        R"("lastSuccessAt":"2026-03-05T14:00:00Z"})";
    EXPECT_EQ(Json::compact(SourceFreshness::fromJson(Json::parseObject(full)).toJson()), full);
    EXPECT_THROW((void)SourceFreshness::fromJson(Json::parseObject(R"({"lastError":"e"})")), Json::JsonError);
}

} // namespace
} // namespace SendRecordsTestsFile

// Jobs: derived values, enumerations and the strict JSON form.
#include "CorvickCore/Domain/Loop.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace LoopTestsFile {
namespace {

using namespace Corvick;

// A job with only the required keys of both layers.
const char *minimalJob = R"({"state":"needsYou","origin":"message","doneCondition":"Reply sent","action":"Reply",
  "handler":"you","triggers":[],"conversationIDs":["quo:L1:5550100123"],"lastSeenActivityVersion":0,"id":"J1",
  "source":"quo","contact":"Bo","handle":"+15550100123","isGroup":false,"openURL":"","title":"Sink","why":"Asked",
  "reply":"","urgency":"high","lastInboundAt":"2026-03-05T14:07:09Z","lastMessage":"Sink?",
  "createdAt":"2026-03-05T14:07:09Z","updatedAt":"2026-03-05T14:07:09Z","status":"open"})";

const QDateTime now(QDate(2026, 3, 5), QTime(15, 0), QTimeZone::utc());

Loop job()
{
    return Loop::fromJson(Json::parseObject(minimalJob));
}

TEST(Loop, MinimalJobRoundTripsWithoutOptionalKeys)
{
    const Loop loop = job();
    EXPECT_FALSE(loop.parties);
    EXPECT_FALSE(loop.actionReason);
    EXPECT_FALSE(loop.lineId);
    EXPECT_EQ(loop.toJson(), Json::parseObject(minimalJob));
}

TEST(Loop, FullJobRoundTrips)
{
    QJsonObject object = Json::parseObject(minimalJob);
    const QJsonObject extra = Json::parseObject(R"({"scheduledTask":true,"whenKind":"followUp","whenEvidence":"Friday",
      "whenDateOnly":false,"parties":[{"id":"P1","name":"Bo","linkedBy":"sender","confidence":0.9,"confirmed":true,
      "removed":false,"role":"tenant","endpointID":"phone:5550100123"}],"guidance":[{"id":"G1","text":"Wait",
      "kind":"wait","at":"2026-03-05T14:07:09Z","stepID":"S1"}],"pendingGuidanceID":"G1","subjectText":"sink",
      "evaluatedAt":"2026-03-05T14:07:09Z","evaluatedVersions":{"quo:L1:5550100123":2},"declinedConversationIDs":[],
      "actionReason":{"rule":"Context review","slotSources":{"who":"conversation"},"ruleSource":"vault"},
      "personID":"bo","projectID":"pm","placeID":"elm","dueAt":"2026-03-06T14:07:09Z","legacyFlagID":"F1",
      "line":"Office","lineId":"","snoozedUntil":"2026-03-05T16:00:00Z","category":"meeting","sendStatus":"unknown",
      "proposals":[{"kind":"draft","revision":2,"dependsOn":[],"sender":"L1","destinations":["phone:5550100123"],
      "conversationVersion":1,"id":"S1","channel":"text","to":"5550100123","subject":"","body":"Hi","why":"",
      "by":"Draft","status":"pending"}],"visibleFrom":"2026-03-05T14:00:00Z"})");
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        object.insert(it.key(), it.value());
    const QByteArray text = Json::store(object);
    EXPECT_EQ(Json::store(Loop::fromJson(object).toJson()), text);
}

TEST(Loop, UnreadableJobs)
{
    const auto with = [](const char *key, const QJsonValue &value) {
        QJsonObject o = Json::parseObject(minimalJob);
        if (value.isUndefined())
            o.remove(QString::fromLatin1(key));
        else
            o.insert(QString::fromLatin1(key), value);
        return o;
    };
    const QJsonValue missing = QJsonValue(QJsonValue::Undefined);
    const QJsonObject cases[] = {
        with("handler", missing),
        with("lastSeenActivityVersion", missing),
        with("state", QStringLiteral("snoozed")),
        with("status", QStringLiteral("closed")),
        with("urgency", QStringLiteral("Priority")),
        with("source", QStringLiteral("Quo")),
        with("lastSeenActivityVersion", 2.5),
        with("createdAt", QStringLiteral("2026-03-05T14:07:09.5Z")),
        with("parties",
             Json::parseArray(
                 R"([{"id":"P1","name":"Bo","linkedBy":"Sender","confidence":1,"confirmed":true,"removed":false}])")),
        with("parties",
             Json::parseArray(R"([{"id":"P1","name":"Bo","linkedBy":"sender","confidence":1,"confirmed":true}])")),
        with("guidance", Json::parseArray(R"([{"id":"G","text":"t","kind":"later","at":"2026-03-05T14:07:09Z"}])")),
        with("actionReason", Json::parseObject(R"({"rule":"r","slotSources":{"who":"notes"}})")),
        with("proposals",
             Json::parseArray(R"([{"kind":"draft","revision":1,"dependsOn":[],"sender":"","destinations":[],
          "conversationVersion":0,"id":"S1","channel":"","to":"","subject":"","body":"","why":"","status":"pending"}])")),
    };
    for (const QJsonObject &object : cases)
        EXPECT_THROW((void)Loop::fromJson(object), Json::JsonError) << Json::compact(object).toStdString();

    // Optional parts that are null or without their optional keys read fine.
    QJsonObject nulls = with("parties", Json::parseArray(R"([{"id":"P1","name":"Bo","linkedBy":"user","confidence":0.4,
      "confirmed":false,"removed":false,"role":null}])"));
    nulls.insert(QStringLiteral("dueAt"), QJsonValue::Null);
    const Loop loop = Loop::fromJson(nulls);
    EXPECT_FALSE(loop.dueAt);
    EXPECT_FALSE(loop.allParties()[0].role);
    EXPECT_FALSE(loop.allParties()[0].toJson().contains(QStringLiteral("role")));
}

TEST(Loop, PartiesVisibilityAndSnooze)
{
    Loop loop = job();
    EXPECT_TRUE(loop.activeParties().isEmpty());
    LoopParty kept;
    kept.confirmed = true;
    LoopParty removedConfirmed;
    removedConfirmed.confirmed = true;
    removedConfirmed.removed = true;
    LoopParty unconfirmed;
    EXPECT_NE(kept.id, unconfirmed.id);
    loop.parties = QList<LoopParty>{removedConfirmed, unconfirmed, kept};
    EXPECT_EQ(loop.activeParties(), (QList<LoopParty>{unconfirmed, kept}));
    EXPECT_EQ(loop.confirmedParties(), QList<LoopParty>{kept});

    struct Case
    {
        const char *name;
        Loop::Status status;
        std::optional<QDateTime> visibleFrom;
        std::optional<QDateTime> snoozedUntil;
        bool visible;
        bool open;
        bool snoozed;
    };
    const Case cases[] = {
        {"plain", Loop::Status::open, std::nullopt, std::nullopt, true, true, false},
        {"visible a second later", Loop::Status::open, now.addSecs(1), std::nullopt, false, false, false},
        {"visible from now", Loop::Status::open, now, std::nullopt, true, true, false},
        {"snooze ends now", Loop::Status::open, std::nullopt, now, true, true, false},
        {"snoozed", Loop::Status::open, std::nullopt, now.addSecs(60), true, false, true},
        {"done and snoozed", Loop::Status::done, std::nullopt, now.addSecs(60), true, false, false},
        {"hidden but snoozed", Loop::Status::open, now.addSecs(1), now.addSecs(60), false, false, true},
    };
    for (const Case &c : cases) {
        loop.status = c.status;
        loop.visibleFrom = c.visibleFrom;
        loop.snoozedUntil = c.snoozedUntil;
        EXPECT_EQ(loop.isVisible(now), c.visible) << c.name;
        EXPECT_EQ(loop.isOpen(now), c.open) << c.name;
        EXPECT_EQ(loop.isSnoozed(now), c.snoozed) << c.name;
    }
}

TEST(Loop, CanSendAndEnumerations)
{
    Loop loop = job();
    loop.lineId = QString();
    EXPECT_TRUE(loop.canSend());
    loop.lineId.reset();
    EXPECT_FALSE(loop.canSend());
    loop.source = Source::imessage;
    EXPECT_TRUE(loop.canSend());
    loop.isGroup = true;
    EXPECT_FALSE(loop.canSend());
    loop.isGroup = false;
    loop.source = Source::mail;
    EXPECT_FALSE(loop.canSend());

    std::vector<Urgency> urgencies{Urgency::normal, Urgency::priority, Urgency::high};
    std::sort(urgencies.begin(), urgencies.end(), [](Urgency a, Urgency b) { return rank(a) < rank(b); });
    EXPECT_EQ(urgencies, (std::vector<Urgency>{Urgency::priority, Urgency::high, Urgency::normal}));
    EXPECT_EQ(label(LoopState::waitingOnThem), QStringLiteral("Waiting on them"));
    EXPECT_EQ(loopStateFromWord(u"readyForYou"), LoopState::readyForYou);
    EXPECT_FALSE(loopStateFromWord(u"NeedsYou"));
}

} // namespace
} // namespace LoopTestsFile

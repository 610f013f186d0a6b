// The context records as stored: frames with typed slots, memory facts, questions, proposals.
#include "CorvickCore/Domain/Context.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace ContextTestsFile {
namespace {

using namespace Corvick;

TEST(Context, FrameRoundTripsEveryKindOfSlot)
{
    const QByteArray text =
        R"({"about":{"confidence":0.8,"detail":"d","source":"vault","value":{"label":"Sink","placeID":"elm"}},)"
        R"("constraints":{"confidence":1,"detail":"","source":"memory","value":[{"due":"2026-03-06T00:00:00Z","text":"By Friday"}]},)"
        R"("decisionOwner":{"confidence":0.95,"detail":"","source":"systemOfRecord","value":{"endpoints":["a@b.co"],"kind":"me","threshold":250.5}},)"
        R"("firstContact":true,"history":{"confidence":0.5,"detail":"","source":"conversation","value":["Fixed in May"]},)"
        R"("placeParties":[{"confidence":0.7,"detail":"","source":"provisional","value":{"endpoint":"5550100123","name":"Ann","role":"owner"}}],)"
        R"("playbook":{"confidence":0.9,"detail":"","source":"vault","value":[{"action":"Ask","id":"r1","trigger":"payment"}]},)"
        R"("providerIssues":[],"requestType":{"confidence":0.6,"detail":"","source":"conversation","value":"vendorEstimate"},)"
        R"("who":{"confidence":0.7,"detail":"","source":"conversation","value":[{"endpoint":"slack:U1","name":"Bo"}]}})";
    const ContextFrame frame = ContextFrame::fromJson(Json::parseObject(text));
    EXPECT_EQ(frame.source(SlotName::playbook), SlotSource::vault);
    EXPECT_EQ(frame.requestType->value, RequestType::vendorEstimate);
    EXPECT_EQ(Json::compact(frame.toJson()), text);

    const ContextFrame empty = ContextFrame::fromJson(Json::parseObject(R"({"firstContact":false})"));
    EXPECT_FALSE(empty.source(SlotName::who));
    EXPECT_EQ(Json::compact(empty.toJson()), QByteArray(R"({"firstContact":false})"));

    for (const char *bad :
         {R"({})", R"({"firstContact":false,"who":{"confidence":1,"detail":"","source":"notes","value":[]}})",
          R"({"firstContact":false,"requestType":{"confidence":1,"detail":"","source":"memory","value":"rent"}})",
          R"({"firstContact":false,"about":{"confidence":1,"detail":"","source":"memory"}})",
          R"({"firstContact":false,"history":{"confidence":1,"detail":"","source":"memory","value":"x"}})"})
        EXPECT_THROW((void)ContextFrame::fromJson(Json::parseObject(bad)), Json::JsonError) << bad;
}

TEST(Context, MemoryFactValueIsStrictBase64)
{
    MemoryFact fact;
    fact.scope = MemoryScope::project(QStringLiteral("pm"));
    fact.requestType = RequestType::payment;
    fact.slot = SlotName::history;
    fact.value = R"(["Paid in May"])";
    fact.approvedAt = QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9), QTimeZone::utc());
    EXPECT_EQ(fact.id.size(), 36);
    EXPECT_NE(fact.id, MemoryFact().id);
    ASSERT_TRUE(fact.approvalOrder);
    QJsonObject written = fact.toJson();
    EXPECT_EQ(written.value(QStringLiteral("scope")).toObject(), Json::parseObject(R"({"project":{"_0":"pm"}})"));
    const MemoryFact read = MemoryFact::fromJson(written);
    EXPECT_EQ(read.value, fact.value);
    EXPECT_EQ(read.scope, fact.scope);

    written.remove(QStringLiteral("approvalOrder"));
    EXPECT_FALSE(MemoryFact::fromJson(written).approvalOrder);
    for (const char *value : {"WyJQYWlk!IGluIE1heSJd", "WyJQYWlk IGluIE1heSJd", "WyJQY", "WyJQYQ", "é"}) {
        written.insert(QStringLiteral("value"), QString::fromLatin1(value));
        EXPECT_THROW((void)MemoryFact::fromJson(written), Json::JsonError) << value;
    }
}

TEST(Context, QuestionsProposalsAndReasons)
{
    const QByteArray question = R"({"answered":false,"id":"Q1","loopID":"J1","requestType":"callback",)"
                                R"("scopeChoices":[{"place":{"_0":"elm"}},{"everywhere":{}}],"slot":"decisionOwner",)"
                                R"("subject":{"label":"Sink"},"suggestions":["Me"],"text":"Who decides?"})";
    EXPECT_EQ(Json::compact(ContextQuestion::fromJson(Json::parseObject(question)).toJson()), question);

    const ProposedRule fresh;
    EXPECT_EQ(fresh.status, QStringLiteral("proposed"));
    const QByteArray rule = R"({"action":"Call first","id":"pm:callback:call first","projectID":"pm",)"
                            R"("requestType":"callback","status":"dismissed","text":"Always call first?"})";
    const ProposedRule read = ProposedRule::fromJson(Json::parseObject(rule));
    EXPECT_FALSE(read.scopeChoices);
    EXPECT_EQ(Json::compact(read.toJson()), rule);

    const ActionReason reason =
        ActionReason::fromJson(Json::parseObject(R"({"rule":"Context review","ruleSource":null,"slotSources":{}})"));
    EXPECT_FALSE(reason.ruleSource);
    EXPECT_THROW((void)ActionReason::fromJson(Json::parseObject(R"({"rule":"r"})")), Json::JsonError);
    EXPECT_THROW((void)ProposedRule::fromJson(Json::parseObject(
                     R"({"action":"a","id":"i","projectID":"p","requestType":"rent","status":"s","text":"t"})")),
                 Json::JsonError);
}

} // namespace
} // namespace ContextTestsFile

// Records kept for other parts of the system: starting values and strict JSON forms.
#include "CorvickCore/Domain/Chat.hpp"
#include "CorvickCore/Domain/ConnectorState.hpp"
#include "CorvickCore/Domain/Observation.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <gtest/gtest.h>

namespace CarriedRecordsTestsFile {
namespace {

using namespace Corvick;

TEST(CarriedRecords, StartingValues)
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const Chat chat;
    const Chat other;
    EXPECT_EQ(chat.title, QStringLiteral("New chat"));
    EXPECT_EQ(chat.createdAt, chat.updatedAt);
    EXPECT_GE(chat.createdAt, before);
    EXPECT_NE(chat.id, other.id);
    EXPECT_EQ(chat.id.size(), 36);
    EXPECT_EQ(ChatAction().status, QStringLiteral("pending"));
    EXPECT_FALSE(ChatAction().undoLoop);
    EXPECT_NE(ChatTurn().id, ChatTurn().id);
    EXPECT_TRUE(ConnectorState().variables.isEmpty());
    EXPECT_TRUE(ScanState().cursors.isEmpty());
    EXPECT_FALSE(ScanState().finishedAt);
    EXPECT_FALSE(Observation().role);
}

TEST(CarriedRecords, ChatRoundTrips)
{
    const QByteArray text =
        R"({"createdAt":"2026-03-05T14:00:00Z","id":"C1","title":"Sink","turns":[{"actions":[{"appliedVersion":"v",)"
        R"("fields":{"at":"2026-03-06T09:00:00Z","body":"On my way"},"id":"A1","requestQuote":"q","requestTurnID":"T0",)"
        R"("status":"applied","summary":"s","target":"J1","type":"scheduleReply","undoSteps":[]}],)"
        R"("at":"2026-03-05T14:00:01Z","contextLine":"Job: Sink","id":"T1","role":"assistant","text":"Done"}],)"
        R"("updatedAt":"2026-03-05T14:00:01Z"})";
    EXPECT_EQ(Json::compact(Chat::fromJson(Json::parseObject(text)).toJson()), text);
    EXPECT_THROW((void)Chat::fromJson(Json::parseObject(R"({"id":"C1","title":"t","createdAt":"2026-03-05T14:00:00Z",
        "updatedAt":"2026-03-05T14:00:00Z"})")),
                 Json::JsonError);
}

TEST(CarriedRecords, ObservationsAndScanState)
{
    const QByteArray observation =
        R"({"confidence":0.4,"endpoints":["+1 555 010 0123"],"evidence":[{"at":"2026-03-05T14:00:00Z","conversationID":"c",)"
        R"("messageID":"m"}],"id":"ab12","kind":"relationshipRole","name":"Ann","placeAddress":"12 Elm","requestType":"payment",)"
        R"("role":"owner","source":"scan","status":"edited","text":"Ann owns 12 Elm"})";
    EXPECT_EQ(Json::compact(Observation::fromJson(Json::parseObject(observation)).toJson()), observation);
    for (const char *bad : {R"("kind":"relationshipRole")", R"("status":"edited")", R"("role":"owner")"}) {
        QByteArray broken = observation;
        QByteArray replaced = QByteArray(bad);
        replaced.replace("\":\"", "\":\"X");
        broken.replace(bad, replaced);
        EXPECT_THROW((void)Observation::fromJson(Json::parseObject(broken)), Json::JsonError) << bad;
    }

    const QByteArray scan =
        R"({"completedSources":["imessage","mail"],"cursors":{"quo":"p2"},"days":30,)"
        R"("finishedAt":"2026-03-05T15:00:00Z","processed":120,"startedAt":"2026-03-05T14:00:00Z"})";
    const ScanState state = ScanState::fromJson(Json::parseObject(scan));
    EXPECT_TRUE(state.completedSources.contains(QStringLiteral("mail")));
    EXPECT_EQ(Json::compact(state.toJson()), scan);
    EXPECT_THROW(
        (void)ScanState::fromJson(Json::parseObject(R"({"days":30,"startedAt":"2026-03-05T14:00:00Z","processed":1})")),
        Json::JsonError);
}

TEST(CarriedRecords, ConnectorStates)
{
    const QByteArray connector =
        R"({"approvedHash":"h2","dryRunHash":"h1","enabled":true,"id":"rentals","variables":{"base":"x"}})";
    EXPECT_EQ(Json::compact(ConnectorState::fromJson(Json::parseObject(connector)).toJson()), connector);
    EXPECT_THROW((void)ConnectorState::fromJson(Json::parseObject(R"({"id":"r","enabled":true})")), Json::JsonError);
}

} // namespace
} // namespace CarriedRecordsTestsFile

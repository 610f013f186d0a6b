// Collection cursors: required keys, absent versus empty maps.
#include "CorvickCore/Domain/Cursors.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <gtest/gtest.h>

namespace CursorsTestsFile {
namespace {

using namespace Corvick;

TEST(Cursors, MinimalRecordRoundTripsWithItsThreeKeys)
{
    const QByteArray text = R"({"imessageRowID":0,"initialized":false,"triaged":{}})";
    const Cursors cursors = Cursors::fromJson(Json::parseObject(text));
    EXPECT_FALSE(cursors.connectorCursors);
    EXPECT_FALSE(cursors.eventsJudged);
    EXPECT_FALSE(cursors.activityVersions);
    EXPECT_FALSE(cursors.mailRowID);
    EXPECT_FALSE(cursors.readOnce);
    EXPECT_EQ(Json::compact(cursors.toJson()), text);
}

TEST(Cursors, PresentEmptyMapsStayPresent)
{
    // A new record carries an empty verdict map, which is written.
    EXPECT_EQ(Json::compact(Cursors().toJson()),
              QByteArray(R"({"eventsJudged":{},"imessageRowID":0,"initialized":false,"triaged":{}})"));
    const QByteArray full =
        R"({"activityVersions":{"q:1":"2026-03-05T14:07:09Z"},"connectorCursors":{"slack:T1":"c"},)"
        R"("connectorReconnect":{},"eventsJudged":{"e1":true,"e2":false},"imessageRowID":9007199254740993,)"
        R"("initialized":true,"mailRowID":7,"quoCallCursor":"b","quoCallSeen":[],"quoMsgCursor":"a",)"
        R"("quoMsgSeen":["AC1","AC2"],"readOnce":["imessage"],)"
        R"("triaged":{"quo:L1:5550100123":"2026-03-05T14:07:09Z"}})";
    const Cursors cursors = Cursors::fromJson(Json::parseObject(full));
    EXPECT_EQ(cursors.quoMsgSeen, (QStringList{"AC1", "AC2"}));
    EXPECT_EQ(cursors.quoCallSeen, QStringList());
    EXPECT_EQ(cursors.imessageRowID, 9007199254740993LL);
    EXPECT_TRUE(cursors.connectorReconnect && cursors.connectorReconnect->isEmpty());
    EXPECT_EQ(cursors.readOnce, QStringList{"imessage"});
    EXPECT_EQ(Json::compact(cursors.toJson()), full);
}

TEST(Cursors, UnreadableRecords)
{
    const char *cases[] = {
        R"({"imessageRowID":0,"initialized":false})",
        R"({"imessageRowID":"0","initialized":false,"triaged":{}})",
        R"({"imessageRowID":0.5,"initialized":false,"triaged":{}})",
        R"({"imessageRowID":0,"triaged":{}})",
        R"({"imessageRowID":0,"initialized":false,"triaged":{"t":1772719629}})",
        R"({"imessageRowID":0,"initialized":false,"triaged":{},"eventsJudged":{"e":1}})",
        R"({"imessageRowID":0,"initialized":false,"triaged":{},"connectorCursors":{"c":null}})",
        R"({"imessageRowID":0,"initialized":false,"triaged":{},"readOnce":["imessage",1]})",
        R"({"imessageRowID":0,"initialized":false,"triaged":{},"quoMsgSeen":"AC1"})",
    };
    for (const char *text : cases)
        EXPECT_THROW((void)Cursors::fromJson(Json::parseObject(text)), Json::JsonError) << text;
    const Cursors nullMail = Cursors::fromJson(
        Json::parseObject(R"({"imessageRowID":0,"initialized":false,"triaged":{},"mailRowID":null})"));
    EXPECT_FALSE(nullMail.mailRowID);
}

} // namespace
} // namespace CursorsTestsFile

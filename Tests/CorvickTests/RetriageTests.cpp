// Re-triage: which cursors it winds back and what it counts.
#include "CorvickCore/Triage/Retriage.hpp"

#include <gtest/gtest.h>

namespace RetriageTestsFile {
namespace {

using namespace Corvick;

Cursors busyCursors()
{
    const QDateTime at = QDateTime::fromString(QStringLiteral("2026-03-03T16:05:09Z"), Qt::ISODate);
    Cursors cursors;
    cursors.initialized = true;
    cursors.triaged = {{"mail:42", at}, {"mail:43", at}, {"imessage:chat1", at}, {"quo:PN1:+15550100100", at}};
    cursors.mailRowID = 900;
    cursors.imessageRowID = 1200;
    cursors.quoMsgCursor = QStringLiteral("m-cursor");
    cursors.quoCallCursor = QStringLiteral("c-cursor");
    cursors.activityVersions = QMap<QString, QDateTime>{{"imessage:chat1", at}};
    cursors.connectorCursors = QMap<QString, QString>{{"slack:T1", "c1"}};
    cursors.connectorReconnect = QMap<QString, QString>{{"slack:T1", "r"}};
    cursors.eventsJudged = QMap<QString, bool>{{"E1", true}};
    cursors.readOnce = QStringList{"imessage", "slack:T1"};
    return cursors;
}

void expectUntouchedByBoth(const Cursors &after, const Cursors &before)
{
    EXPECT_EQ(after.connectorCursors, before.connectorCursors);
    EXPECT_EQ(after.connectorReconnect, before.connectorReconnect);
    EXPECT_EQ(after.eventsJudged, before.eventsJudged);
    EXPECT_EQ(after.initialized, before.initialized);
    EXPECT_FALSE(after.mailRowID);
}

TEST(Retriage, EverythingForgetsAllAndRewindsEverySource)
{
    const Cursors before = busyCursors();
    Cursors cursors = before;
    EXPECT_EQ(rewindCursorsForRetriage(cursors, false), 4);
    EXPECT_TRUE(cursors.triaged.isEmpty());
    EXPECT_EQ(cursors.imessageRowID, 0);
    EXPECT_FALSE(cursors.quoMsgCursor);
    EXPECT_FALSE(cursors.quoCallCursor);
    EXPECT_FALSE(cursors.activityVersions);
    // The Messages cursor is reset, so its next read counts as a first read again.
    EXPECT_EQ(cursors.readOnce, QStringList{"slack:T1"});
    expectUntouchedByBoth(cursors, before);
}

TEST(Retriage, MailOnlyKeepsEveryOtherSource)
{
    const Cursors before = busyCursors();
    Cursors cursors = before;
    EXPECT_EQ(rewindCursorsForRetriage(cursors, true), 2);
    EXPECT_EQ(cursors.triaged.keys(), (QStringList{"imessage:chat1", "quo:PN1:+15550100100"}));
    EXPECT_EQ(cursors.imessageRowID, before.imessageRowID);
    EXPECT_EQ(cursors.quoMsgCursor, before.quoMsgCursor);
    EXPECT_EQ(cursors.quoCallCursor, before.quoCallCursor);
    EXPECT_EQ(cursors.activityVersions, before.activityVersions);
    EXPECT_EQ(cursors.readOnce, before.readOnce);
    expectUntouchedByBoth(cursors, before);
}

} // namespace
} // namespace RetriageTestsFile

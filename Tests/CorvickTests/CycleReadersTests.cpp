// The readers the check cycle walks, through the one reader shape: what a cursor text makes each
// port read, the text each hands back, and how that text maps onto the store's own cursor fields.
#include "EngineFakes.hpp"

#include "Corvick/Engine/CycleReaders.hpp"

#include <QJsonArray>
#include <QJsonObject>

namespace CycleReadersTestsFile {
namespace {

using namespace EngineTest;

TEST(CycleReaders, RowCursorsReadFromTheirRowAndHandBackTheHighestRow)
{
    const QDateTime lookback = at(-3600);
    struct Case
    {
        const char *name;
        Cursors stored;
        qint64 expectedAfter;
        bool looksBack;
    };
    const QList<Case> cases{
        {"never read", Cursors{}, 0, true},
        {"read up to row 42",
         [] {
             Cursors c;
             c.imessageRowID = 42;
             c.mailRowID = 42;
             return c;
         }(),
         42, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto messages = std::make_shared<FakeMessages>();
        messages->result = {{thread(QStringLiteral("imsg:a"), QStringLiteral("a"))}, 57};
        MessagesCollection messagesReader(messages, lookback);
        const Collection read = CorvickTest::runTask(messagesReader.collect(cursorOf(c.stored, messagesReader.id())));
        ASSERT_EQ(messages->calls.size(), 1);
        EXPECT_EQ(messages->calls.at(0).first, c.expectedAfter);
        EXPECT_EQ(messages->calls.at(0).second, c.looksBack ? std::optional(lookback) : std::nullopt);
        EXPECT_EQ(read.threads.size(), 1);
        EXPECT_EQ(read.cursor, QStringLiteral("57"));

        auto mail = std::make_shared<FakeMail>();
        mail->result = {{}, 9};
        MailCollection mailReader(mail, lookback, {});
        const Collection mailRead = CorvickTest::runTask(mailReader.collect(cursorOf(c.stored, mailReader.id())));
        EXPECT_EQ(mail->calls, QList<qint64>{c.expectedAfter});
        EXPECT_EQ(mail->started, 1);
        EXPECT_EQ(mailRead.cursor, QStringLiteral("9"));

        Cursors kept = c.stored;
        keepCursor(kept, messagesReader.id(), read.cursor);
        keepCursor(kept, mailReader.id(), mailRead.cursor);
        EXPECT_EQ(kept.imessageRowID, 57);
        EXPECT_EQ(kept.mailRowID, 9);
        EXPECT_TRUE(kept.readOnce && kept.readOnce->contains(QStringLiteral("imessage")))
            << "an empty database's row 0 still reads as read once";
    }
}

TEST(CycleReaders, PhoneLineCursorCarriesBothCursorsAndTheSeenIdsThroughOneText)
{
    const QDateTime lookback = at(-3600);
    Cursors stored;
    stored.quoMsgCursor = QStringLiteral("2026-01-01T10:00:00Z");
    stored.quoCallCursor = QStringLiteral("2026-01-01T09:00:00Z");
    stored.quoMsgSeen = QStringList{"m1", "m2"};
    stored.quoCallSeen = QStringList{"c1"};
    const PhoneLine::Waiting before{"AC1", "PN1", "+15550100", "2026-01-01T08:59:00Z", at(-600)};
    stored.quoWaitingCalls = QJsonArray{QJsonObject{{"id", before.id},
                                                    {"lineId", before.lineId},
                                                    {"phone", before.phone},
                                                    {"createdAt", before.createdAt},
                                                    {"readAt", before.readAt.toString(Qt::ISODateWithMs)}}};

    auto line = std::make_shared<FakePhoneLine>();
    line->result.threads = {thread(QStringLiteral("quo:a"), QStringLiteral("+15550100"))};
    line->result.msgCursor = QStringLiteral("2026-01-02T10:00:00Z");
    line->result.seen = {{"m9"}, {}};
    line->result.skippedOlder = true;
    const PhoneLine::Waiting after{"AC2", "PN1", "+15550200", "2026-01-02T09:59:00Z", at(0)};
    line->result.waiting = {after};
    PhoneLineCollection reader(line, lookback);
    const Collection read = CorvickTest::runTask(reader.collect(cursorOf(stored, reader.id())));

    ASSERT_EQ(line->calls.size(), 1);
    EXPECT_EQ(std::get<0>(line->calls.at(0)), stored.quoMsgCursor);
    EXPECT_EQ(std::get<1>(line->calls.at(0)), stored.quoCallCursor);
    EXPECT_EQ(std::get<2>(line->calls.at(0)), std::nullopt) << "a line read before does not look back";
    ASSERT_TRUE(line->seenCalls.at(0));
    EXPECT_EQ(line->seenCalls.at(0)->messages, (QStringList{"m1", "m2"}));
    EXPECT_EQ(line->seenCalls.at(0)->calls, QStringList{"c1"});
    EXPECT_EQ(line->waitingCalls.at(0), QList<PhoneLine::Waiting>{before}) << "waiting calls are read again";
    EXPECT_EQ(read.threads.size(), 1);
    EXPECT_EQ(read.warnings.size(), 1) << "items left unread by the page bound are said";

    Cursors kept = stored;
    keepCursor(kept, reader.id(), read.cursor);
    EXPECT_EQ(kept.quoMsgCursor, QStringLiteral("2026-01-02T10:00:00Z"));
    EXPECT_EQ(kept.quoCallCursor, std::nullopt) << "a cursor the line hands back empty is cleared";
    EXPECT_EQ(kept.quoMsgSeen, QStringList{"m9"});
    EXPECT_EQ(kept.quoCallSeen, QStringList());
    // The calls still waiting travel in the stored record to the next read, and none is no list.
    const Cursors reloaded = Cursors::fromJson(kept.toJson());
    line->result.waiting.clear();
    const Collection next = CorvickTest::runTask(reader.collect(cursorOf(reloaded, reader.id())));
    EXPECT_EQ(line->waitingCalls.at(1), QList<PhoneLine::Waiting>{after});
    keepCursor(kept, reader.id(), next.cursor);
    EXPECT_EQ(kept.quoWaitingCalls, std::nullopt);
}

TEST(CycleReaders, PhoneLineNeverReadLooksBackAndPassesNoSeenIdsUnlessBothAreKept)
{
    const QDateTime lookback = at(-3600);
    Cursors stored;
    stored.quoMsgSeen = QStringList{"m1"}; // kept by an older version: the call list is missing
    auto line = std::make_shared<FakePhoneLine>();
    PhoneLineCollection reader(line, lookback);
    CorvickTest::runTask(reader.collect(cursorOf(stored, reader.id())));
    ASSERT_EQ(line->calls.size(), 1);
    EXPECT_EQ(std::get<0>(line->calls.at(0)), std::nullopt);
    EXPECT_EQ(std::get<2>(line->calls.at(0)), std::optional(lookback));
    EXPECT_EQ(line->seenCalls.at(0), std::nullopt);
    EXPECT_EQ(cursorOf(Cursors{}, reader.id()), std::nullopt) << "nothing kept is no cursor";
}

TEST(CycleReaders, AWorkAppsCursorIsItsOwnEntryAndTheCalendarKeepsNone)
{
    const QString slack = QStringLiteral("slack:T1");
    Cursors kept;
    kept.connectorCursors = QMap<QString, QString>{{QStringLiteral("basecamp:9"), QStringLiteral("b")}};
    keepCursor(kept, slack, QStringLiteral("{\"v\":1}"));
    EXPECT_EQ(cursorOf(kept, slack), QStringLiteral("{\"v\":1}"));
    EXPECT_EQ(cursorOf(kept, QStringLiteral("basecamp:9")), QStringLiteral("b")) << "another app's entry stays";
    EXPECT_EQ(cursorOf(kept, QStringLiteral("slack:T2")), std::nullopt);
    EXPECT_TRUE(kept.readOnce && kept.readOnce->contains(slack));

    // A reader that hands back no cursor drops its entry and still counts as read once.
    keepCursor(kept, slack, std::nullopt);
    EXPECT_EQ(cursorOf(kept, slack), std::nullopt);
    EXPECT_FALSE(kept.connectorCursors->contains(slack));
    EXPECT_TRUE(kept.readOnce->contains(slack));

    // The calendar's reads leave the cursors as they were, even with a text handed back.
    for (const std::optional<QString> &text : {std::optional<QString>(), std::optional(QStringLiteral("x"))}) {
        Cursors none;
        keepCursor(none, QStringLiteral("calendar"), text);
        EXPECT_EQ(none.connectorCursors, std::nullopt);
        EXPECT_EQ(none.readOnce, std::nullopt);
        EXPECT_EQ(cursorOf(none, QStringLiteral("calendar")), std::nullopt);
    }
}

TEST(CycleReaders, AFailedReadThrowsAndHandsBackNoCursor)
{
    auto messages = std::make_shared<FakeMessages>();
    messages->error = QStringLiteral("unable to open database file");
    MessagesCollection reader(messages, at(0));
    EXPECT_THROW(CorvickTest::runTask(reader.collect(QStringLiteral("5"))), CorvickError);
    MailCollection absent(nullptr, at(0), {});
    try {
        CorvickTest::runTask(absent.collect(std::nullopt));
        ADD_FAILURE() << "an absent reader must fail";
    } catch (const CorvickError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Mail reading is not available in this build."));
    }
}

} // namespace
} // namespace CycleReadersTestsFile

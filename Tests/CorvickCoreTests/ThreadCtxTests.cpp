// Collected threads: transcript, latest inbound message and whether the owner dealt with it.
#include "CorvickCore/Domain/ThreadCtx.hpp"
#include "CorvickCore/Support/Owner.hpp"

#include <gtest/gtest.h>

namespace ThreadCtxTestsFile {
namespace {

using namespace Corvick;
using Who = Entry::Who;

QDateTime at(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 3, 3), QTime(hour, minute, second), QTimeZone::utc());
}
const QTimeZone utcZone = QTimeZone::utc();

TEST(Thread, Transcript)
{
    ThreadCtx thread;
    thread.entries = {{at(16, 5), Who::them, std::nullopt, QStringLiteral("Is the sink fixed?"), false},
                      {at(16, 7), Who::me, QStringLiteral("ignored"), QStringLiteral("Tomorrow\nmorning"), true},
                      {at(17, 0), Who::call, QStringLiteral("Bo"), QStringLiteral("Missed call"), false},
                      {at(17, 1), Who::them, QStringLiteral("Bo"), QStringLiteral("ok"), false}};
    EXPECT_EQ(thread.transcript(Owner::firstOf(QStringLiteral("  Sam   Lee Jr ")), utcZone),
              QStringLiteral("[Tue Mar 3, 4:05 PM] them: Is the sink fixed?\n"
                             "[Tue Mar 3, 4:07 PM] Sam: Tomorrow\nmorning\n"
                             "[Tue Mar 3, 5:00 PM] call: Missed call\n"
                             "[Tue Mar 3, 5:01 PM] Bo: ok"));
    thread.snapshotTranscript = QString();
    EXPECT_EQ(thread.transcript(QStringLiteral("Sam"), utcZone), QString());
    EXPECT_EQ(ThreadCtx().transcript(QStringLiteral("Sam"), utcZone), QString());
    EXPECT_EQ(Owner::firstOf(QStringLiteral(" \t")), QStringLiteral("the user"));
}

TEST(Thread, LatestInboundAndHandled)
{
    struct Case
    {
        const char *name;
        QList<Entry> entries;
        QString lastText;
        std::optional<QDateTime> lastAt;
        bool handled;
    };
    const Entry inbound{at(10, 0), Who::them, std::nullopt, QStringLiteral("Hello?"), false};
    const Case cases[] = {
        {"owner and calls only",
         {{at(9, 0), Who::me, std::nullopt, QStringLiteral("Hi"), true},
          {at(9, 5), Who::call, std::nullopt, QStringLiteral("c"), false}},
         QString(),
         std::nullopt,
         true},
        {"call after inbound",
         {inbound, {at(10, 5), Who::call, std::nullopt, QStringLiteral("c"), false}},
         QStringLiteral("Hello?"),
         at(10, 0),
         false},
        {"reply a second early, later in the list",
         {inbound, {at(9, 59, 59), Who::me, std::nullopt, QStringLiteral("r"), true}},
         QStringLiteral("Hello?"),
         at(10, 0),
         false},
        {"reply at the same time, earlier in the list",
         {{at(10, 0), Who::me, std::nullopt, QStringLiteral("r"), true}, inbound},
         QStringLiteral("Hello?"),
         at(10, 0),
         true},
        {"failed reply",
         {inbound, {at(10, 5), Who::me, std::nullopt, QStringLiteral("r"), false}},
         QStringLiteral("Hello?"),
         at(10, 0),
         false},
        // The last in list order counts, not the latest in time.
        {"list order",
         {{at(11, 0), Who::them, std::nullopt, QStringLiteral("later"), false}, inbound},
         QStringLiteral("Hello?"),
         at(10, 0),
         false},
    };
    for (const Case &c : cases) {
        ThreadCtx thread;
        thread.entries = c.entries;
        EXPECT_EQ(thread.lastInboundText(), c.lastText) << c.name;
        EXPECT_EQ(thread.lastInboundAt(), c.lastAt) << c.name;
        EXPECT_EQ(thread.handled(), c.handled) << c.name;
    }
}

TEST(Thread, SourceWordsAreExact)
{
    EXPECT_EQ(sourceFromWord(u"quo"), Source::quo);
    EXPECT_FALSE(sourceFromWord(u"Quo"));
    EXPECT_EQ(toWord(Source::basecamp), QStringLiteral("basecamp"));
}

} // namespace
} // namespace ThreadCtxTestsFile

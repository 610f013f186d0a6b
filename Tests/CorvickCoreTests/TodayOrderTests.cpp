// The digest's orders: jobs, coming-up times, sources and identifiers.
#include "CorvickCore/Presenters/TodayOrder.hpp"
#include "CorvickCore/Support/Fmt.hpp"

#include "PresentersTestSupport.hpp"

#include <gtest/gtest.h>

namespace TodayOrderTestsFile {
namespace {

using namespace PresentersTest;

// Each row gives two jobs in the order they must come out, and the whole digest is built, so
// deadlines taken from steps are covered as well as the comparison itself.
TEST(TodayOrder, JobOrder)
{
    struct Case
    {
        const char *what;
        Loop first, second;
        QList<Step> steps = {};
    };
    // In most rows the job expected first has the larger id, so the id tie-break alone could not
    // produce the order. The watched nudge gives Z a deadline of 60 s, ahead of A's 3600 s
    // although Z is due at 86400 s. Once that wait is resolved, Z falls back to 86400 s and A
    // leads. In the last row the decomposed letter composes to U+00E9, which is above f; left as a
    // plain e it would sort before f.
    const Case cases[] = {
        {"high without a time before normal due in an hour", job("H", [](Loop &l) { l.urgency = Urgency::high; }),
         job("A", [](Loop &l) { l.dueAt = at(3600); })},
        {"overdue by a day before due tomorrow", job("Z", [](Loop &l) { l.dueAt = at(-86400); }),
         job("A", [](Loop &l) { l.dueAt = at(86400); })},
        {"a start counts as a deadline", job("Z", [](Loop &l) { l.startsAt = at(60); }),
         job("A", [](Loop &l) { l.nextCheckAt = at(120); })},
        {"a watched nudge earlier than the due time",
         job("Z", [](Loop &l) { l.dueAt = at(86400); }),
         job("A", [](Loop &l) { l.dueAt = at(3600); }),
         {wait("W", "Z", at(60))}},
        {"an ended wait's nudge does not count",
         job("A", [](Loop &l) { l.dueAt = at(3600); }),
         job("Z", [](Loop &l) { l.dueAt = at(86400); }),
         {wait("W", "Z", at(60), "resolved")}},
        {"no times: the one updated last first", job("Z", [](Loop &l) { l.updatedAt = at(-10); }),
         job("A", [](Loop &l) { l.updatedAt = at(-20); })},
        {"equal in all else: the smaller id, upper case before lower", job("B2"), job("a1")},
        {"ids compare in composed form: f before a decomposed e-acute", job("f"), job("e\u0301")},
    };
    for (const Case &c : cases) {
        // Both input orders must give the same result; otherwise a sort that left the rows alone
        // would pass.
        for (const bool swapped : {false, true}) {
            Inputs inputs;
            inputs.loops = swapped ? QList<Loop>{c.second, c.first} : QList<Loop>{c.first, c.second};
            inputs.steps = c.steps;
            EXPECT_EQ(ids(inputs.build().waiting()), QStringList({c.first.id, c.second.id}))
                << c.what << (swapped ? " (swapped)" : "");
        }
    }
}

TEST(TodayOrder, UrgencyComesFirst)
{
    // Priority jobs are emergencies, so their order is seen there and in the handled list.
    const auto key = [](Urgency urgency, const QDateTime &deadline) {
        // The deadline is handed in directly, so the comparison is tested without the builder
        // working one out.
        return TodayOrder::jobKey(job("J", [&](Loop &l) { l.urgency = urgency; }), deadline);
    };
    // A priority job with no time, given the distant future as its deadline, still beats a normal
    // one due in an hour.
    EXPECT_TRUE(TodayOrder::jobBefore(key(Urgency::priority, Fmt::distantFuture()), key(Urgency::normal, at(3600))));
    EXPECT_FALSE(TodayOrder::jobBefore(key(Urgency::normal, at(3600)), key(Urgency::priority, Fmt::distantFuture())));
    // Equal keys must not come before each other, as a standard sort needs a strict order.
    EXPECT_FALSE(TodayOrder::jobBefore(key(Urgency::high, at(60)), key(Urgency::high, at(60))));
}

TEST(TodayOrder, IdentifierOrder)
{
    // Ids compare by character code, not by alphabet: B is 0x42 and a is 0x61.
    EXPECT_TRUE(TodayOrder::idBefore("B2", "a1"));
    EXPECT_FALSE(TodayOrder::idBefore("a1", "B2"));
    EXPECT_FALSE(TodayOrder::idBefore("same", "same"));
    // Code-point order, not UTF-16: U+FF5E sorts before a supplementary-plane character.
    EXPECT_TRUE(TodayOrder::idBefore(QStringLiteral("\uFF5E"), QStringLiteral("\U0001F600")));
    // Both spellings compose to U+00E9, so they give one key and neither sorts before the other.
    EXPECT_EQ(TodayOrder::idKey(QStringLiteral("e\u0301")), TodayOrder::idKey(QStringLiteral("\u00E9")));
}

TEST(TodayOrder, IdKeyComparesAsTheKeysBytes)
{
    // ASCII pairs compared as they stand, pairs with another character in NFC's UTF-8.
    const std::pair<QString, QString> pairs[] = {
        {"B2", "a1"},
        {"L10", "L9"},
        {"L1", "L10"},
        {"", "a"},
        {"same", "same"},
        {"z", QStringLiteral("\u00E9")},
        {QStringLiteral("e\u0301"), QStringLiteral("\u00E9")},
        {QStringLiteral("\uFF5E"), QStringLiteral("\U0001F600")},
        {"~", QStringLiteral("\u0080")},
    };
    // IdKey must agree with the bytes of idKey on every pair. L10 comes before L9 because 1 is
    // below 9, with no reading of numbers, and L1 comes before L10 as its prefix. The last pair
    // sits on the edge between ASCII and the rest.
    for (const auto &[a, b] : pairs) {
        EXPECT_EQ(TodayOrder::IdKey(a) < TodayOrder::IdKey(b), TodayOrder::idKey(a) < TodayOrder::idKey(b))
            << a.toStdString() << " < " << b.toStdString();
        // The reverse direction tells equal ids from ordered ones: for "same" both comparisons
        // must be false.
        EXPECT_EQ(TodayOrder::IdKey(b) < TodayOrder::IdKey(a), TodayOrder::idKey(b) < TodayOrder::idKey(a))
            << b.toStdString() << " < " << a.toStdString();
    }
}

TEST(TodayOrder, ComingOrder)
{
    const QList<Loop> loops = {job("D"), job("C"), job("B"), job("A")};
    // The sort moves indexes into loops and leaves the jobs in place, so 3 stands for A and 0 for
    // D.
    QList<qsizetype> positions = {0, 1, 2, 3};
    // B and D have no entry here, and jobs without a time go after those with one.
    const QMap<QString, QDateTime> comingAt = {{"C", at(600)}, {"A", at(60)}};
    TodayOrder::sortComing(positions, loops, comingAt);
    EXPECT_EQ(positions, (QList<qsizetype>{3, 1, 2, 0})); // A, C, then B and D by id
}

TEST(TodayOrder, SourcesWorstFirst)
{
    // The ranks are 0 for imessage with its error, 1 for calendar at 4000 s, and 2 for the other
    // two. Mail is listed before basecamp so that the tie-break by id shows.
    QList<SourceFreshness> sources = {
        {"mail", std::nullopt, at(-60), std::nullopt, std::nullopt},
        {"imessage", std::nullopt, at(-60), QStringLiteral("No access"), at(-60)},
        {"calendar", std::nullopt, at(-4000), std::nullopt, std::nullopt},
        {"basecamp", std::nullopt, at(-60), std::nullopt, std::nullopt},
    };
    TodayOrder::sortSources(sources, kNow);
    QStringList order;
    for (const SourceFreshness &source : sources)
        order.append(source.id);
    EXPECT_EQ(order, QStringList({"imessage", "calendar", "basecamp", "mail"}));
}

TEST(TodayOrder, FreshnessRank)
{
    struct Case
    {
        const char *what;
        SourceFreshness source;
        // A lower rank is worse: 0 is failing, 1 is stale and 2 is fresh.
        int rank;
    };
    // The error is looked at first, then the note, then the age. The limit of 1800 s is itself
    // still fresh, and a source that has never succeeded counts as stale, not failing.
    const Case cases[] = {
        {"an error beats a recent success", {"s", std::nullopt, at(-1), QStringLiteral("down"), at(-1)}, 0},
        {"a collection note is stale however recent", {"s", QStringLiteral("Partial"), at(-1), {}, {}}, 1},
        {"never succeeded", {"s", std::nullopt, std::nullopt, {}, {}}, 1},
        {"exactly 1800 s ago is fresh", {"s", std::nullopt, at(-1800), {}, {}}, 2},
        {"1801 s ago is stale", {"s", std::nullopt, at(-1801), {}, {}}, 1},
        {"a success stamped after now is fresh", {"s", std::nullopt, at(600), {}, {}}, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TodayOrder::freshnessRank(c.source, kNow), c.rank) << c.what;
}

} // namespace
} // namespace TodayOrderTestsFile

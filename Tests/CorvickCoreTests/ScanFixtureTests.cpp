// The demo scan fixture: its canned threads, the extractor's rules over tables of messages, and the
// ordinary scan run with both on a new store.
#include "CorvickCore/Demo/ScanFixture.hpp"

#include "CorvickCore/Store/Store.hpp"
#include "TestSupport/Pointers.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QSet>

namespace ScanFixtureTestsFile {
namespace {

using namespace Corvick;

const QDateTime T = QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC);

LedgerMessage message(const QString &id, const QString &handle, const QString &name, const QString &text,
                      LedgerMessage::Direction direction = LedgerMessage::Direction::inbound)
{
    LedgerMessage m;
    m.id = id;
    m.conversationID = QStringLiteral("c-") + id;
    m.at = T.addSecs(id.mid(1).toInt());
    m.direction = direction;
    m.name = name;
    m.handle = handle;
    m.text = text;
    return m;
}

// "person:Name" or the kind's word, and the evidence's message ids; sorted, since person
// observations come in no fixed order.
QStringList summary(const QList<Observation> &observations)
{
    QStringList lines;
    for (const Observation &o : observations) {
        QStringList ids;
        for (const EvidenceRef &ref : o.evidence)
            ids.append(ref.messageID);
        lines.append(toWord(o.kind) + QLatin1Char(':') + o.name + QLatin1Char(' ') + ids.join(QLatin1Char(',')));
    }
    lines.sort();
    return lines;
}

TEST(ScanFixture, ThreadsAreTheFourCannedConversationsAnHourBefore)
{
    const QList<ThreadCtx> threads = ScanFixture::threads(T);
    ASSERT_EQ(threads.size(), 4);
    const QStringList ids{threads[0].id, threads[1].id, threads[2].id, threads[3].id};
    EXPECT_EQ(ids, QStringList({"scan:vendor", "scan:owner", "scan:mara:text", "scan:mara:email"}));
    EXPECT_EQ(threads[2].contact, threads[3].contact);
    EXPECT_EQ(threads[3].source, Source::mail);
    EXPECT_EQ(threads[2].source, Source::imessage);
    EXPECT_EQ(threads[1].entries.value(0).who, Entry::Who::me);
    for (const ThreadCtx &thread : threads) {
        ASSERT_EQ(thread.entries.size(), 1);
        EXPECT_EQ(thread.entries[0].at, T.addSecs(-3600));
        EXPECT_FALSE(thread.entries[0].name);
    }
}

TEST(ScanFixture, ExtractorRules)
{
    using D = LedgerMessage::Direction;
    struct Case
    {
        const char *name;
        QList<LedgerMessage> messages;
        QStringList expected;
    };
    const Case cases[] = {
        {"no property named: people only; a lower-case address does not count",
         {message("m1", "+1", "Ann", "at 22 oak ave"), message("m2", "+2", "Bo", "hi")},
         {"person:Ann m1", "person:Bo m2"}},
        {"property without an outbound estimate: people, project and place",
         {message("m1", "+1", "Ann", "estimate for 22 Oak Ave"),
          message("m2", "+2", "Bo", "22 Oak Ave gate", D::outbound)},
         {"person:Ann m1", "person:Bo m2", "place:22 Oak Ave m1,m2", "project:PMG m1,m2"}},
        {"an outbound ESTIMATE counts; role, decision and playbook follow its first message",
         {message("m1", "+1", "Vendor", "22 Oak Ave: $640"),
          message("m2", "+2", "Helen", "The ESTIMATE for 22 Oak Ave", D::outbound),
          message("m3", "+3", "Jo", "estimate 22 Oak Ave again", D::outbound)},
         {"decisionOwner:Helen m2,m3", "person:Helen m2", "person:Jo m3", "person:Vendor m1",
          "place:22 Oak Ave m1,m2,m3", "placeRole:Helen m2,m3", "playbook:Vendor estimates go to the owner m1,m2,m3",
          "project:PMG m1,m2,m3"}},
        {"an empty handle gives no person but is still evidence",
         {message("m1", "", "Nobody", "22 Oak Ave roof")},
         {"place:22 Oak Ave m1", "project:PMG m1"}},
        {"one handle, several messages: one person named by the first; one name, two handles: two people",
         {message("m1", "+1", "Ann", "a"), message("m2", "+1", "Annie", "b"), message("m3", "ann@x", "Ann", "c")},
         {"person:Ann m1,m2", "person:Ann m3"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(summary(FixtureScanExtractor::observations(CorvickTest::pointers(c.messages))), c.expected) << c.name;

    // The identifiers follow from the content: the same messages give the same set again.
    const QList<const LedgerMessage *> messages = CorvickTest::pointers(cases[2].messages);
    QSet<QString> first;
    QSet<QString> second;
    for (const Observation &o : FixtureScanExtractor::observations(messages))
        first.insert(o.id);
    for (const Observation &o : FixtureScanExtractor::observations(messages))
        second.insert(o.id);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.size(), 8);
}

class ScanFixtureInstall : public CorvickTest::TempDirTest
{
};

TEST_F(ScanFixtureInstall, TheRunLeavesTenFindingsForReviewAndRepeatsAddNoCopy)
{
    Store store(path("data"));
    CorvickTest::runTask(ScanFixture::install(store));
    QStringList kinds;
    for (const Observation &o : store.observations()) {
        EXPECT_EQ(o.status, Observation::Status::provisional);
        EXPECT_EQ(o.source, QStringLiteral("scan"));
        kinds.append(toWord(o.kind));
    }
    kinds.sort();
    EXPECT_EQ(kinds, QStringList({"decisionOwner", "person", "person", "person", "person", "personMerge", "place",
                                  "placeRole", "playbook", "project"}));
    for (const Observation &o : store.observations()) {
        if (o.kind == Observation::Kind::decisionOwner) {
            EXPECT_EQ(o.endpoints, QStringList{"+15550100102"});
        }
    }
    ASSERT_TRUE(store.scanState());

    // Proposing the same findings again merges into the records already there.
    const QList<Observation> again = store.observations();
    for (const Observation &o : again)
        propose(store, o);
    EXPECT_EQ(store.observations().size(), 10);
}

} // namespace
} // namespace ScanFixtureTestsFile

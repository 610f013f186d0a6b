// The All jobs filter: the per-job tests and the starting list a Today section gives.
#include "CorvickCore/Presenters/AllLoopsQuery.hpp"

#include "CorvickCore/Store/Store.hpp"
#include "PresentersTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

namespace AllLoopsQueryTestsFile {
namespace {

using namespace PresentersTest;

// Checks the job filter at three depths: matches on single jobs, allLoops on explicit input lists,
// and allLoops on records kept in a Store. The text, person, project, state and source fields are
// tested job by job, while the Today section supplies the starting list that those tests then
// narrow. Times are offsets from a fixed kNow, and the expected id lists are ordered, so a change
// in sorting fails as surely as a wrong member.
TEST(AllLoopsQuery, Matches)
{
    const Loop loop = job("J", [](Loop &l) {
        l.contact = QStringLiteral("Dana Reyes");
        l.title = QStringLiteral("Leak under sink");
        l.why = QStringLiteral("Tenant says Water is dripping");
        l.projectID = QStringLiteral("oak");
        l.state = LoopState::needsYou;
        l.source = Source::quo;
    });
    // The counterpart job has no project and none of the words above, so each query that needs
    // them must fail on it. The state case expects a match here too, which means the job helper
    // starts a job in needsYou.
    const Loop noProject = job("K", [](Loop &l) { l.projectID.reset(); });
    struct Case
    {
        const char *what;
        AllLoopsQuery query;
        bool matches;
        bool matchesNoProject;
    };
    // Fields not named in an initializer stay empty and do not filter. The text case works on
    // joined fields: "Dana Reyes" and "Leak under sink" become "Dana Reyes Leak under sink", which
    // holds "reyes leak" once case is ignored. Person, project, state and source are compared as
    // whole values instead.
    const Case cases[] = {
        {"an empty query matches every job", {}, true, true},
        {"text ignoring case, in the why", {.text = "water"}, true, false},
        {"text across contact and title needs the joining blank", {.text = "reyes leak"}, true, false},
        {"text without the blank does not match", {.text = "reyesleak"}, false, false},
        {"person exactly", {.person = "Dana Reyes"}, true, false},
        {"person in another case", {.person = "dana reyes"}, false, false},
        {"project", {.project = "oak"}, true, false},
        {"state word exactly", {.state = "needsYou"}, true, true},
        {"state as a label", {.state = "Needs you"}, false, false},
        {"source word", {.source = "quo"}, true, false},
        {"the section key is no per-job test", {.todaySection = "ready"}, true, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.query.matches(loop), c.matches) << c.what;
        EXPECT_EQ(c.query.matches(noProject), c.matchesNoProject) << c.what;
    }
}

TEST(AllLoopsQuery, StartingLists)
{
    Inputs inputs;
    // Z stands before A on purpose: input order gives Z first, while the waiting section sorts A
    // first, so the two orders cannot be confused.
    inputs.loops = {job("Z"),
                    job("Ready"),
                    job("U", [](Loop &l) { l.urgency = Urgency::priority; }),
                    job("Open", LoopState::sent),
                    job("Done",
                        [](Loop &l) {
                            // Done counts as handled by itself, because its update at -60 is later
                            // than the last look at -600.
                            l.status = Loop::Status::done;
                            l.updatedAt = at(-60);
                        }),
                    job("A")};
    inputs.steps = {draft("S1", "Ready"), draft("S2", "Open", "sent"), draft("S3", "Done", "sent"), [] {
                        Step orphan = draft("S4", "");
                        // A step that belongs to no job; the held send H3 points at it and must
                        // add nothing.
                        orphan.loopID.reset();
                        return orphan;
                    }()};
    inputs.lastSeenAt = at(-600);
    // One held send for each way of reaching "handled". H1 leads through S2 to Open and adds it.
    // H2 leads to Done, which the section already has and must not repeat. H3's step has no job,
    // H4 names an unknown step, and H5 went out at -9000, before the last look at -600, so Ready
    // stays out.
    inputs.held = {held("H1", "S2", HeldSend::Kind::undoHold, HeldSend::State::sent, at(-300), at(-300)),
                   held("H2", "S3", HeldSend::Kind::undoHold, HeldSend::State::sent, at(-300), at(-300)),
                   held("H3", "S4", HeldSend::Kind::undoHold, HeldSend::State::sent, at(-300), at(-300)),
                   held("H4", "Gone", HeldSend::Kind::undoHold, HeldSend::State::sent, at(-300), at(-300)),
                   held("H5", "S1", HeldSend::Kind::undoHold, HeldSend::State::sent, at(-9000), at(-9000))};
    struct Case
    {
        const char *what;
        AllLoopsQuery query;
        QStringList expected;
    };
    const Case cases[] = {
        {"no section: every job in input order", {}, {"Z", "Ready", "U", "Open", "Done", "A"}},
        {"urgent: the emergencies", {.todaySection = "urgent"}, {"U"}},
        {"a section's full list in its order", {.todaySection = "waiting"}, {"A", "Z"}},
        {"handled adds open jobs whose held send went out since the last look",
         {.todaySection = "handled"},
         {"Done", "Open"}},
        {"a key the digest does not hold: every job",
         {.todaySection = "later"},
         {"Z", "Ready", "U", "Open", "Done", "A"}},
        {"a section narrowed by text", {.text = "job z", .todaySection = "waiting"}, {"Z"}},
    };
    // The same inputs serve all the cases, so only the query can change the result.
    for (const Case &c : cases) {
        EXPECT_EQ(
            ids(TodayBuilder::allLoops(inputs.loops, inputs.steps, inputs.freshness, inputs.held, inputs.sendAttempts,
                                       inputs.lastSeenAt, c.query, kNow, inputs.projects, kUTC)),
            c.expected)
            << c.what;
    }
    // select passes no held sends, so nothing is added to "handled".
    const AllLoopsQuery handled{.todaySection = "handled"};
    EXPECT_EQ(ids(handled.select(inputs.loops, inputs.steps, inputs.freshness, kNow, kUTC)), QStringList({"Done"}));
}

// The temporary folder gives the store a path of its own, apart from any real data.
class AllLoopsStoreTest : public CorvickTest::TempDirTest
{
};

TEST_F(AllLoopsStoreTest, StoreRecordsAndLastLook)
{
    Store store(path());
    // Stops here if the store opened read-only, since the results below depend on the records set
    // next.
    ASSERT_FALSE(store.readOnly());
    store.setLoops({job("Open", LoopState::sent), job("Old", [](Loop &l) {
                        l.status = Loop::Status::done;
                        l.updatedAt = at(-9000);
                    })});
    store.setSteps({draft("S", "Open", "sent")});
    store.setHeldSends({held("H", "S", HeldSend::Kind::undoHold, HeldSend::State::sent, at(-60), at(-60))});
    // The last look is written through the returned reference. It falls after Old's update at
    // -9000 and before the held send at -60, so only Open counts as handled.
    store.todayLastSeen() = at(-600);
    const AllLoopsQuery handled{.todaySection = "handled"};
    EXPECT_EQ(ids(TodayBuilder::allLoops(store, handled, kNow, kUTC)), QStringList({"Open"}));
    // With no last look, the old completion counts too. The finished job comes first and the job
    // added for its held send follows, as in the explicit lists above.
    store.todayLastSeen().reset();
    EXPECT_EQ(ids(TodayBuilder::allLoops(store, handled, kNow, kUTC)), QStringList({"Old", "Open"}));
}

} // namespace
} // namespace AllLoopsQueryTestsFile

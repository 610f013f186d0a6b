// Attaching routines to jobs: triggers listed once, the handler taken only from nobody or from a
// routine that stopped being active, and a project's routine kept to its project.
#include "CorvickCore/Routines/RoutineAttach.hpp"
#include "WaitTestSupport.hpp"

namespace RoutineAttachTestsFile {
namespace {

using namespace Corvick;
using namespace WaitTest;

using RoutineAttach = Fixture;
using Status = PolicyKit::Routine::Status;

TEST_F(RoutineAttach, TriggersOnceAndTheFirstActiveRoutineGoverns)
{
    store->setRoutines({routine(QStringLiteral("R1"), nextCheck(), {"tenant"}),
                        routine(QStringLiteral("R2"), nextCheck(), {"tenant"})});
    attachRoutine(*store, QStringLiteral("R1"), QStringLiteral("L1"));
    attachRoutine(*store, QStringLiteral("R2"), QStringLiteral("L1"));
    attachRoutine(*store, QStringLiteral("R1"), QStringLiteral("L1"));
    EXPECT_EQ(job().triggers, (QStringList{QStringLiteral("routine:R1"), QStringLiteral("routine:R2")}));
    EXPECT_EQ(job().handler, QStringLiteral("routine:R1"));

    // Once R1 is paused, the next routine attached takes the job over.
    store->editRoutines([](QList<PolicyKit::Routine> &routines) { routines[0].status = Status::Paused; });
    attachRoutine(*store, QStringLiteral("R2"), QStringLiteral("L1"));
    EXPECT_EQ(job().handler, QStringLiteral("routine:R2"));
    EXPECT_EQ(job().triggers.size(), 2);
}

TEST_F(RoutineAttach, RoutinesThatMayNotAttachLeaveTheJobAlone)
{
    const struct
    {
        const char *name;
        QList<PolicyKit::Routine> routines;
        QString handler;
        QString loopID;
        QString expectedHandler;
        QStringList expectedTriggers;
    } cases[] = {
        {"paused",
         {routine(QStringLiteral("R"), nextCheck(), {"tenant"}, {}, Status::Paused)},
         QStringLiteral("you"),
         QStringLiteral("L1"),
         QStringLiteral("you"),
         {}},
        {"another project",
         {routine(QStringLiteral("R"), nextCheck(), {"tenant"}, {}, Status::Active, QStringLiteral("P2"))},
         QStringLiteral("you"),
         QStringLiteral("L1"),
         QStringLiteral("you"),
         {}},
        {"unknown job",
         {routine(QStringLiteral("R"), nextCheck(), {"tenant"})},
         QStringLiteral("you"),
         QStringLiteral("L9"),
         QStringLiteral("you"),
         {}},
        {"own project",
         {routine(QStringLiteral("R"), nextCheck(), {"tenant"}, {}, Status::Active, QStringLiteral("P1"))},
         QStringLiteral("you"),
         QStringLiteral("L1"),
         QStringLiteral("routine:R"),
         {QStringLiteral("routine:R")}},
        // The first routine of that identifier is paused; the active one behind it attaches.
        {"paused twin",
         {routine(QStringLiteral("R"), nextCheck(), {"tenant"}, {}, Status::Paused),
          routine(QStringLiteral("R"), nextCheck(), {"vendor"})},
         QStringLiteral("you"),
         QStringLiteral("L1"),
         QStringLiteral("routine:R"),
         {QStringLiteral("routine:R")}},
        {"handled by another active routine",
         {routine(QStringLiteral("R"), nextCheck(), {"tenant"}), routine(QStringLiteral("Q"), nextCheck(), {"tenant"})},
         QStringLiteral("routine:Q"),
         QStringLiteral("L1"),
         QStringLiteral("routine:Q"),
         {QStringLiteral("routine:R")}},
        {"handled by a gone routine",
         {routine(QStringLiteral("R"), nextCheck(), {"tenant"})},
         QStringLiteral("routine:Gone"),
         QStringLiteral("L1"),
         QStringLiteral("routine:R"),
         {QStringLiteral("routine:R")}},
        {"handled by someone else",
         {routine(QStringLiteral("R"), nextCheck(), {"tenant"})},
         QStringLiteral("agent"),
         QStringLiteral("L1"),
         QStringLiteral("agent"),
         {QStringLiteral("routine:R")}},
    };
    for (const auto &c : cases) {
        SetUp();
        store->setRoutines(c.routines);
        store->editAllLoops([&](QList<Loop> &loops) { loops[0].handler = c.handler; });
        attachRoutine(*store, QStringLiteral("R"), c.loopID);
        EXPECT_EQ(job().handler, c.expectedHandler) << c.name;
        EXPECT_EQ(job().triggers, c.expectedTriggers) << c.name;
    }
}

} // namespace
} // namespace RoutineAttachTestsFile

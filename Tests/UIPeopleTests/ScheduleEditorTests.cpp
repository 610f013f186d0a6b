// The routine schedule editor: load, save and the "Next:" line across a New York clock change and
// on day 31 of a 30-day month, its refusals, and the engine's timer re-armed after a save.
#include "Corvick/UI/Routines/ScheduleEditorViewModel.hpp"

#include "CorvickCore/Store/Store.hpp"
#include "GatewayRoutines.hpp"
#include "HeldSendTestSupport.hpp"
#include "PolicyKit/RepeatRule.hpp"

namespace ScheduleEditorTestsFile {
namespace {

using namespace Corvick;
using namespace Corvick::Routines;
using namespace HeldSendTest;
using PolicyKit::RepeatRule;

QDateTime newYork(int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), kNewYork);
}

class ScheduleEditor : public HeldSendFixture
{
public:
    // The engine's side: stores the routine and counts the release timer's arming.
    std::shared_ptr<CorvickTest::GatewayRoutines> actions = [this] {
        auto routines = std::make_shared<CorvickTest::GatewayRoutines>();
        routines->store = [this]() -> Store & { return *store; };
        return routines;
    }();

    void plant(std::optional<RepeatRule> rule)
    {
        PolicyKit::Routine routine = autoRoutine();
        if (rule)
            routine.trigger.value = PolicyKit::RoutineTrigger::Repeating{*rule};
        store->setRoutines({routine});
        ASSERT_TRUE(store->save());
    }
    std::unique_ptr<ScheduleEditorViewModel> editor()
    {
        return std::make_unique<ScheduleEditorViewModel>(*store, QStringLiteral("r1"),
                                                         ScheduleEditorViewModel::Options{kNewYork, actions});
    }
    RepeatRule stored() const
    {
        const auto &trigger = store->routines().first().trigger.value;
        const auto *repeating = std::get_if<PolicyKit::RoutineTrigger::Repeating>(&trigger);
        return repeating ? repeating->rule : RepeatRule{};
    }
};

TEST_F(ScheduleEditor, LoadSaveAndNextAcrossTheSpringForwardDay)
{
    // 2:30 does not exist in New York on March 8, 2026: a date-based time would load as 3:00.
    clock.set(newYork(3, 8, 1));
    plant(RepeatRule{RepeatRule::Weekly{{4, 1}}, 2, 30});
    auto vm = editor();
    EXPECT_EQ(vm->frequency(), "weekly");
    EXPECT_EQ(vm->days(), (QSet<int>{1, 4}));
    EXPECT_EQ(vm->hour(), 2);
    EXPECT_EQ(vm->minute(), 30);
    EXPECT_EQ(vm->weekdays().at(0).toMap().value("name"), "Sun");
    EXPECT_EQ(vm->weekdays().at(0).toMap().value("on"), true);
    EXPECT_EQ(vm->nextLine(), "Next: Mar 8, 2026 at 3:00 AM");
    vm->save();
    EXPECT_EQ(vm->error(), "");
    EXPECT_EQ(stored(), (RepeatRule{RepeatRule::Weekly{{1, 4}}, 2, 30}));
    EXPECT_EQ(actions->arms, 1);

    // The fall-back day: 1:30 occurs twice, the first is taken.
    clock.set(newYork(10, 31, 12));
    vm->setFrequency(QStringLiteral("daily"));
    vm->setHour(1);
    vm->save();
    EXPECT_EQ(vm->nextLine(), "Next: Nov 1, 2026 at 1:30 AM");
    EXPECT_EQ(store->routines().first().trigger.value.index(), 3u);
}

TEST_F(ScheduleEditor, WithoutARepeatRuleAndMonthlyOnDay31)
{
    clock.set(newYork(4, 10, 9, 41));
    plant(std::nullopt);
    auto vm = editor();
    EXPECT_EQ(vm->frequency(), "daily");
    EXPECT_EQ(vm->days(), QSet<int>{2});
    EXPECT_EQ(vm->day(), 1);
    EXPECT_EQ(vm->hour(), 9);
    EXPECT_EQ(vm->minute(), 41);
    EXPECT_EQ(vm->nextLine(), "");

    vm->setFrequency(QStringLiteral("monthly"));
    vm->setDay(31);
    vm->setHour(9);
    vm->setMinute(0);
    vm->save();
    EXPECT_EQ(stored(), (RepeatRule{RepeatRule::Monthly{31}, 9, 0}));
    // April has 30 days: the last one.
    EXPECT_EQ(vm->nextLine(), "Next: Apr 30, 2026 at 9:00 AM");
}

TEST_F(ScheduleEditor, RefusalsChangeNothing)
{
    plant(RepeatRule{RepeatRule::Daily{}, 7, 30});
    auto vm = editor();
    const QList<PolicyKit::Routine> before = store->routines();
    vm->setFrequency(QStringLiteral("weekly"));
    vm->toggleDay(2);
    ASSERT_TRUE(vm->days().isEmpty());
    vm->save();
    EXPECT_EQ(vm->error(), "Choose at least one day.");
    EXPECT_EQ(store->routines(), before);
    EXPECT_EQ(actions->arms, 0);

    vm->toggleDay(6);
    store->block(QStringLiteral("Another Corvick is using it."));
    vm->save();
    EXPECT_EQ(vm->error(), "Routine unavailable");
    EXPECT_EQ(store->routines(), before);
    EXPECT_EQ(actions->arms, 0);

    // A routine that is gone: "Save schedule" does nothing, the line goes.
    auto gone = std::make_unique<ScheduleEditorViewModel>(*store, QStringLiteral("nope"),
                                                          ScheduleEditorViewModel::Options{kNewYork, actions});
    gone->save();
    EXPECT_EQ(gone->error(), "");
    EXPECT_EQ(gone->nextLine(), "");
    // Nor is the editor shown for it (the preview routines of demo data are such routines).
    EXPECT_FALSE(gone->stored());
    EXPECT_TRUE(vm->stored());
}

} // namespace
} // namespace ScheduleEditorTestsFile

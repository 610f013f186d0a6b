// The approve button's arm: the 5-second window, what arming stores, and cancelling.
#include "CorvickCore/Presenters/ApprovalArm.hpp"

#include "PresentersTestSupport.hpp"

#include <gtest/gtest.h>

namespace ApprovalArmTestsFile {
namespace {

using namespace PresentersTest;

// Drives one ApprovalArm with explicit times in place of a running clock. Arming stores the
// approval, the texts, the send time and an expiry; isArmed and keyboardMayPress then answer for
// whatever time they are given. The draft carries revision 4 and conversation version 17 so that
// an approval built from it can be recognised.
Step draftStep()
{
    Step step = draft("S", "J");
    step.revision = 4;
    step.conversationVersion = 17;
    return step;
}

TEST(ApprovalArm, WindowOfFiveSeconds)
{
    ApprovalArm arm;
    EXPECT_FALSE(arm.isArmed(kNow));
    EXPECT_TRUE(arm.keyboardMayPress(kNow));
    arm.arm(draftStep(), std::nullopt, "On my way", "Dana", std::nullopt, kNow);
    struct Case
    {
        qint64 ms;
        bool armed;
    };
    // The end of the window is exclusive: 4999 ms is armed and 5000 ms is not. There is no lower
    // bound, so a time before the arming still counts as armed. The keyboard may press exactly
    // when the arm is off.
    for (const Case c : {Case{-60000, true}, Case{0, true}, Case{4999, true}, Case{5000, false}, Case{9000, false}}) {
        EXPECT_EQ(arm.isArmed(kNow.addMSecs(c.ms)), c.armed) << c.ms;
        EXPECT_EQ(arm.keyboardMayPress(kNow.addMSecs(c.ms)), !c.armed) << c.ms;
    }
    EXPECT_EQ(arm.expiresAt(), kNow.addMSecs(5000));
}

TEST(ApprovalArm, ArmingStoresWhatWasShown)
{
    ApprovalArm arm;
    arm.arm(draftStep(), std::nullopt, "On my way", "Dana", at(3600), kNow);
    // With no approval passed in, arming builds one from the step's id, revision and conversation
    // version, without a digest.
    EXPECT_EQ(arm.approval(), (Approval{std::nullopt, "S", 4, 17}));
    EXPECT_EQ(arm.body(), "On my way");
    EXPECT_EQ(arm.recipient(), "Dana");
    EXPECT_EQ(arm.scheduleAt(), at(3600));

    // Arming again replaces everything and restarts the window.
    const Approval given{QStringLiteral("sha256:ab"), "S", 5, 18};
    // The given approval wins over the step: 5 and 18 are kept, not the draft's 4 and 17.
    arm.arm(draftStep(), given, "Running late", "Dana Reyes", std::nullopt, kNow.addMSecs(3000));
    EXPECT_EQ(arm.approval(), given);
    EXPECT_EQ(arm.body(), "Running late");
    EXPECT_EQ(arm.recipient(), "Dana Reyes");
    EXPECT_FALSE(arm.scheduleAt());
    // Armed at 3000 ms, the new window ends at 3000 + 5000 = 8000 ms, not at the first arming's
    // 5000.
    EXPECT_TRUE(arm.isArmed(kNow.addMSecs(7999)));
    EXPECT_FALSE(arm.isArmed(kNow.addMSecs(8000)));
}

TEST(ApprovalArm, CancelDisarmsAndKeepsTheTexts)
{
    ApprovalArm arm;
    arm.arm(draftStep(), std::nullopt, "On my way", "Dana", at(3600), kNow);
    arm.cancel();
    EXPECT_FALSE(arm.isArmed(kNow));
    EXPECT_TRUE(arm.keyboardMayPress(kNow));
    EXPECT_FALSE(arm.approval());
    EXPECT_FALSE(arm.scheduleAt());
    EXPECT_FALSE(arm.expiresAt());
    EXPECT_EQ(arm.body(), "On my way");
    EXPECT_EQ(arm.recipient(), "Dana");
    // Arming works again after a cancel, and the cancelled send time does not come back.
    arm.arm(draftStep(), std::nullopt, "Again", "Dana", std::nullopt, kNow);
    EXPECT_FALSE(arm.scheduleAt());
    EXPECT_TRUE(arm.isArmed(kNow));
}

} // namespace
} // namespace ApprovalArmTestsFile

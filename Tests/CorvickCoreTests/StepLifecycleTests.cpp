// Step status words and the rule of every status move.
#include "CorvickCore/Ledger/StepLifecycle.hpp"

#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Support/StoreJson.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace StepLifecycleTestsFile {
namespace {

using namespace Corvick;

Step stepIn(const char *status)
{
    Step step;
    step.id = QStringLiteral("S1");
    step.status = QString::fromUtf8(status);
    return step;
}

TEST(StepStatus, WordsReadBackAndOtherTextIsOther)
{
    for (int i = 0; i < int(StepStatus::other); ++i) {
        const auto status = StepStatus(i);
        EXPECT_FALSE(toWord(status).isEmpty()) << i;
        EXPECT_EQ(stepStatusFromWord(toWord(status)), status) << toWord(status).toStdString();
    }
    EXPECT_EQ(toWord(StepStatus::doneByYou), QStringLiteral("doneByYou"));
    EXPECT_EQ(toWord(StepStatus::superseded), QStringLiteral("superseded"));
    // Near misses of a word: a prefix, a longer word, a word cut at a nul.
    for (const char *text : {"Sent", "sent ", "", "archived", "done by you", "sen", "pendings", "s"})
        EXPECT_EQ(stepStatusFromWord(QString::fromUtf8(text)), StepStatus::other) << text;
    EXPECT_EQ(stepStatusFromWord(QStringLiteral("sent") + QChar(u'\0')), StepStatus::other);
    EXPECT_EQ(stepStatusFromWord(QStringView(u"sentence").left(4)), StepStatus::sent);
    EXPECT_EQ(toWord(StepStatus::other), QString());

    // One status at a time, the same comparison: every word, and the near misses, against each.
    QStringList texts{"Sent", "sent ", "", "pendings", "pendin", "faile", "Failed"};
    for (int i = 0; i < int(StepStatus::other); ++i)
        texts.append(toWord(StepStatus(i)));
    for (int i = 0; i <= int(StepStatus::other); ++i) {
        for (const QString &text : std::as_const(texts))
            EXPECT_EQ(isStatus(text, StepStatus(i)),
                      stepStatusFromWord(text) == StepStatus(i) && i != int(StepStatus::other))
                << text.toStdString() << " as " << i;
    }
}

TEST(StepLifecycle, EachMoveAdmitsOnlyItsStatuses)
{
    using Move = std::function<bool(Step &)>;
    const Move claim = StepLifecycle::claim;
    const auto unclaimTo = [](StepStatus previous) {
        return [previous](Step &step) { return StepLifecycle::unclaim(step, previous); };
    };
    const auto settleAs = [](StepStatus outcome) {
        return [outcome](Step &step) { return StepLifecycle::settle(step, outcome); };
    };
    const auto planAs = [](StepStatus first) {
        return [first](Step &step) { return StepLifecycle::plan(step, first); };
    };
    struct Case
    {
        const char *move;
        Move apply;
        const char *from;
        const char *after; // equal to `from` when the move is refused
        bool moved;
    };
    const Case cases[] = {
        // The gateway: only a draft awaiting the owner is claimed, and a claim gives back only
        // the status it took.
        {"claim", claim, "pending", "sending", true},
        {"claim", claim, "failed", "sending", true},
        {"claim", claim, "stale", "stale", false},
        {"claim", claim, "sent", "sent", false},
        {"claim", claim, "sending", "sending", false},
        {"claim", claim, "archived", "archived", false},
        {"unclaim to failed", unclaimTo(StepStatus::failed), "sending", "failed", true},
        {"unclaim to pending", unclaimTo(StepStatus::pending), "sending", "pending", true},
        {"unclaim to sent", unclaimTo(StepStatus::sent), "sending", "sending", false},
        {"unclaim a step not sending", unclaimTo(StepStatus::pending), "stale", "stale", false},
        // What a send came to is recorded whatever the step holds meanwhile.
        {"settle sent", settleAs(StepStatus::sent), "sending", "sent", true},
        {"settle opened", settleAs(StepStatus::opened), "sending", "opened", true},
        {"settle failed", settleAs(StepStatus::failed), "stale", "failed", true},
        {"settle sent", settleAs(StepStatus::sent), "archived", "sent", true},
        {"settle as pending", settleAs(StepStatus::pending), "sending", "sending", false},
        // Outdated drafts.
        {"withdraw", StepLifecycle::withdraw, "pending", "stale", true},
        {"withdraw", StepLifecycle::withdraw, "failed", "stale", true},
        {"withdraw", StepLifecycle::withdraw, "later", "later", false},
        {"withdraw", StepLifecycle::withdraw, "doneByYou", "doneByYou", false},
        {"withdraw", StepLifecycle::withdraw, "archived", "archived", false},
        {"outdate", StepLifecycle::outdate, "later", "stale", true},
        {"outdate", StepLifecycle::outdate, "doneByYou", "stale", true},
        {"outdate", StepLifecycle::outdate, "archived", "stale", true},
        {"outdate", StepLifecycle::outdate, "sent", "sent", false},
        // The owner's decisions.
        {"reject", StepLifecycle::reject, "failed", "rejected", true},
        {"answer", StepLifecycle::answer, "pending", "answered", true},
        {"done by owner", StepLifecycle::doneByOwner, "stale", "doneByYou", true},
        {"done by owner", StepLifecycle::doneByOwner, "sent", "sent", false},
        {"done by owner", StepLifecycle::doneByOwner, "opened", "opened", false},
        {"pasted", StepLifecycle::pasted, "opened", "doneByYou", true},
        {"pasted", StepLifecycle::pasted, "pending", "pending", false},
        // Waits.
        {"resolve", StepLifecycle::resolve, "watching", "resolved", true},
        {"resolve", StepLifecycle::resolve, "pending", "pending", false},
        {"cancel", StepLifecycle::cancel, "watching", "cancelled", true},
        {"cancel", StepLifecycle::cancel, "resolved", "resolved", false},
        // Planning sets the first status whatever the record held; only planned words are taken.
        {"plan later", planAs(StepStatus::later), "stale", "later", true},
        {"plan watching", planAs(StepStatus::watching), "", "watching", true},
        {"plan doneByYou", planAs(StepStatus::doneByYou), "", "doneByYou", true},
        {"plan sending", planAs(StepStatus::sending), "pending", "pending", false},
        {"plan other", planAs(StepStatus::other), "pending", "pending", false},
    };
    for (const Case &c : cases) {
        Step step = stepIn(c.from);
        EXPECT_EQ(c.apply(step), c.moved) << c.move << " from " << c.from;
        EXPECT_EQ(step.status, QString::fromUtf8(c.after)) << c.move << " from " << c.from;
    }
}

TEST(StepLifecycle, AStatusOutsideTheTableIsKeptAsRead)
{
    // A status a later version wrote: read as `other`, and written back as it was read.
    const QJsonObject stored = stepIn("awaitingCourier").toJson();
    Step step = Step::fromJson(stored);
    EXPECT_EQ(StepLifecycle::status(step), StepStatus::other);
    const QString before = StoreJson::json(step);

    // The moves whose rule names the statuses they take leave it alone; carrying `other` over
    // writes nothing.
    const std::function<bool(Step &)> refused[] = {
        StepLifecycle::claim,    [](Step &s) { return StepLifecycle::unclaim(s, StepStatus::pending); },
        StepLifecycle::withdraw, StepLifecycle::pasted,
        StepLifecycle::resolve,  StepLifecycle::cancel,
    };
    for (const auto &move : refused)
        EXPECT_FALSE(move(step));
    StepLifecycle::carryOver(step, StepStatus::other);
    EXPECT_EQ(StoreJson::json(step), before);
    EXPECT_EQ(step.toJson(), stored);

    // A move that takes any status replaces it.
    EXPECT_TRUE(StepLifecycle::doneByOwner(step));
    EXPECT_EQ(step.status, QStringLiteral("doneByYou"));
}

} // namespace
} // namespace StepLifecycleTestsFile

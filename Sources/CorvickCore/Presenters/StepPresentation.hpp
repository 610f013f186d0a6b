// How every screen lists a job's steps: in an order where each step follows the steps it waits
// for, with one-line titles (Ledger/StepTitle) and a short status text beside each.
#pragma once

#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Ledger/StepTitle.hpp"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

namespace Corvick::StepPresentation {

// The steps without stale and rejected ones, oldest first, each after the kept steps it depends on;
// every identifier once, a cycle cut where it closes.
[[nodiscard]] QList<Step> plan(const QList<Step> &steps);

// The status text beside a step; `all` is the job's full step list, for its dependencies. Wait
// lines are worded at `now` in `zone`.
[[nodiscard]] QString state(const Step &step, const QList<Step> &all, const QDateTime &now, const QTimeZone &zone);

// A draft the owner can approve now: it awaits approval and its state is not "Blocked" (a step
// it follows was rejected, or has not happened). What draws a card.
[[nodiscard]] bool approvable(const Step &step, const QList<Step> &all);

// A text whose recipient is no phone number (a group's chat, an address Messages knows by e-mail):
// nothing on this computer can send it (the phone line texts numbers), so its card says so
// instead of offering to send.
[[nodiscard]] bool noNumberToText(const Step &step);

// An approvable draft that can go out from here: what counts as ready to approve (Today, the tray,
// the sidebar) and reads "Text ready", alike.
[[nodiscard]] bool readyToApprove(const Step &step, const QList<Step> &all);

} // namespace Corvick::StepPresentation

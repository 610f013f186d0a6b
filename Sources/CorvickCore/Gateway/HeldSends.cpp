/*
 * Turns held sends into display text and a daily list, reading the store without changing it. The
 * label prefers the step and its job, then falls back to routine and recipient, so a held send
 * whose step is gone still gets one.
 */
#include "CorvickCore/Gateway/HeldSends.hpp"

#include "CorvickCore/Gateway/SendLaterPresets.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Waits/WaitPolicy.hpp"

namespace Corvick::HeldSends {

namespace {
const QString kSeparator = QStringLiteral(" \u00B7 ");
} // namespace

QString autoSendLabel(const Store &store, const HeldSend &send, const QTimeZone &zone)
{
    const auto stepAt = store.approvalIndex(send.stepID);
    const Step *step = stepAt ? &store.steps().at(*stepAt) : nullptr;
    if (send.kind() == HeldSend::Kind::scheduled && step && step->loopID) {
        if (const auto loopAt = store.index(*step->loopID)) {
            const Loop &loop = store.loops().at(*loopAt);
            return QStringLiteral("Your ") + messageNoun(step->channel) + QStringLiteral(" to ") +
                   WaitPolicy::shortName(loop.contact) + kSeparator + SendLaterPresets::label(send.releaseAt, zone);
        }
    }
    QString name = QStringLiteral("Scheduled");
    if (send.routineID) {
        // The raw id stands in until a routine matches, so a send whose routine was removed is
        // still named by something.
        name = *send.routineID;
        for (const PolicyKit::Routine &routine : store.routines()) {
            if (routine.id() == *send.routineID) {
                name = routine.title;
                break;
            }
        }
    }
    QString label = name + kSeparator + (step ? step->to : QStringLiteral("Reply"));
    if (send.sentAt)
        label += kSeparator + Fmt::time(*send.sentAt, zone);
    return label;
}

QList<HeldSend> autoSentReport(const Store &store, const QDateTime &day, const QTimeZone &zone)
{
    // Both instants are converted to the zone before their dates are compared: a send at 23:30 UTC
    // on 1 May counts for 2 May in a zone two hours ahead.
    const QDate date = day.toTimeZone(zone).date();
    QList<HeldSend> report;
    for (const HeldSend &send : store.heldSends()) {
        if (send.kind() == HeldSend::Kind::undoHold && send.state == HeldSend::State::sent && send.sentAt &&
            send.sentAt->toTimeZone(zone).date() == date)
            report.append(send);
    }
    return report;
}

} // namespace Corvick::HeldSends

// Due and overdue scheduled sends, their notices and the next timed date.
#include "CorvickCore/Alerts/ScheduledRelease.hpp"

#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Waits/WaitPolicy.hpp"

#include <QLocale>

#include <algorithm>
#include <limits>

namespace Corvick::ScheduledRelease {

namespace {

bool holdingScheduled(const HeldSend &send)
{
    return send.kind() == HeldSend::Kind::scheduled && send.state == HeldSend::State::holding;
}

const Step *stepOf(const Store &store, const QString &stepID)
{
    for (const Step &step : store.steps()) {
        if (step.id == stepID)
            return &step;
    }
    return nullptr;
}

} // namespace

std::optional<QDateTime> latestDue(const Store &store, const QDateTime &now)
{
    std::optional<QDateTime> latest;
    for (const HeldSend &send : store.heldSends()) {
        if (!holdingScheduled(send) || send.releaseAt > now)
            continue;
        if (!latest || send.releaseAt > *latest)
            latest = send.releaseAt;
    }
    return latest;
}

bool markOverdue(Store &store, const QDateTime &now, const QDateTime &changedAt, const QTimeZone &zone)
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    const auto overdue = [&](const HeldSend &send) {
        return holdingScheduled(send) && send.releaseAt.msecsTo(now) > overdueSeconds * 1000;
    };
    // Most passes find nothing overdue: they leave the held sends untouched, unmarked and unannounced.
    if (std::none_of(store.heldSends().cbegin(), store.heldSends().cend(), overdue))
        return false;
    QStringList stepIDs;
    store.editHeldSends([&](QList<HeldSend> &sends) {
        for (HeldSend &send : sends) {
            if (!overdue(send))
                continue;
            send.state = HeldSend::State::needsYou;
            send.error = QStringLiteral("Couldn't check for replies. Was due ") +
                         english.toString(send.releaseAt.toTimeZone(zone), QStringLiteral("h:mm AP")) +
                         QStringLiteral(". Send now?");
            stepIDs.append(send.stepID);
        }
    });
    if (stepIDs.isEmpty())
        return false;
    for (const QString &stepID : std::as_const(stepIDs)) {
        const Step *step = stepOf(store, stepID);
        if (!step || !step->loopID)
            continue;
        const std::optional<qsizetype> index = store.index(*step->loopID);
        if (!index)
            continue;
        store.editLoop(*index, [&](Loop &loop) { LoopLifecycle::transition(loop, LoopState::needsYou, changedAt); });
    }
    (void)store.save();
    return true;
}

HeldStates states(const Store &store)
{
    HeldStates result;
    result.reserve(store.heldSends().size());
    for (const HeldSend &send : store.heldSends())
        result.insert(send.id, send.state);
    return result;
}

namespace {

void postRefusedAutoSend(const Store &store, const HeldSend &send, Notifier *notifier)
{
    const Step *step = stepOf(store, send.stepID);
    if (!notifier || !step || !step->loopID || !store.index(*step->loopID))
        return;
    const Loop &loop = store.loops().at(*store.index(*step->loopID));
    const QString kind = messageNoun(step->channel);
    notifier->post(QStringLiteral("Automatic ") + kind + QStringLiteral(" to ") + WaitPolicy::shortName(loop.contact) +
                       QStringLiteral(" held: ") + send.error.value_or(QStringLiteral("Review needed")),
                   QString(), send.id, loop.id);
}

} // namespace

void postNotices(const Store &store, const HeldStates &before, QSet<QString> &notified, Notifier *notifier)
{
    for (const HeldSend &send : store.heldSends()) {
        const auto previous = before.constFind(send.id);
        const bool changed = previous == before.cend() || *previous != send.state;
        // An automatic send refused as its hold ended (its draft or routine changed, the gateway
        // said no) is the owner's again: told once, as it happens, never just gone from the list.
        if (send.kind() == HeldSend::Kind::undoHold) {
            if (changed && previous != before.cend() && send.state == HeldSend::State::failed)
                postRefusedAutoSend(store, send, notifier);
            continue;
        }
        if (send.kind() != HeldSend::Kind::scheduled)
            continue;
        if (!changed && (send.state != HeldSend::State::needsYou || notified.contains(send.id)))
            continue;
        const Step *step = stepOf(store, send.stepID);
        if (!step || !step->loopID)
            continue;
        const std::optional<qsizetype> index = store.index(*step->loopID);
        if (!index)
            continue;
        const Loop &loop = store.loops().at(*index);
        const QString name = WaitPolicy::shortName(loop.contact);
        const QString kind = messageNoun(step->channel);
        if (send.state == HeldSend::State::sent) {
            if (notifier)
                notifier->post(QStringLiteral("Sent your scheduled ") + kind + QStringLiteral(" to ") + name, QString(),
                               send.id, loop.id);
        } else if (send.state == HeldSend::State::needsYou) {
            notified.insert(send.id);
            if (notifier)
                notifier->post(QStringLiteral("Scheduled ") + kind + QStringLiteral(" held: ") +
                                   send.error.value_or(QStringLiteral("Review needed")),
                               QString(), send.id, loop.id);
        }
    }
}

void postNotSent(const Store &store, const Step &step, const QString &error, Notifier *notifier)
{
    if (!notifier)
        return;
    const std::optional<qsizetype> index = step.loopID ? store.index(*step.loopID) : std::nullopt;
    QString body = error.trimmed();
    if (!body.isEmpty() && !body.endsWith(u'.') && !body.endsWith(u'!') && !body.endsWith(u'?'))
        body += u'.';
    if (index)
        body = QStringLiteral("Your ") + messageNoun(step.channel) + QStringLiteral(" to ") +
               WaitPolicy::shortName(store.loops().at(*index).contact) + QStringLiteral(": ") + body;
    body += QStringLiteral(" It's back on your list.");
    QString heading = aMessage(step.channel);
    heading[0] = heading[0].toUpper();
    notifier->post(heading + QStringLiteral(" didn't go out"), body.trimmed(), step.id + QStringLiteral("-not-sent"),
                   index ? std::optional<QString>(store.loops().at(*index).id) : std::nullopt);
}

std::optional<QDateTime> nextDate(const Store &store, const QDateTime &now, const QTimeZone &zone)
{
    std::optional<QDateTime> earliest;
    auto consider = [&](const QDateTime &date) {
        if (date.isValid() && date > now && (!earliest || date < *earliest))
            earliest = date;
    };
    for (const PolicyKit::Routine &routine : store.routines()) {
        if (routine.status != PolicyKit::Routine::Status::Active)
            continue;
        const auto *repeating = std::get_if<PolicyKit::RoutineTrigger::Repeating>(&routine.trigger.value);
        if (!repeating)
            continue;
        if (const std::optional<QDateTime> next = repeating->rule.next(now, zone))
            consider(*next);
    }
    for (const HeldSend &send : store.heldSends()) {
        if (send.state == HeldSend::State::holding)
            consider(send.releaseAt);
    }
    for (const Loop &loop : store.loops()) {
        if (loop.visibleFrom)
            consider(*loop.visibleFrom);
    }
    return earliest;
}

int timerInterval(const QDateTime &now, const QDateTime &date)
{
    const qint64 millis = now.msecsTo(date);
    return static_cast<int>(std::clamp<qint64>(millis, 10, std::numeric_limits<int>::max()));
}

} // namespace Corvick::ScheduledRelease

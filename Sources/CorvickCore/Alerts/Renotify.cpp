// The re-notification pass and the model-unreachable notice.
#include "CorvickCore/Alerts/Renotify.hpp"

#include "CorvickCore/Store/Store.hpp"

namespace Corvick::Renotify {

void notify(Store &store, Notifier *notifier, qsizetype index, const QDateTime &now)
{
    if (notifier)
        notifier->post(store.loops().at(index));
    store.editLoop(index, [&](Loop &edited) { edited.lastNotifiedAt = now; });
}

QStringList noticeIDs(const QString &loopID)
{
    return {loopID, loopID + QStringLiteral("-agent")};
}

bool worthTelling(const Loop &loop)
{
    return loop.status == Loop::Status::open && loop.state != LoopState::waitingOnThem && loop.state != LoopState::done;
}

bool mayRenotify(const Loop &loop)
{
    return loop.status == Loop::Status::open && (loop.snoozedUntil || loop.source == Source::calendar ||
                                                 loop.urgency == Urgency::high || loop.urgency == Urgency::priority);
}

void renotify(Store &store, Notifier *notifier, const Config &config, const QDateTime &now,
              const QList<qsizetype> &positions)
{
    const qint64 reminderSeconds = config.meetingRemindMinutes * 60;
    for (const qsizetype index : positions) {
        const Loop &loop = store.loops().at(index);
        if (loop.status != Loop::Status::open)
            continue;
        if (loop.snoozedUntil) {
            if (*loop.snoozedUntil > now)
                continue;
            store.editLoop(index, [&](Loop &edited) { edited.snoozedUntil.reset(); });
            notify(store, notifier, index, now);
            continue;
        }
        // Jobs are only read here; a posting fake that edits the store would invalidate `loop`.
        const std::optional<QDateTime> last = loop.lastNotifiedAt;
        if (loop.source == Source::calendar) {
            if (!loop.isVisible(now) || !loop.startsAt)
                continue;
            const QDateTime remindAt = loop.startsAt->addSecs(-reminderSeconds);
            if (!last)
                notify(store, notifier, index, now);
            else if (now >= remindAt && *last < remindAt && now < *loop.startsAt)
                notify(store, notifier, index, now);
            continue;
        }
        qint64 minutes = 0;
        if (loop.urgency == Urgency::high)
            minutes = config.renotifyHighMinutes;
        else if (loop.urgency == Urgency::priority)
            minutes = config.renotifyPriorityMinutes;
        else
            continue;
        if (minutes <= 0)
            continue;
        if (!last || last->secsTo(now) / 60 >= minutes)
            notify(store, notifier, index, now);
    }
}

NotificationRequest claudeDownNotice(const QString &error)
{
    const QString body = QStringLiteral("Messages are queued and will be checked once it works. ") + error;
    return {QStringLiteral("corvick-error"), QStringLiteral("Corvick can't reach Claude"),
            Text::graphemePrefix(body, 200)};
}

} // namespace Corvick::Renotify

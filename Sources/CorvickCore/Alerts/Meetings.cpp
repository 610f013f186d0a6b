// Meeting jobs: made, kept in step and closed with their calendar occurrences.
#include "CorvickCore/Alerts/Meetings.hpp"

#include "CorvickCore/Ledger/CalendarLifecycle.hpp"
#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QLocale>
#include <QUuid>

namespace Corvick::Meetings {

namespace {

// The judging window ends 36 hours ahead.
constexpr qint64 windowSeconds = 129'600;

QString shortTime(const QDateTime &instant, const QTimeZone &zone)
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(instant.toTimeZone(zone), QStringLiteral("h:mm AP"));
}

// "9:00 AM–9:30 AM": the times a meeting job's words open with.
QString timeRange(const QDateTime &start, const QDateTime &end, const QTimeZone &zone)
{
    return shortTime(start, zone) + QChar(0x2013) + shortTime(end, zone);
}

// A moved occurrence moves its job's words with it: the times its summary line and its transcript
// were written with, and the moment it shows by (as far as the start moved). Words the job was not
// written with (another zone's, the owner's own) are left as they are.
void moveWords(Loop &loop, const Event &event, const QTimeZone &zone)
{
    if (!loop.startsAt || *loop.startsAt == event.start)
        return;
    const QString before = timeRange(*loop.startsAt, loop.endsAt.value_or(*loop.startsAt), zone);
    const QString after = timeRange(event.start, event.end, zone);
    if (loop.why.startsWith(before))
        loop.why.replace(0, before.size(), after);
    if (loop.transcript) {
        if (const qsizetype at = loop.transcript->indexOf(u'\n' + before); at >= 0)
            loop.transcript->replace(at + 1, before.size(), after);
    }
    if (loop.visibleFrom)
        loop.visibleFrom = loop.visibleFrom->addSecs(loop.startsAt->secsTo(event.start));
}

} // namespace

QString summaryLine(const Event &event, const Triage::EventResult &result, const QTimeZone &zone)
{
    QString line = timeRange(event.start, event.end, zone);
    if (!event.location.isEmpty())
        line += QStringLiteral(" \u00b7 ") + event.location;
    line += QStringLiteral(". ") + result.why;
    if (!result.prep.isEmpty())
        line += QStringLiteral(" Prep: ") + result.prep;
    return line;
}

Loop meetingJob(const Event &event, const Triage::EventResult &result, const Config &config, const QDateTime &now,
                const QString &first, const QTimeZone &zone)
{
    const QString summary = summaryLine(event, result, zone);
    Loop loop;
    loop.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    loop.state = LoopState::needsYou;
    loop.origin = LoopOrigin::calendar;
    loop.source = Source::calendar;
    loop.status = Loop::Status::open;
    loop.urgency = Urgency::priority;
    loop.category = QStringLiteral("meeting");
    loop.title = event.title;
    loop.contact = event.title;
    loop.handle = QString();
    loop.line = event.calendar;
    loop.isGroup = true;
    loop.openURL = event.conferenceURL.isEmpty() ? QStringLiteral("app:calendar") : event.conferenceURL;
    loop.why = summary;
    loop.action = result.prep;
    loop.doneCondition = QStringLiteral("Event completed");
    loop.handler = QStringLiteral("you");
    loop.triggers = {event.id};
    loop.lastSeenActivityVersion = 0;
    loop.transcript = event.title + QLatin1Char('\n') + summary + QLatin1Char('\n') + event.notes;
    if (!result.prep.isEmpty())
        loop.agentTask = QStringLiteral("Get ") + first + QStringLiteral(" ready for this meeting: ") + result.prep;
    loop.dueAt = event.start;
    loop.startsAt = event.start;
    loop.lastInboundAt = event.start;
    loop.endsAt = event.end;
    loop.visibleFrom = event.start.addSecs(-config.meetingLeadMinutes * 60);
    loop.createdAt = now;
    loop.updatedAt = now;
    return loop;
}

std::optional<qsizetype> trackingJob(const Store &store, const QString &occurrenceID)
{
    const QList<Loop> &loops = store.loops();
    for (qsizetype i = 0; i < loops.size(); ++i) {
        if (loops[i].triggers.contains(occurrenceID) || loops[i].id == occurrenceID)
            return i;
    }
    return std::nullopt;
}

void followOccurrences(Store &store, const QList<Event> &events, const QTimeZone &zone)
{
    for (const Event &event : events) {
        const std::optional<qsizetype> index = trackingJob(store, event.id);
        if (!index)
            continue;
        QList<Step> steps = store.steps();
        Loop loop = store.loops().at(*index);
        const QString before = StoreJson::json(loop);
        moveWords(loop, event, zone);
        CalendarLifecycle::update(loop, event, steps, store.clock());
        if (StoreJson::json(loop) == before)
            continue; // an unchanged occurrence changes nothing
        store.editLoop(*index, [&](Loop &edited) { edited = loop; });
        store.setSteps(std::move(steps));
    }
}

QList<Event> toJudge(const Store &store, const QList<Event> &events, const QDateTime &now)
{
    QSet<QString> review;
    for (const Loop &loop : LoopLifecycle::dueForReview(store.loops(), now)) {
        if (loop.source == Source::calendar) {
            for (const QString &trigger : loop.triggers)
                review.insert(trigger);
        }
    }
    const QMap<QString, bool> judged = store.state().eventsJudged.value_or(QMap<QString, bool>());
    QList<Event> result;
    for (const Event &event : events) {
        if (!judged.contains(event.id) || review.contains(event.id))
            result.append(event);
    }
    return result;
}

void applyJudgements(Store &store, const QList<Event> &judged, const QMap<QString, Triage::EventResult> &results,
                     const Config &config, const QDateTime &now, const QString &first, const QTimeZone &zone)
{
    for (const Event &event : judged) {
        const auto found = results.constFind(event.id);
        if (found == results.cend())
            continue;
        const Triage::EventResult &result = *found;
        QMap<QString, bool> map = store.state().eventsJudged.value_or(QMap<QString, bool>());
        map.insert(event.id, result.important);
        store.state().eventsJudged = map;
        if (result.important) {
            if (const std::optional<qsizetype> index = trackingJob(store, event.id)) {
                QList<Step> steps = store.steps();
                Loop loop = store.loops().at(*index);
                moveWords(loop, event, zone);
                CalendarLifecycle::update(loop, event, steps, store.clock());
                store.editLoop(*index, [&](Loop &edited) { edited = loop; });
                store.setSteps(std::move(steps));
            } else {
                const Loop job = meetingJob(event, result, config, now, first, zone);
                store.editAllLoops([&](QList<Loop> &loops) { loops.append(job); });
            }
        }
        store.editAllLoops([&](QList<Loop> &loops) {
            for (Loop &loop : loops) {
                if (!loop.triggers.contains(event.id))
                    continue;
                if (loop.dueAt && *loop.dueAt <= now)
                    loop.dueAt.reset();
                if (loop.snoozedUntil && *loop.snoozedUntil <= now)
                    loop.snoozedUntil.reset();
                if (loop.nextCheckAt && *loop.nextCheckAt <= now)
                    loop.nextCheckAt.reset();
            }
        });
    }
}

QList<std::pair<QString, QString>> gone(const Store &store, const QList<Event> &events, const QDateTime &now)
{
    QSet<QString> ids;
    for (const Event &event : events)
        ids.insert(event.id);
    const QDateTime windowEnd = now.addSecs(windowSeconds);
    QList<std::pair<QString, QString>> result;
    for (const Loop &loop : store.loops()) {
        if (loop.source != Source::calendar || loop.status != Loop::Status::open)
            continue;
        if (const std::optional<QString> reason = CalendarLifecycle::closingReason(loop, ids, now, windowEnd))
            result.append({loop.id, *reason});
    }
    return result;
}

void forgetUnread(Store &store, const QList<Event> &events)
{
    QSet<QString> ids;
    for (const Event &event : events)
        ids.insert(event.id);
    QMap<QString, bool> map = store.state().eventsJudged.value_or(QMap<QString, bool>());
    for (auto it = map.begin(); it != map.end();)
        it = ids.contains(it.key()) ? std::next(it) : map.erase(it);
    store.state().eventsJudged = map;
}

} // namespace Corvick::Meetings

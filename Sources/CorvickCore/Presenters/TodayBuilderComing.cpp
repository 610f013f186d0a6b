// The coming-up stage of the digest: which open jobs have a time worth showing, and the linking of
// a job found in messages to the calendar job of the same event, so that the event shows once.
#include "CorvickCore/Presenters/ComingUp.hpp"
#include "CorvickCore/Presenters/TodayBuilderDetail.hpp"
#include "CorvickCore/Presenters/TodayOrder.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace Corvick::TodayBuilderDetail {

namespace {

// The calendar's jobs of one pass, and for a job found in messages those that may be its event:
// only an event starting near the job's start can be (ComingUp::closeInTime), and pairing every job
// with every event cost more than the rest of the digest on a large folder.
class Events
{
public:
    // `calendars`: positions in `loops`, in the pass's order.
    Events(const QList<Loop> &loops, QList<qsizetype> calendars)
        : m_calendars(std::move(calendars))
    {
        for (qsizetype i = 0; i < m_calendars.size(); ++i) {
            const std::optional<QDateTime> &start = loops.at(m_calendars.at(i)).startsAt;
            // An event without a start pairs with nothing; one whose start is not a valid time is
            // tried with every job, as the rule would.
            if (!start)
                continue;
            if (start->isValid())
                m_byStart.emplace_back(start->toMSecsSinceEpoch(), i);
            else
                m_unplaced.push_back(i);
        }
        std::sort(m_byStart.begin(), m_byStart.end());
    }

    [[nodiscard]] bool empty() const { return m_calendars.isEmpty(); }

    // The events, in the pass's order, that start within the window of `message`'s start.
    [[nodiscard]] QList<qsizetype> near(const Loop &message) const
    {
        if (!message.startsAt)
            return {};
        if (!message.startsAt->isValid())
            return m_calendars;
        const qint64 start = message.startsAt->toMSecsSinceEpoch();
        const auto from = std::lower_bound(m_byStart.cbegin(), m_byStart.cend(),
                                           std::pair(start - ComingUp::sameEventWindowMs, qsizetype(-1)));
        std::vector<qsizetype> found = m_unplaced;
        for (auto at = from; at != m_byStart.cend() && at->first <= start + ComingUp::sameEventWindowMs; ++at)
            found.push_back(at->second);
        std::sort(found.begin(), found.end());
        QList<qsizetype> events;
        events.reserve(qsizetype(found.size()));
        for (const qsizetype i : found)
            events.append(m_calendars.at(i));
        return events;
    }

private:
    QList<qsizetype> m_calendars;
    // (start in ms, place in m_calendars), by start.
    std::vector<std::pair<qint64, qsizetype>> m_byStart;
    std::vector<qsizetype> m_unplaced;
};

class Stage
{
public:
    Stage(const QList<Loop> &loops, const StepFacts &facts, const ProjectIndex &projects, const QDateTime &now,
          const QTimeZone &zone, TodayDigest &digest)
        : m_loops(loops)
        , m_facts(facts)
        , m_now(now)
        , m_zone(zone)
        , m_digest(digest)
        , m_linked(std::size_t(loops.size()))
        , m_hasTime(std::size_t(loops.size()))
    {
        // The first place with an id wins, walking the projects and their places in order.
        for (const Project &project : projects.projects) {
            for (const Place &place : project.places) {
                if (!m_places.contains(place.id))
                    m_places.insert(place.id, place.address);
            }
        }
    }

    // A scheduled send's release time, else the job's coming-up time.
    [[nodiscard]] std::optional<QDateTime> timeOf(const Loop &loop) const
    {
        if (const std::optional<QDateTime> scheduled = m_facts.scheduledTime(loop.id))
            return scheduled;
        return ComingUp::comingAt(loop, m_facts.nudgeTimes(loop.id), m_now, m_zone);
    }

    void record(qsizetype position, const Loop &loop, const QDateTime &at)
    {
        m_hasTime[std::size_t(position)] = true;
        m_digest.comingAt.insert(loop.id, at);
        m_timed.insert(loop.id, at);
        if (const std::optional<Step> nudge = m_facts.nudgeStep(loop.id, at))
            m_digest.nudges.insert(loop.id, *nudge);
    }

    [[nodiscard]] bool sameEvent(const Loop &message, const Loop &calendar) const
    {
        if (!ComingUp::closeInTime(message, calendar))
            return false;
        std::optional<QString> address;
        if (message.placeID) {
            const auto found = m_places.constFind(*message.placeID);
            if (found != m_places.constEnd())
                address = *found;
        }
        return ComingUp::sameEvent(message, calendar, address);
    }

    void link(const Loop &message, qsizetype calendar)
    {
        m_digest.comingLinks.insert(message.id, m_loops.at(calendar).id);
        m_linked[std::size_t(calendar)] = true;
    }

    void takeEventStart(qsizetype position, const Loop &message, const Loop &calendar)
    {
        m_hasTime[std::size_t(position)] = calendar.startsAt.has_value();
        if (calendar.startsAt) {
            m_digest.comingAt.insert(message.id, *calendar.startsAt);
            m_timed.insert(message.id, *calendar.startsAt);
        } else {
            m_digest.comingAt.remove(message.id);
            m_timed.remove(message.id);
        }
    }

    [[nodiscard]] bool isLinked(qsizetype position) const { return m_linked[std::size_t(position)]; }
    [[nodiscard]] const JobMarks &linked() const { return m_linked; }

    [[nodiscard]] QList<qsizetype> withoutLinked(const QList<qsizetype> &positions) const
    {
        QList<qsizetype> kept;
        for (const qsizetype position : positions) {
            if (!isLinked(position))
                kept.append(position);
        }
        TodayOrder::sortComing(kept, m_loops, m_timed);
        return kept;
    }

    // Jobs of the rest, neither ready nor waiting, that have a time.
    [[nodiscard]] QList<qsizetype> candidates(const QList<qsizetype> &rest, const JobMarks &ready,
                                              const JobMarks &waiting)
    {
        QList<qsizetype> found;
        for (const qsizetype position : rest) {
            if (ready[std::size_t(position)] || waiting[std::size_t(position)])
                continue;
            const Loop &loop = m_loops.at(position);
            if (const std::optional<QDateTime> at = timeOf(loop)) {
                found.append(position);
                record(position, loop, *at);
            }
        }
        return found;
    }

    // The first linking pass: the closest pairs first; each job and event used once.
    void linkClosest(const QList<qsizetype> &candidates)
    {
        struct Pair
        {
            qint64 distance;
            QByteArray messageID;
            QByteArray calendarID;
            qsizetype message;
            qsizetype calendar;
        };
        std::vector<Pair> pairs;
        const Events calendars(m_loops, calendarJobs(candidates));
        if (calendars.empty())
            return;
        for (const qsizetype m : candidates) {
            const Loop &message = m_loops.at(m);
            if (message.source == Source::calendar)
                continue;
            for (const qsizetype e : calendars.near(message)) {
                const Loop &calendar = m_loops.at(e);
                if (!sameEvent(message, calendar))
                    continue;
                pairs.push_back({std::llabs(message.startsAt->msecsTo(*calendar.startsAt)),
                                 TodayOrder::idKey(message.id), TodayOrder::idKey(calendar.id), m, e});
            }
        }
        std::stable_sort(pairs.begin(), pairs.end(), [](const Pair &a, const Pair &b) {
            if (a.distance != b.distance)
                return a.distance < b.distance;
            if (a.messageID != b.messageID)
                return a.messageID < b.messageID;
            return a.calendarID < b.calendarID;
        });
        for (const Pair &pair : pairs) {
            const Loop &message = m_loops.at(pair.message);
            if (m_digest.comingLinks.contains(message.id) || isLinked(pair.calendar))
                continue;
            link(message, pair.calendar);
            takeEventStart(pair.message, message, m_loops.at(pair.calendar));
        }
    }

    // Every open job with a time; a time set above is kept, not recomputed.
    [[nodiscard]] QList<qsizetype> scheduledJobs(const QList<qsizetype> &open)
    {
        QList<qsizetype> scheduled;
        for (const qsizetype position : open) {
            if (isLinked(position))
                continue;
            const Loop &loop = m_loops.at(position);
            if (m_hasTime[std::size_t(position)]) {
                scheduled.append(position);
            } else if (const std::optional<QDateTime> at = timeOf(loop)) {
                record(position, loop, *at);
                scheduled.append(position);
            }
        }
        return scheduled;
    }

    // The second linking pass, over the scheduled list.
    void linkScheduled(const QList<qsizetype> &scheduled)
    {
        const Events calendars(m_loops, calendarJobs(scheduled));
        if (calendars.empty())
            return;
        for (const qsizetype m : scheduled) {
            const Loop &message = m_loops.at(m);
            if (message.source == Source::calendar || m_digest.comingLinks.contains(message.id))
                continue;
            for (const qsizetype e : calendars.near(message)) {
                const Loop &calendar = m_loops.at(e);
                if (isLinked(e) || !sameEvent(message, calendar))
                    continue;
                link(message, e);
                // A nudge due before the event keeps the job's time and its nudge.
                const auto nudge = m_digest.nudges.constFind(message.id);
                const bool nudgeFirst = nudge != m_digest.nudges.constEnd() && nudge->wait && calendar.startsAt &&
                                        nudge->wait->nudgeAt < *calendar.startsAt;
                if (!nudgeFirst) {
                    takeEventStart(m, message, calendar);
                    m_digest.nudges.remove(message.id);
                }
                break;
            }
        }
    }

private:
    // The calendar's jobs among `positions`, in their order: each pass pairs jobs with these alone.
    [[nodiscard]] QList<qsizetype> calendarJobs(const QList<qsizetype> &positions) const
    {
        QList<qsizetype> calendars;
        for (const qsizetype position : positions) {
            if (m_loops.at(position).source == Source::calendar)
                calendars.append(position);
        }
        return calendars;
    }

    const QList<Loop> &m_loops;
    const StepFacts &m_facts;
    const QDateTime &m_now;
    const QTimeZone &m_zone;
    TodayDigest &m_digest;
    QHash<QString, QString> m_places;
    JobMarks m_linked;
    // The digest's `comingAt` again, in a hash: the ordered map costs a walk down a tree per look-up,
    // which the sort of the section and the second pass ask of thousands of jobs.
    QHash<QString, QDateTime> m_timed;
    // Which jobs `m_timed` holds, by position: asked of every open job, where hashing each
    // identifier cost more than the rest of that pass.
    JobMarks m_hasTime;
};

} // namespace

ComingOutcome comingStage(const QList<Loop> &loops, const QList<qsizetype> &rest, const QList<qsizetype> &open,
                          const JobMarks &ready, const JobMarks &waiting, const StepFacts &facts,
                          const ProjectIndex &projects, const QDateTime &now, const QTimeZone &zone,
                          TodayDigest &digest)
{
    Stage stage(loops, facts, projects, now, zone, digest);

    const QList<qsizetype> candidates = stage.candidates(rest, ready, waiting);
    stage.linkClosest(candidates);

    ComingOutcome outcome;
    outcome.coming = stage.withoutLinked(candidates);

    // Shown as coming: fixed now; later links do not change it.
    outcome.shownAsComing = stage.linked();
    for (const qsizetype position : outcome.coming)
        outcome.shownAsComing[std::size_t(position)] = true;

    const QList<qsizetype> scheduled = stage.scheduledJobs(open);
    stage.linkScheduled(scheduled);

    // The scheduled list without the linked events, made at its size: grown one job at a time,
    // every growth copied the jobs already in it again.
    const QList<qsizetype> shown = stage.withoutLinked(scheduled);
    digest.scheduled.reserve(shown.size());
    for (const qsizetype position : shown)
        digest.scheduled.append(loops.at(position));
    return outcome;
}

} // namespace Corvick::TodayBuilderDetail

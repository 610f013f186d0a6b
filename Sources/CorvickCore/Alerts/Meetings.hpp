// Meeting jobs for the calendar occurrences the model judged important: the job, its summary line,
// keeping jobs in step with their occurrences, and what a judgement and a new read change.
#pragma once

#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Domain/Event.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Triage/Triage.hpp"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace Corvick {

class Store;

namespace Meetings {

// "9:00 AM–9:30 AM · Room 4. Why. Prep: Bring the figures." in the owner's zone.
[[nodiscard]] QString summaryLine(const Event &event, const Triage::EventResult &result, const QTimeZone &zone);

// A new meeting job for an occurrence; `first` is the owner's first name.
[[nodiscard]] Loop meetingJob(const Event &event, const Triage::EventResult &result, const Config &config,
                              const QDateTime &now, const QString &first, const QTimeZone &zone);

// The first job tracking the occurrence: its triggers hold the identifier, or its id is it.
[[nodiscard]] std::optional<qsizetype> trackingJob(const Store &store, const QString &occurrenceID);

// Moves the job tracking each occurrence to the occurrence's times, its words (written in `zone`)
// with them.
void followOccurrences(Store &store, const QList<Event> &events, const QTimeZone &zone);

// The occurrences to ask the model about: not judged yet, or tracked by a calendar job due for review.
[[nodiscard]] QList<Event> toJudge(const Store &store, const QList<Event> &events, const QDateTime &now);

// Records each judgement, creates or updates the important occurrences' jobs and clears the past
// dates of the jobs tracking a judged occurrence.
void applyJudgements(Store &store, const QList<Event> &judged, const QMap<QString, Triage::EventResult> &results,
                     const Config &config, const QDateTime &now, const QString &first, const QTimeZone &zone);

// The open calendar jobs whose occurrence ended or left the window, with the reason to close them.
[[nodiscard]] QList<std::pair<QString, QString>> gone(const Store &store, const QList<Event> &events,
                                                      const QDateTime &now);

// Keeps only the judged entries of occurrences still read.
void forgetUnread(Store &store, const QList<Event> &events);

} // namespace Meetings
} // namespace Corvick

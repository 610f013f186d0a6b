// The Today screen's own rules, apart from any drawing: the counts of the queues, the words of the
// tiles, the greeting and date line, and the time label, avatar and title line of a job (which the
// job page uses too). Each takes `now` and the owner's zone where time matters.
#pragma once

#include "CorvickCore/Domain/Channel.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/Observation.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Presenters/RowStatus.hpp"
#include "CorvickCore/Presenters/TodayDigest.hpp"
#include "CorvickCore/Presenters/TodayQueue.hpp"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <array>
#include <optional>

namespace Corvick::TodayView {

// The avatar of a job: the name whose initials show, or a symbol in their place; drawn in ink2.
struct AvatarLook
{
    QString name;
    std::optional<QString> symbol;
    int size = 34;

    friend bool operator==(const AvatarLook &, const AvatarLook &) = default;
};

// "3:30 PM" for a calendar job with a start; else the age of the last inbound message: "1m" to
// "59m", "1h" to "23h", then its weekday ("Mon").
[[nodiscard]] QString when(const Loop &loop, const QDateTime &now, const QTimeZone &zone);
// "Meeting" with "calendar" for calendar jobs, "questionmark.circle" for a job that needs input,
// "phone.arrow.down.left" for a contact without a letter, else the contact's initials.
[[nodiscard]] AvatarLook avatar(const Loop &loop, int size);
// The title without the contact in front ("Ana, can you" -> "Can you") or behind (" · Ana").
[[nodiscard]] QString line(const Loop &loop);

// The count shown for a queue: on its tile (`tile`) or in the lists under `filter`.
[[nodiscard]] qint64 sectionTotal(TodayQueue queue, const TodayDigest &digest, bool tile,
                                  std::optional<TodayQueue> filter);
// The count beside the list's title: under a filter, that queue's count; without one ("Everything
// open"), every open job the list shows, those waiting on the other party included, each once.
// The sidebar's Today row counts the same jobs, so the two never disagree.
[[nodiscard]] qint64 listTotal(const TodayDigest &digest, std::optional<TodayQueue> filter);
// "1 draft to review", "3 drafts to review"; "" with none.
[[nodiscard]] QString draftsToReview(qint64 drafts);
// The jobs a queue's tile speaks of: emergencies, the ready and waiting sections' items, every
// scheduled job.
[[nodiscard]] QList<Loop> tileJobs(TodayQueue queue, const TodayDigest &digest);
// "Your text to Ann · Tue 9:00 AM" for the job's first holding scheduled send, in held-send order.
[[nodiscard]] std::optional<QString> scheduleLine(const Loop &loop, const StepsByLoop &steps,
                                                  const QList<HeldSend> &heldSends, const QTimeZone &zone);

// Ready drafts by the channel that names them (StepPresentation::readyToApprove's drafts; a step on
// no channel is a text, as in the row's "Text ready").
using ReadyByChannel = std::array<qint64, std::size_t(Channel::none) + 1>;
// The jobs whose drafts the ready tile's line counts, each once: every job of the ready section
// when the digest lists them, else its tile jobs.
[[nodiscard]] QStringList readyJobIDs(const QList<Loop> &jobs, const TodayDigest &digest);
// The ready tile's line from its drafts: "2 texts, 1 email, Slack".
[[nodiscard]] QString readyLine(const ReadyByChannel &ready);

// The one line under a tile's title, for the queue's tile jobs.
[[nodiscard]] QString tileLine(TodayQueue queue, const QList<Loop> &jobs, const TodayDigest &digest,
                               const StepsByLoop &steps, const QDateTime &now, const QTimeZone &zone);

// "Good morning, Ana": the word by the hour in `zone`, the first word of `fullName` when it has one.
[[nodiscard]] QString greeting(const QDateTime &now, const QTimeZone &zone, const QString &fullName);
// "Thursday, October 29" in `zone`, English names.
[[nodiscard]] QString dateText(const QDateTime &now, const QTimeZone &zone);

// "Mail · waiting for a fresh check" for each source without an error and without a success in the
// last half hour, in the order given.
[[nodiscard]] QStringList staleSourceLines(const QList<SourceFreshness> &sources, const QDateTime &now);

// What decides on a new briefing sentence: a hash of what the digest shows (the briefing cache's
// key, each section's total and shown jobs, the emergencies, the sources' health and the auto-sent
// holds), which changes whenever the counts the sentence is written for change. Unlike the builder's fingerprint it
// reads no step and no job beyond those shown, so a screen works it out on every refresh.
[[nodiscard]] QString briefingFingerprint(const TodayDigest &digest, const QDateTime &now);

// "Found 3 people and 1 project. Review.": the provisional people and projects the history scan
// found.
[[nodiscard]] QString scanBriefing(const QList<Observation> &observations);
// The review button shows once the scan has finished and something found awaits review.
[[nodiscard]] bool showsScanBriefing(const std::optional<ScanState> &scan, const QList<Observation> &observations);

} // namespace Corvick::TodayView

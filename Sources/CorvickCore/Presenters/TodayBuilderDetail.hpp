// The builder's working parts, shared by its source files: what the steps and held sends say about
// each job, gathered in one pass so that no rule scans the steps once per job.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Presenters/TodayBuilder.hpp"
#include "CorvickCore/Presenters/TodayDigest.hpp"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <optional>
#include <vector>

namespace Corvick::TodayBuilderDetail {

struct StepFacts
{
    const QList<Step> *steps = nullptr;
    // Job id -> its "watching" wait steps that have a wait record, as positions in `steps`, in order.
    QHash<QString, QList<qsizetype>> watched;
    // Jobs with a draft the owner can approve now (StepPresentation::approvable) that no holding
    // scheduled send has booked and no unsettled send attempt sent -> how many such drafts each holds.
    QHash<QString, qint64> readyJobs;
    // Jobs with a question waiting for the owner's answer.
    QSet<QString> asking;
    // Job id -> the release time of its earliest holding scheduled send.
    QHash<QString, QDateTime> scheduledAt;

    [[nodiscard]] std::optional<QDateTime> scheduledTime(const QString &loopID) const;
    [[nodiscard]] QDateTime deadline(const Loop &loop) const;
    [[nodiscard]] QList<QDateTime> nudgeTimes(const QString &loopID) const;
    // The first watched wait step of the job whose nudge time is `at`.
    [[nodiscard]] std::optional<Step> nudgeStep(const QString &loopID, const QDateTime &at) const;
};

// `positions`, when given, is the position in `steps` of each step's identifier.
[[nodiscard]] StepFacts gather(const QList<Step> &steps, const QList<HeldSend> &heldSends,
                               const QSet<QString> &unsettled = {},
                               const QHash<QString, qsizetype> *positions = nullptr);

// The digest from the facts gathered from `*facts.steps` and `heldSends` (TodayBuilder::build's
// other arguments): for a caller that keeps the facts from one change to the next.
[[nodiscard]] TodayDigest buildWith(const StepFacts &facts, const QList<Loop> &loops,
                                    const QList<SourceFreshness> &freshness, const QList<HeldSend> &heldSends,
                                    const std::optional<QDateTime> &lastSeenAt, const QDateTime &now, qint64 limit,
                                    const ProjectIndex &projects, const QTimeZone &zone,
                                    TodayBuilder::Fingerprint wanted);

// A mark for each job of `loops`, by position: which of them a stage picked, without hashing ids.
using JobMarks = std::vector<bool>;

// What the coming-up stage hands back besides what it writes into the digest.
struct ComingOutcome
{
    QList<qsizetype> coming; // positions in `loops`, coming-up order
    JobMarks shownAsComing;
};

// The coming-up stage: `rest` and `open` are positions in `loops`, in job order; `ready` and
// `waiting` mark the jobs of those sections. Writes the digest's comingAt, comingLinks, nudges and
// scheduled.
[[nodiscard]] ComingOutcome comingStage(const QList<Loop> &loops, const QList<qsizetype> &rest,
                                        const QList<qsizetype> &open, const JobMarks &ready, const JobMarks &waiting,
                                        const StepFacts &facts, const ProjectIndex &projects, const QDateTime &now,
                                        const QTimeZone &zone, TodayDigest &digest);

// The full lists the fingerprint covers, as ids in section order.
struct FingerprintInput
{
    const QList<Loop> *loops = nullptr;
    const QList<Step> *steps = nullptr;
    const QList<HeldSend> *heldSends = nullptr;
    const StepFacts *facts = nullptr;
    QList<HeldSend> autoSent;
    QMap<QString, QStringList> sectionIDs;
};

// Sorts the sources worst first and writes the coverage line.
void sources(const QList<SourceFreshness> &freshness, const QDateTime &now, TodayDigest &digest);
[[nodiscard]] QString fingerprint(const FingerprintInput &input, const QList<SourceFreshness> &sortedSources,
                                  const QDateTime &now);

} // namespace Corvick::TodayBuilderDetail

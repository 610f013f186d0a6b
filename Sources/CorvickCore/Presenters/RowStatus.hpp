// The status pill of a Today row: its words and its two colour roles, as plain functions of a
// job, the store's steps (through an index by job) and the time.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Store/OpenJobsOrder.hpp"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace Corvick {

class Store;

// The store's steps indexed once by job and by identifier, so the row rules never scan every step
// per row.
class StepsByLoop
{
public:
    StepsByLoop() = default;
    // A list of its own (shared), indexed at once: every step, or only the steps of `jobs` (the
    // others are then not found).
    explicit StepsByLoop(QList<Step> steps, std::optional<QSet<QString>> jobs = std::nullopt);
    // A list of its own (shared) with its index by job already taken (positions in list order),
    // shared too; the identifiers are indexed at the first look-up by one.
    StepsByLoop(QList<Step> steps, StepPositionsByJob byLoop);
    // The store's steps as they stand at each look-up, through the store's own index. No copy of
    // the list is kept: a copy shared with the store made the next edit of any one step copy every
    // step, and the refresh after it free the old copy, both on the main thread. The store outlives
    // this.
    explicit StepsByLoop(const Store &store);

    /// @brief The job's steps in store order.
    [[nodiscard]] QList<Step> of(const QString &loopID) const;
    /// @brief The same steps as positions in `all()`, for a reader that copies none of them.
    [[nodiscard]] QList<qsizetype> positionsOf(const QString &loopID) const;
    /// @brief The first step with this identifier, or none.
    [[nodiscard]] const Step *find(const QString &stepID) const;
    [[nodiscard]] const QList<Step> &all() const;

private:
    void index() const;

    QList<Step> m_steps;
    std::optional<QSet<QString>> m_jobs;
    const Store *m_store = nullptr;
    mutable bool m_indexed = false;
    std::optional<StepPositionsByJob> m_given;
    mutable QHash<QString, QList<qsizetype>> m_byLoop;
    mutable QHash<QString, qsizetype> m_byID;
};

namespace RowStatus {

// A pair of Theme token names ("urgent", "urgentSoft", ...).
struct Tone
{
    QString fg;
    QString bg;

    friend bool operator==(const Tone &, const Tone &) = default;
};

// The job's wait steps still watching for a reply; none for a done job.
[[nodiscard]] QList<Step> watchingWaits(const Loop &loop, const StepsByLoop &steps);

// The status words: a watched wait's line, a ready draft, "No reply · N min", ... . A draft among
// `unsettled` may already have gone out: the row asks whether it did rather than calling it ready.
[[nodiscard]] QString text(const Loop &loop, const StepsByLoop &steps, const QDateTime &now, const QTimeZone &zone,
                           const QSet<QString> &unsettled = {});
// The colour roles, decided apart from the words.
[[nodiscard]] Tone tone(const Loop &loop, const StepsByLoop &steps);

} // namespace RowStatus

} // namespace Corvick

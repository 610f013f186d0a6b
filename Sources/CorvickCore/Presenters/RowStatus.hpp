// The status pill of a Today row: its words and its two colour roles, as plain functions of a
// job, the store's steps (through an index by job) and the time.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/Step.hpp"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace Corvick {

// The store's steps indexed once by job and by identifier, so the row rules never scan every step
// per row. Holds its own (shared) copy of the list.
class StepsByLoop
{
public:
    StepsByLoop() = default;
    explicit StepsByLoop(QList<Step> steps);

    // @brief The job's steps in store order.
    [[nodiscard]] QList<Step> of(const QString &loopID) const;
    // @brief The first step with this identifier, or none.
    [[nodiscard]] const Step *find(const QString &stepID) const;
    [[nodiscard]] const QList<Step> &all() const { return m_steps; }

private:
    QList<Step> m_steps;
    QHash<QString, QList<qsizetype>> m_byLoop;
    QHash<QString, qsizetype> m_byID;
};

namespace RowStatus {

// A pair of Theme token names ("urgent", "urgentSoft", ...).
struct Tone
{
    QString fg;
    QString bg;

    friend bool operator==(const Tone &, const Tone &) = default;
};

// "email", "slack" and "basecamp" are themselves; any other channel is a text message.
enum class DraftChannel { text, email, slack, basecamp };
[[nodiscard]] DraftChannel draftChannel(const QString &channel);

// The job's wait steps still watching for a reply; none for a done job.
[[nodiscard]] QList<Step> watchingWaits(const Loop &loop, const StepsByLoop &steps);

// The status words: a watched wait's line, a ready draft, "No reply · N min", ... .
[[nodiscard]] QString text(const Loop &loop, const StepsByLoop &steps, const QDateTime &now, const QTimeZone &zone);
// The colour roles, decided apart from the words.
[[nodiscard]] Tone tone(const Loop &loop, const StepsByLoop &steps);

} // namespace RowStatus

} // namespace Corvick

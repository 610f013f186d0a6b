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

class Store;

// The store's steps indexed once by job and by identifier, so the row rules never scan every step
// per row. Holds its own (shared) copy of the list.
class StepsByLoop
{
public:
    StepsByLoop() = default;
    explicit StepsByLoop(QList<Step> steps);
    // The store's steps, looked up through the store's own index while the store holds this very
    // list (indexing 40,000 steps again took a Today refresh 11 ms); once the store's list has
    // changed, through an index of its own made at the first look-up. The store outlives this.
    explicit StepsByLoop(const Store &store);

    /// @brief The job's steps in store order.
    [[nodiscard]] QList<Step> of(const QString &loopID) const;
    /// @brief The first step with this identifier, or none.
    [[nodiscard]] const Step *find(const QString &stepID) const;
    [[nodiscard]] const QList<Step> &all() const { return m_steps; }

private:
    // Whether the store still holds this list (a change of it makes the store's list a copy).
    [[nodiscard]] bool borrows() const;
    void index() const;

    QList<Step> m_steps;
    const Store *m_store = nullptr;
    mutable bool m_indexed = false;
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

// E-mail, Slack and Basecamp are themselves; a text, or no channel, is a text message.
enum class DraftChannel { text, email, slack, basecamp };
[[nodiscard]] DraftChannel draftChannel(Channel channel);

// The job's wait steps still watching for a reply; none for a done job.
[[nodiscard]] QList<Step> watchingWaits(const Loop &loop, const StepsByLoop &steps);

// The status words: a watched wait's line, a ready draft, "No reply · N min", ... .
[[nodiscard]] QString text(const Loop &loop, const StepsByLoop &steps, const QDateTime &now, const QTimeZone &zone);
// The colour roles, decided apart from the words.
[[nodiscard]] Tone tone(const Loop &loop, const StepsByLoop &steps);

} // namespace RowStatus

} // namespace Corvick

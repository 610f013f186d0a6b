// What the steps say about each job for Today's digest (TodayBuilderDetail::StepFacts), kept job by
// job from one change of the folder to the next: a change to one job's steps reads that job's
// steps again, where gathering the facts walks every step of the folder (a fifth of a second's
// work on each change of a large folder, with the rest of the digest).
#pragma once

#include "CorvickCore/Presenters/TodayBuilderDetail.hpp"
#include "CorvickCore/Presenters/TodayView.hpp"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace Corvick {

class TodayStepFacts
{
public:
    // Each job's steps as positions in `steps`, in list order (the store's index by job).
    using StepsByJob = QHash<QString, QList<qsizetype>>;

    // Every job's facts afresh.
    void rebuild(const QList<Step> &steps, const StepsByJob &byJob);
    // One job's facts again, from its steps as they are now.
    void refresh(const QString &loopID, const QList<Step> &steps, const StepsByJob &byJob);

    // The facts, with the drafts that holding scheduled sends booked and those of `unsettled` send
    // attempts taken out: `positions` holds the position in `steps` of each step's identifier, every
    // identifier once. None when it does not (the facts are then gathered whole).
    [[nodiscard]] std::optional<TodayBuilderDetail::StepFacts> facts(const QList<Step> &steps,
                                                                     const QList<HeldSend> &heldSends,
                                                                     const QSet<QString> &unsettled,
                                                                     const QHash<QString, qsizetype> &positions) const;

    // The drafts ready to approve of the jobs `ids`, by channel (booked or not, as the ready tile's
    // line counts them): the line of a large folder without reading its steps again.
    [[nodiscard]] TodayView::ReadyByChannel readyByChannel(const QStringList &ids) const;

private:
    void drop(const QString &loopID);
    void add(const QString &loopID, const QList<Step> &steps, const QList<qsizetype> &positions);

    QHash<QString, QList<qsizetype>> m_watched;
    QSet<QString> m_asking;
    // The drafts ready to approve of each job that has some, booked or not: positions in the steps.
    QHash<QString, QList<qsizetype>> m_ready;
    QHash<QString, qint64> m_readyCount;
    QHash<QString, TodayView::ReadyByChannel> m_readyChannels;
};

} // namespace Corvick

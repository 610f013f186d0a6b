// Which open job a newly collected thread belongs to: one job, a short list to ask the owner
// about, or none.
#pragma once

#include "CorvickCore/Ledger/LoopLedger.hpp"

#include <QList>
#include <QString>
#include <QStringList>

namespace Corvick {

struct ThreadCtx;

namespace LoopMatcher {

struct Match
{
    enum class Kind { attach, ambiguous, none };
    Kind kind = Kind::none;
    // `attach`: the one job; `ambiguous`: the jobs in job-list order, never empty; `none`: empty.
    QStringList loopIDs;

    [[nodiscard]] static Match attach(QString loopID) { return {Kind::attach, {std::move(loopID)}}; }
    [[nodiscard]] static Match ambiguous(QStringList loopIDs) { return {Kind::ambiguous, std::move(loopIDs)}; }
    [[nodiscard]] static Match none() { return {}; }
    friend bool operator==(const Match &, const Match &) = default;
};

[[nodiscard]] Match match(const ThreadCtx &thread, const QList<Loop> &loops, const QList<Conversation> &conversations,
                          const MessageLookup &lookup, const QList<Endpoint> &endpoints, const ProjectIndex &projects);
[[nodiscard]] Match match(const ThreadCtx &thread, const QList<Loop> &loops, const QList<Conversation> &conversations,
                          const QList<LedgerMessage> &messages, const QList<Endpoint> &endpoints,
                          const ProjectIndex &projects);

} // namespace LoopMatcher
} // namespace Corvick

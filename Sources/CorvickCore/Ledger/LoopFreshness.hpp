// A job's freshness read in place from the store's conversation list, for callers that ask it of
// many jobs in a row (each check would otherwise copy the job's conversations).
#pragma once

#include "CorvickCore/Ledger/LoopLedger.hpp"

namespace Corvick::LoopLedger {

// The same answer as `isFresh(loop, conversations(loop, conversations, endpoints, projects, &index))`.
// `index` must be built from `conversations`.
[[nodiscard]] bool isFreshAmong(const Loop &loop, const QList<Conversation> &conversations,
                                const QList<Endpoint> &endpoints, const ProjectIndex &projects,
                                const ConversationIndex &index);

// Each conversation's latest time as freshness weighs it (a missing time counts as the distant
// past), by position in the list and by identifier (the latest of its records). Derived from one
// conversation list and valid while that list is unchanged.
struct ConversationTimes
{
    QList<QDateTime> latest;
    QHash<QString, QDateTime> latestByID;

    [[nodiscard]] static ConversationTimes of(const QList<Conversation> &conversations);
};

// The same answers as `isFreshAmong` for many jobs in a row, from the conversations' times worked
// out once. `times` and `index` must be built from the same conversation list; nothing it refers to
// may change while it is in use.
class FreshnessCheck
{
public:
    FreshnessCheck(const ConversationTimes &times, const QList<Endpoint> &endpoints, const ProjectIndex &projects,
                   const ConversationIndex &index);
    [[nodiscard]] bool isFresh(const Loop &loop) const;
    // Whether the answer for `loop` also reads the endpoints and the project index (the job has an
    // active party). Without one it depends only on the job and the conversations' times.
    [[nodiscard]] static bool readsParties(const Loop &loop);

private:
    const ConversationTimes &m_times;
    const QList<Endpoint> &m_endpoints;
    const ProjectIndex &m_projects;
    const ConversationIndex &m_index;
};

} // namespace Corvick::LoopLedger

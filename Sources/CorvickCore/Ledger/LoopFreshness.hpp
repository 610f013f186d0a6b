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

// The same answers for many jobs in a row against one state of the store's lists, which must not
// change while it is in use: each conversation's latest time is worked out once, not per job.
class FreshnessCheck
{
public:
    // `index` must be built from `conversations`.
    FreshnessCheck(const QList<Conversation> &conversations, const QList<Endpoint> &endpoints,
                   const ProjectIndex &projects, const ConversationIndex &index);
    [[nodiscard]] bool isFresh(const Loop &loop) const;

private:
    const QList<Endpoint> &m_endpoints;
    const ProjectIndex &m_projects;
    const ConversationIndex &m_index;
    // By position in the conversation list, and by identifier (the latest of its records).
    QList<QDateTime> m_latest;
    QHash<QString, QDateTime> m_latestByID;
};

} // namespace Corvick::LoopLedger

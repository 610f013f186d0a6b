// The frame of one agent run on one job: its task, the addresses its drafts may go to, and the
// context text that narrows it to the job's own project, place and people.
#pragma once

#include "CorvickCore/Domain/Context.hpp"
#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/People.hpp"

#include <QList>
#include <QString>
#include <QStringList>

namespace Corvick {

struct AgentBrief
{
    QString task;
    QString context;
    // Sorted by UTF-8 bytes, each once, none empty.
    QStringList allowedRecipients;

    // Reads only and never fails. `ledger` is the job's ledger in ledger order: a job with nothing
    // more to go on than a rule's words or its own title is given what its conversation needs next.
    [[nodiscard]] static AgentBrief make(const ContextFrame &frame, const Loop &loop, const ProjectIndex &projects,
                                         const QList<MemoryFact> &memory, const QList<LedgerMessage> &ledger);
};

} // namespace Corvick

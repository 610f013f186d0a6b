// What a save of the store writes, worked out on the main thread before its transaction, and what
// the transaction leaves for the bookkeeping after it (StoreSave.cpp); beside it, what the last
// committed saves left, so a save skips what it would only find already there.
#pragma once

#include "CorvickCore/Domain/ConnectorState.hpp"
#include "CorvickCore/Domain/Context.hpp"
#include "CorvickCore/Ledger/MessageIndex.hpp"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <utility>

namespace Corvick {

struct SavePlan
{
    // Only the sources' health changed: the commit need not wait for the disk (see `writeSave`).
    bool healthOnly = false;
    // The time of steps without a creation time.
    QDateTime now;
    // The positions of the jobs, steps and send attempts changed one by one, in list order
    // (looked up here: the identifier indexes are built on first use, on the main thread).
    QList<qsizetype> loopRows;
    QList<qsizetype> stepRows;
    QList<qsizetype> attemptRows;
    // The key-value rows, the ledger's changes and the plain fields' records as they stood:
    // these may change while the transaction runs.
    QList<std::pair<QString, QString>> settings;
    MessageIndex::Changes messages;
    // Why the key-value rows could not be made, failing the save.
    std::exception_ptr unwritable;
    QList<MemoryFact> memory;
    QList<ContextQuestion> questions;
    QMap<QString, ContextFrame> frames;
    QMap<QString, ConnectorState> connectorStates;
    // Whether the plain fields' tables are compared with their records and written where
    // they differ; a field untouched since the last committed save holds them already.
    bool writeMemory = true;
    bool writeQuestions = true;
    bool writeFrames = true;
    bool writeConnectorStates = true;
    // About how many rows the save writes.
    qsizetype rows = 0;
    // Lines for the log, written by the main thread once the transaction ended.
    QStringList notes;
    bool committed = false;
};

// What the last committed saves left in the key-value rows and the plain fields' tables. The
// plain fields are handed out by reference: a copy kept here makes any edit through one detach it,
// so a field still sharing its data with the copy is certainly unchanged. Main thread only; empty
// until a save commits.
struct CommittedRows
{
    QHash<QString, QString> settings;
    std::optional<QList<MemoryFact>> memory;
    std::optional<QList<ContextQuestion>> questions;
    std::optional<QMap<QString, ContextFrame>> frames;
    std::optional<QMap<QString, ConnectorState>> connectorStates;

    // Leaves out of `plan` the rows these hold already.
    void skipIn(SavePlan &plan) const;
    // `plan` committed.
    void note(const SavePlan &plan);
};

} // namespace Corvick

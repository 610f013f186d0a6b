// The store's faces of the job ledger: a job's ledger, read whole or in place, its conversation
// view and its freshness (StoreLedger.cpp).
#pragma once

#include "CorvickCore/Store/Store.hpp"

#include <QList>

namespace Corvick::StoreLedger {

// The message index as the ledger's lookup; valid while the store lives.
[[nodiscard]] MessageLookup messageLookup(Store &store);
[[nodiscard]] QList<LedgerMessage> ledger(Store &store, const Loop &loop);
// The job's ledger read in place (LoopLedger::visit).
void visitLedger(Store &store, const Loop &loop, const LoopLedger::Visitor &each);
[[nodiscard]] QList<LedgerMessage> conversationMessages(Store &store, const Loop &loop);
[[nodiscard]] bool isFresh(const Store &store, const Loop &loop);

} // namespace Corvick::StoreLedger

// The approval checks of one step: the approved revision, the conversations it was drafted
// against, its addressing and its dependencies. Shared by the send path and scheduling.
#pragma once

#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Domain/ThreadCtx.hpp"
#include "CorvickCore/Ledger/LoopLedger.hpp"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

namespace Corvick {

// The channel a step answering a conversation of this source sends on, as the source's row says.
[[nodiscard]] Channel stepChannel(Source source);

namespace ApprovalGate {

// The display name of the other party of a conversation ("Someone" when none is known); asked only
// when a sentence needs it.
using PartyName = std::function<QString(const QString &conversationID)>;

// Throws CorvickError with the first problem found. The approval's payload hash is not used.
// `index`, when given, must be built from `conversations`.
void validate(const Approval &approval, const Step &step, const QList<Conversation> &conversations,
              const QList<Step> &steps, const QList<Endpoint> &endpoints, const PartyName &partyName,
              const LoopLedger::ConversationIndex *index = nullptr);
void validate(const Approval &approval, const Step &step, const QList<Conversation> &conversations,
              const QList<Step> &steps, const QList<Endpoint> &endpoints, const QMap<QString, QString> &partyNames);

} // namespace ApprovalGate
} // namespace Corvick

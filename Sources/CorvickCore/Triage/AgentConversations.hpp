// What a job may touch and when it is looked at again: the conversations an agent working on a job
// may read and write to, and the times of a reviewed conversation's jobs that have passed.
#pragma once

#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Domain/Loop.hpp"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

namespace Corvick {

class Store;

// A job with active parties gets its ledger's conversations. Without parties: the job's own
// conversations, and those of its person that its project makes safe — shared with another job
// of the project, or reached at an address of the person no other project's people share.
// In the store's order. Changes nothing.
[[nodiscard]] QList<Conversation> agentConversations(const Store &store, const Loop &loop);

// For each job not done that lists the conversation: a due time or snooze that has come is
// cleared; a next check that has come moves three weekdays on for a job waiting on the other side
// (in the owner's `zone`) and is cleared for any other. Changes memory only; never saves.
void finishTimedReview(Store &store, const QString &conversationID, const QDateTime &now,
                       const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace Corvick

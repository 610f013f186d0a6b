// The store's side of the owner's actions on a job, shared by every implementation of the job
// actions (the engine's and the job page's): seen, done, snoozed, a proposal rejected, and which
// links a job may open.
#pragma once

#include "CorvickCore/Platform/Notifier.hpp"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace Corvick {

class Store;

namespace JobStoreActions {

// Records the job's conversations as seen: the largest activity version among them, or 0.
void markSeen(Store &store, qsizetype index);

// The owner looked at Today: now is his last look, saved with everything else (a read-only store
// keeps it in memory and writes nothing).
void markTodaySeen(Store &store);

// Closes an open job with a reason, ends its waits and removes its delivered notification.
// Does not save.
void resolve(Store &store, Notifier *notifier, const QString &loopID, const QString &reason, const QDateTime &now);

// Hides the job for an hour and removes its delivered notification. Does not save.
void snooze(Store &store, Notifier *notifier, qsizetype index, const QDateTime &now);

// Whether the step has a send of unknown outcome nobody reconciled yet.
[[nodiscard]] bool hasUnknownOutcome(const Store &store, const QString &stepID);

// Rejects the job's suggested reply ("reply") or one of its own steps, counting a step's
// rejection on the routine trust ladder. Saves when the job exists.
void reject(Store &store, const QString &loopID, const QString &proposalID, const QDateTime &now);

// The owner approving a draft he sees addressed to someone who wrote in on the job's own
// conversation confirms that person as the job's party: the card named them, and the approval is
// his word on them. Nobody else is confirmed. Saves when a party was confirmed.
void confirmApprovedRecipient(Store &store, const QString &stepID);

// The link of a job that may be opened: https, mailto, the program's own scheme and the
// messaging schemes the readers build (Messages, texts, Slack's "slack://channel?…"). Nothing
// for anything else (a "file:" link from an invitation, a text that is not a URL,
// "app:calendar" and "app:mail", which have no application here).
[[nodiscard]] std::optional<QUrl> openableLink(const QString &text);

} // namespace JobStoreActions

} // namespace Corvick

// The owner's actions on a job from a notification, the main window, the job page or an approval
// card. What needs the engine (its agent runs, re-evaluation, the gateway with the application's
// senders) is the interface the job page takes, which the application implements over the engine;
// what touches only the store (seen, done, snoozed, a proposal rejected, which links may be opened)
// is shared by every implementation.
#pragma once

#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Platform/Notifier.hpp"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>

namespace Corvick {

class Store;

class JobActions : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The store the job page reads and edits; it outlives the actions.
    [[nodiscard]] virtual Store &store() const = 0;
    // The engine's guard before it acts (setup complete, when it requires setup).
    [[nodiscard]] virtual bool canRun() const = 0;
    // A notification action word ("OPEN", "DONE", "SNOOZE", "CLAUDE", "CODEX") for one job.
    virtual void handle(const QString &loopID, const QString &action) = 0;
    // Starts an agent run on the job ("claude" or "codex"); returns at once.
    virtual void runAgent(const QString &loopID, const QString &runner) = 0;
    // Asks for the job to be evaluated again (`force`: even when nothing new arrived).
    virtual void queueReevaluation(const QString &loopID, bool force) = 0;
    // Rejects the job's suggested reply ("reply") or one of its steps; saves.
    virtual void reject(const QString &loopID, const QString &proposalID) = 0;
    // Whether the step has a send of unknown outcome nobody reconciled yet.
    [[nodiscard]] virtual bool hasUnknownOutcome(const QString &stepID) const = 0;
    // Re-arms the timer of the next scheduled release after a schedule changed.
    virtual void armScheduledRelease() = 0;
    // Sends the approved draft through the gateway and the application's senders, with the body
    // as shown and, for e-mail, the recipient as edited. Throws as the gateway does.
    virtual QCoro::Task<void> send(QString loopID, QString stepID, Approval approval, QString body,
                                   std::optional<QString> editedTo) = 0;
    // Whether the senders can open a draft in a mail program on this computer.
    [[nodiscard]] virtual bool opensMailDrafts() const = 0;
    // Copies the text and opens the conversation (Slack, Basecamp); throws when the draft changed.
    virtual QCoro::Task<void> copyAndOpen(QString stepID, QString text, Approval approval) = 0;
    // Opens the draft in the mail application; throws when the draft changed.
    virtual QCoro::Task<void> openMailDraft(QString stepID, QString text, QString to, Approval approval) = 0;
    // Asks the senders again about a send of unknown outcome.
    virtual QCoro::Task<void> reconcile(QString stepID) = 0;
    // The owner's own answer about a send of unknown outcome. Throws as the gateway does.
    virtual void markReconciled(const QString &stepID, bool sent) = 0;

    // Records the job's conversations as seen: the largest activity version among them, or 0.
    static void markSeen(Store &store, qsizetype index);

    // Closes an open job with a reason, ends its waits and removes its delivered notification.
    // Does not save.
    static void resolve(Store &store, Notifier *notifier, const QString &loopID, const QString &reason,
                        const QDateTime &now);

    // Hides the job for an hour and removes its delivered notification. Does not save.
    static void snooze(Store &store, Notifier *notifier, qsizetype index, const QDateTime &now);

    // Whether the step has a send of unknown outcome nobody reconciled yet.
    [[nodiscard]] static bool hasUnknownOutcome(const Store &store, const QString &stepID);

    // Rejects the job's suggested reply ("reply") or one of its own steps, counting a step's
    // rejection on the routine trust ladder. Saves when the job exists.
    static void reject(Store &store, const QString &loopID, const QString &proposalID, const QDateTime &now);

    // The link of a job that may be opened: https, mailto, the program's own scheme and the
    // messaging schemes the readers build (Messages, texts, Slack's "slack://channel?…"). Nothing
    // for anything else (a "file:" link from an invitation, a text that is not a URL,
    // "app:calendar" and "app:mail", which have no application here).
    [[nodiscard]] static std::optional<QUrl> openableLink(const QString &text);
};

} // namespace Corvick

// The owner's actions on a job from the job page, an approval card or a rule proposal: what needs
// the engine (its agent runs, re-evaluation, the gateway with the application's senders), which
// the application implements over it. What touches only the store (seen, done, snoozed, a proposal
// rejected, which links may be opened) is Alerts/JobStoreActions, shared by every implementation.
#pragma once

#include "CorvickCore/Domain/SendRecords.hpp"

#include <QObject>
#include <QString>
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
};

} // namespace Corvick

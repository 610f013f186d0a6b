// The owner's actions on a job from the job page, an approval card or a rule proposal: what needs
// the engine (its agent runs, re-evaluation, the gateway with the application's senders and its
// scheduled sends), which the application implements over it, and the owner's word on the job's
// parties, his guidance, his answers and a proposed rule. What touches only the store (seen, done,
// snoozed, a proposal rejected, which links may be opened) is Alerts/JobStoreActions, shared by
// every implementation.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/MemoryScope.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Store/StoreParties.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimeZone>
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
    // The step's scheduled send that is holding or waiting for the owner.
    [[nodiscard]] virtual std::optional<HeldSend> activeSchedule(const QString &stepID) const = 0;
    // The time the agent proposed for the step, while it is ahead and the step was never scheduled.
    [[nodiscard]] virtual std::optional<QDateTime> proposedScheduleTime(const Step &step,
                                                                        const QDateTime &now) const = 0;
    // Approves the step now to send at `at`, or moves a holding scheduled send to `at`; either
    // re-arms the release timer. Throw as the gateway's scheduled sends do.
    virtual void scheduleSend(const QString &stepID, const Approval &approval, const QDateTime &at,
                              const QDateTime &now) = 0;
    virtual void rescheduleSend(const QString &heldSendID, const QDateTime &at, const QDateTime &now) = 0;
    // Cancels a scheduled send and drops its approval. Throws when the save fails.
    virtual void cancelScheduledSend(const QString &heldSendID) = 0;
    // Lets the context memory learn from the draft as approved; cancels the step's schedule when
    // it changed. Never fails.
    virtual void noteDraftEdit(const QString &stepID, const QString &newTo, const QString &newBody) = 0;
    // Stores the owner's edit of a draft as a new revision that needs approving again. Throws as
    // the gateway's scheduled sends do.
    virtual void saveDraftEdit(const QString &stepID, const QString &body, const QString &recipient) = 0;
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
    // The owner's word on the job's parties (StoreParties): one confirmed, removed or given a role,
    // those taking part in a conversation he chose confirmed, or a recipient he named (why not,
    // when not taken). Each saves.
    virtual void confirmParty(const QString &loopID, const QString &partyID) = 0;
    virtual void removeParty(const QString &loopID, const QString &partyID) = 0;
    virtual void setPartyRole(const QString &loopID, const QString &partyID, Relationship::Role role) = 0;
    virtual void confirmPartiesIn(const QString &loopID, const QString &conversationID) = 0;
    [[nodiscard]] virtual std::optional<StoreParties::RecipientRefusal> nameRecipient(const QString &loopID,
                                                                                      const QString &address) = 0;
    // The owner approved the step's draft as addressed: someone who wrote in on the job's own
    // conversation and is its recipient is confirmed as the job's party
    // (JobStoreActions::confirmApprovedRecipient); saves when one was.
    virtual void confirmApprovedRecipient(const QString &stepID) = 0;
    // The owner's own word on the job (Evidence/Guidance's `guide`, at the store's clock, waits timed
    // in `zone`): kept on it and acted on. Saves.
    virtual void guide(const QString &loopID, const std::optional<QString> &stepID, GuideKind kind, const QString &text,
                       bool replan, const QTimeZone &zone) = 0;
    // The owner's answer to the job's question step: the question leaves the screens, answered (the
    // run it starts takes its place), and his words, when any, are kept on the job as guidance.
    // Saves.
    virtual void answerQuestion(const QString &loopID, const QString &stepID, const QString &words,
                                const QTimeZone &zone) = 0;
    // The owner's answer to a context question step (ContextQuestions::answer): for the asking job
    // alone, or in one of its scopes. Throws as `answer` does.
    virtual void answerContextQuestion(const QString &questionStepID, const QByteArray &value,
                                       const std::optional<MemoryScope> &scope) = 0;
    // The owner's answer to an attachment question: the thread goes to the job he chose
    // (StoreAttach::answerAttachment). Throws CorvickError for a job not offered.
    virtual void answerAttachment(const QString &stepID, const std::optional<QString> &loopID) = 0;
    // The owner's word on a proposed rule (Corrections): learned in a scope (throws as approveRule
    // does), kept for its own job alone, or dismissed. Each saves.
    virtual void approveRule(const QString &ruleID, const std::optional<MemoryScope> &scope) = 0;
    virtual void keepRuleForJob(const QString &ruleID) = 0;
    virtual void dismissRule(const QString &ruleID) = 0;
};

} // namespace Corvick

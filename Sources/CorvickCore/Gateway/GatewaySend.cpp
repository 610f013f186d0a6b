// The send path: edit, check, check again, claim and record with the audit's allow row in one
// save, hand the sender a one-shot token, then record the outcome and finish the claim in the
// same save.
#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/Gateway/ScheduledSends.hpp"
#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreLog.hpp"
#include "CorvickCore/Store/StoreViews.hpp"
#include "PolicyKit/Vocabulary.hpp"

#include <QPointer>

#include <functional>

namespace Corvick {

namespace {

const QString kNotRecorded = QStringLiteral("Couldn't record the send, so nothing was sent.");
const QString kReceiptUnsaved =
    QStringLiteral("Send finished but its receipt could not be saved. Check the conversation.");
const QString kInvalidReceipt = QStringLiteral("Sender returned an invalid gateway receipt.");
const QString kNotConfirmed = QStringLiteral("Send not confirmed. Check the conversation before trying again.");

} // namespace

// Types the send coroutine keeps in its frame: named, so the frame's fields have linkage.
namespace GatewaySendFile {

// Takes the step out of `inFlight` on every way out once its claim has succeeded.
struct InFlightGuard
{
    QPointer<Gateway> gateway;
    QSet<QString> *inFlight = nullptr;
    QString stepID;
    bool armed = false;

    InFlightGuard() = default;
    InFlightGuard(const InFlightGuard &) = delete;
    InFlightGuard &operator=(const InFlightGuard &) = delete;
    ~InFlightGuard()
    {
        if (armed && gateway)
            inFlight->remove(stepID);
    }
};

} // namespace GatewaySendFile

struct Gateway::Prepared
{
    SendRequest request;
    // The request's payload hash; the provenance the second check adds leaves it as it is.
    QString hash;
    QString key;
    SendAttempt pending;
    std::optional<Approval> approval;
    bool edited = false;
    // The "pending" or "failed" the claim took the step from.
    StepStatus previousStatus = StepStatus::pending;
};

Gateway::Prepared Gateway::prepare(SendAction sendAction, const SendOrder &order)
{
    Store &store = m_store;
    const QString action = toWord(sendAction);
    const QString &stepID = order.stepID;
    const std::optional<QString> &mailReplyID = order.mailReplyID;
    const std::optional<QString> &editedBody = order.editedBody;
    const std::optional<QString> &editedTo = order.editedTo;
    std::optional<Approval> approval = order.approval;
    if (m_inFlight.contains(stepID))
        throw CorvickError(QStringLiteral("Already sending this one."));
    auto index = store.approvalIndex(stepID);
    if (!index)
        throw CorvickError(QStringLiteral("Draft not found."));
    if (order.expectedLoopID && store.steps().at(*index).loopID != order.expectedLoopID)
        throw CorvickError(QStringLiteral("Review this draft again."));

    Prepared prepared;
    {
        const Step &step = store.steps().at(*index);
        prepared.edited = (editedBody && *editedBody != step.body) || (editedTo && *editedTo != step.to);
    }
    if (prepared.edited) {
        if (const auto schedule = ScheduledSends::activeSchedule(store, stepID))
            ScheduledSends::cancelScheduledSend(store, schedule->id);
        index = store.approvalIndex(stepID);
        if (!index)
            throw CorvickError(QStringLiteral("Draft not found."));
        // The approval must still fit the text that was approved before this edit.
        check(SendRequest{store.steps().at(*index), action, mailReplyID, std::nullopt}, approval, store.clock().now(),
              false, std::nullopt, false);
        store.editStep(*index, [&](Step &step) {
            step.revision += 1;
            if (editedBody)
                step.body = *editedBody;
            if (editedTo) {
                step.to = *editedTo;
                step.destinations = {*editedTo};
            }
        });
        if (approval) {
            const Step &step = store.steps().at(*index);
            approval = StoreViews::approval(step);
            approval->payloadHash = SendRequest{step, action, mailReplyID, std::nullopt}.hash();
        }
    }
    prepared.approval = approval;

    SendRequest request{store.steps().at(*index), action, mailReplyID, std::nullopt};
    const CheckResult first = check(request, approval, store.clock().now(), false, std::nullopt, false);
    request.sourceProvenance = first.provenances;
    prepared.hash = first.hash;
    prepared.key = claimKey(request.step);
    m_inFlight.insert(stepID);
    prepared.request = request;
    return prepared;
}

void Gateway::auditDenial(const QString &stepID, const QString &action, const std::optional<QString> &mailReplyID,
                          const std::exception &error)
{
    std::optional<SendRequest> request;
    if (const auto index = m_store.approvalIndex(stepID))
        request = SendRequest{m_store.steps().at(*index), action, mailReplyID, std::nullopt};
    m_store.audit(stepID, QStringLiteral("deny"), {Gateway::describe(error)}, request);
}

QCoro::Task<void> Gateway::execute(SendAction action, SendOrder order)
{
    const QString &stepID = order.stepID;
    const QPointer<Gateway> self(this);
    GatewaySendFile::InFlightGuard guard;
    guard.gateway = self;
    guard.inFlight = &m_inFlight;
    guard.stepID = stepID;
    Prepared prepared;
    std::shared_ptr<GatewayToken> token;
    try {
        prepared = prepare(action, order);
        guard.armed = true;
        Store &store = m_store;
        // A std::function, not the lambda's own type, which has no linkage: the frame holds it.
        const std::function<void()> restore = [&] {
            if (const auto at = store.approvalIndex(stepID))
                store.editStep(*at, [&](Step &step) { StepLifecycle::unclaim(step, prepared.previousStatus); });
            QList<SendAttempt> attempts = store.sendAttempts();
            attempts.removeIf([&](const SendAttempt &attempt) { return attempt.id == prepared.pending.id; });
            store.setSendAttempts(attempts);
        };

        store.editStep(*store.approvalIndex(stepID), [&](Step &step) {
            prepared.previousStatus = StepLifecycle::status(step);
            StepLifecycle::claim(step);
        });
        const Step &snapshot = prepared.request.step;
        prepared.pending = SendAttempt::make(snapshot.id, snapshot.revision, std::nullopt, SendOutcome::unknown);
        prepared.pending.at = store.clock().now();
        prepared.pending.request = prepared.request;
        if (action == SendAction::send)
            store.appendSendAttempt(prepared.pending);
        // The second check reads the step and its pending attempt as they stand in memory; the
        // claim, the record and the audit's allow row are then written in one transaction, so the
        // sender hears of the send only once all three are on disk, and a claim refused or a
        // record that cannot be written leaves nothing behind.
        bool recorded = false;
        try {
            // The check asserts first that the stored step still carries the request's payload.
            const CheckResult second =
                check(prepared.request, prepared.approval, store.clock().now(), true, prepared.pending.id, false);
            prepared.request.sourceProvenance = second.provenances;
            recorded = store.saveClaiming(
                {prepared.key, prepared.hash, toWord(action)},
                Store::AuditRow{stepID, QStringLiteral("allow"), second.reasons, prepared.request, prepared.hash});
        } catch (const std::exception &) {
            restore();
            throw;
        }
        if (!recorded) {
            restore();
            throw CorvickError(kNotRecorded);
        }
        token = std::make_shared<GatewayToken>(prepared.key, prepared.hash);
    } catch (const std::exception &error) {
        auditDenial(stepID, toWord(action), order.mailReplyID, error);
        throw;
    }

    std::optional<SendAttempt> receipt;
    std::exception_ptr failure;
    try {
        receipt = co_await order.sender->send(prepared.request, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // A receipt counts only when the sender redeemed the token before its outward effect.
    const bool redeemed = token->used();
    token->markUsed();
    if (!self) {
        // Nothing is left to record the outcome in; the claim stays "claimed" until the next start
        // turns it "unknown", so the message can never go twice.
        qWarning(gatewayLog) << "gateway gone while a send was at the sender";
        throw CorvickError(kReceiptUnsaved);
    }
    if (receipt && !redeemed) {
        receipt.reset();
        failure = std::make_exception_ptr(CorvickError(kInvalidReceipt));
    }
    finish(prepared, action, std::move(receipt), failure);
}

void Gateway::finish(const Prepared &prepared, SendAction action, std::optional<SendAttempt> receipt,
                     std::exception_ptr failure)
{
    Store &store = m_store;
    const Step &sent = prepared.request.step;
    const bool isDraft = action == SendAction::draft;
    if (receipt && !failure) {
        if (receipt->stepID != sent.id || receipt->revision != sent.revision)
            failure = std::make_exception_ptr(CorvickError(kInvalidReceipt));
    }
    SendAttempt attempt;
    if (receipt && !failure) {
        attempt = *receipt;
    } else {
        SendOutcome outcome = SendOutcome::unknown;
        QString description;
        try {
            std::rethrow_exception(failure);
        } catch (const SendFailure &sendFailure) {
            outcome = sendFailure.outcome();
            description = sendFailure.description();
        } catch (const std::exception &error) {
            description = Gateway::describe(error);
        } catch (...) {
        }
        // A sender that gave no words leaves the owner the sentence that says what to do.
        if (Text::isBlank(description))
            description = kNotConfirmed;
        attempt = SendAttempt::make(sent.id, sent.revision, std::nullopt, isDraft ? SendOutcome::failed : outcome,
                                    description);
    }
    if (isDraft && attempt.outcome == SendOutcome::unknown)
        attempt.outcome = SendOutcome::failed;
    // The final attempt takes the pending one's place under its identifier, so the save overwrites
    // the pending row instead of leaving an unresolved attempt behind for the next start.
    attempt.id = prepared.pending.id;
    attempt.at = prepared.pending.at;
    attempt.request = prepared.request;
    const bool accepted = attempt.outcome == SendOutcome::accepted;

    if (const auto position = store.sendAttemptsPosition(prepared.pending.id))
        store.editSendAttempt(*position, [&](SendAttempt &existing) { existing = attempt; });
    else if (!isDraft)
        store.appendSendAttempt(attempt);
    const QDateTime now = store.clock().now();
    if (const auto index = store.approvalIndex(sent.id)) {
        store.editStep(*index, [&](Step &step) {
            StepLifecycle::settle(step,
                                  accepted ? (isDraft ? StepStatus::opened : StepStatus::sent) : StepStatus::failed);
            step.error = attempt.error;
            step.decidedAt = now;
        });
    }
    if (accepted && !isDraft) {
        if (const auto loopIndex = sent.loopID ? store.index(*sent.loopID) : std::nullopt) {
            store.editLoop(*loopIndex, [&](Loop &loop) {
                loop.sentAt = now;
                LoopLifecycle::transition(loop, LoopState::waitingOnThem, now);
            });
        }
        if (insertWait)
            insertWait(sent.id, now);
        if (prepared.approval)
            recordUserApproval(sent, prepared.edited);
    }

    const QString state = toWord(attempt.outcome);
    // The outcome row is written in the save's own transaction.
    const Store::AuditRow outcome{sent.id, QStringLiteral("outcome"), {state}, prepared.request, prepared.hash};
    if (!store.save(Store::ClaimUpdate{prepared.key, state}, outcome)) {
        // The message may have left: its outcome row is written on its own so the trail never
        // misses it, and the next start turns the still "claimed" claim to "unknown".
        store.audit(outcome.stepID, outcome.decision, outcome.reasons, outcome.request, outcome.requestHash);
        throw CorvickError(kReceiptUnsaved);
    }
    if (!accepted && !isDraft && attempt.outcome == SendOutcome::failed && notSent)
        notSent(sent, attempt.error.value_or(kNotConfirmed));
    if (!accepted)
        throw CorvickError(attempt.error.value_or(kNotConfirmed));
}

QString Gateway::describe(const std::exception &error)
{
    // A policy failure's message is its code.
    if (const auto *own = dynamic_cast<const Error *>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}

} // namespace Corvick

#include "CorvickCore/Gateway/ReleaseDue.hpp"

#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/Ledger/LoopLedger.hpp"
#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreParties.hpp"

#include <QPointer>

namespace Corvick::ReleaseDue {

// Lowers the pass's flag on every way out, unless the store went away meanwhile. Named, not in the
// anonymous namespace: the releasing coroutine's frame holds it.
struct ReleasingGuard
{
    QPointer<Store> store;
    ~ReleasingGuard()
    {
        if (store)
            store->releasingHeldSends() = false;
    }
};

namespace {

const QString kRoutineOrDraftChanged = QStringLiteral("Routine or draft changed. Review before sending.");
const QString kDraftChanged = QStringLiteral("This draft changed. Review it again.");
const QString kApprovalInvalid = QStringLiteral("Approval no longer valid. Review this draft again.");
const QString kReleaseUnsaved = QStringLiteral("Couldn't save send release");
// A scheduled send this long past its time asks the owner before it goes.
constexpr qint64 kLateSeconds = 900;

const Step *firstStep(const Store &store, const QString &stepID)
{
    const auto at = store.approvalIndex(stepID);
    return at ? &store.steps().at(*at) : nullptr;
}

const Loop *jobOf(const Store &store, const Step *step)
{
    if (!step || !step->loopID)
        return nullptr;
    const auto at = store.index(*step->loopID);
    return at ? &store.loops().at(*at) : nullptr;
}

std::optional<QString> currentHash(const Step &step)
{
    try {
        return SendRequest{step, QStringLiteral("send"), std::nullopt, std::nullopt}.hash();
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void moveJobToNeedsYou(Store &store, const Step *step)
{
    if (!step || !step->loopID)
        return;
    if (const auto at = store.index(*step->loopID)) {
        const QDateTime now = store.clock().now();
        store.editLoop(*at, [&](Loop &edited) { LoopLifecycle::transition(edited, LoopState::needsYou, now); });
    }
}

// A send with nothing left to send: its draft is gone, rejected, sent or replaced, or the owner
// closed its job. Undo holds whose draft is gone fail instead (their draft changed).
bool hasNothingToSend(const Store &store, const HeldSend &send, const Step *step)
{
    if (!step)
        return send.kind() == HeldSend::Kind::scheduled;
    static const QStringList finished{QStringLiteral("rejected"), QStringLiteral("sent"), QStringLiteral("superseded")};
    if (finished.contains(step->status))
        return true;
    const Loop *loop = jobOf(store, step);
    return loop && loop->state == LoopState::done;
}

// Why the undo hold may not go any more, or nothing. Throws the payload hash's own failure.
std::optional<QString> undoHoldProblem(const Store &store, const HeldSend &send, const Step *step)
{
    if (!step || step->revision != send.revision)
        return kRoutineOrDraftChanged;
    if (SendRequest{*step, QStringLiteral("send"), std::nullopt, std::nullopt}.hash() != send.payloadHash)
        return kRoutineOrDraftChanged;
    if (!send.routineID)
        return kRoutineOrDraftChanged;
    const auto &routines = store.routines();
    const auto routine = std::find_if(routines.cbegin(), routines.cend(), [&](const PolicyKit::Routine &r) {
        return r.id() == *send.routineID && r.status == PolicyKit::Routine::Status::Active;
    });
    if (routine == routines.cend() || send.routineVersion != routine->version)
        return kRoutineOrDraftChanged;
    return std::nullopt;
}

// Why the scheduled send must go back to the owner, or nothing; the later rules win.
std::optional<QString> scheduleReviewReason(const Store &store, const HeldSend &send, const Step *step,
                                            const QDateTime &now, const QTimeZone &zone)
{
    std::optional<QString> reason;
    if (!step || step->revision != send.revision || currentHash(*step) != send.payloadHash || !step->awaitsApproval()) {
        reason = kDraftChanged;
    } else if (!send.approval || send.approval->stepID != step->id || send.approval->revision != step->revision ||
               send.approval->payloadHash != send.payloadHash ||
               send.approval->conversationVersion != step->conversationVersion) {
        reason = kApprovalInvalid;
    }
    if (const Loop *loop = jobOf(store, step)) {
        const QDateTime never = Fmt::distantPast();
        const QList<Conversation> conversations = LoopLedger::conversations(
            *loop, store.conversations(), store.endpoints(), store.projects(), &store.conversationIndex());
        for (const Conversation &conversation : conversations) {
            const QDateTime activity = conversation.lastActivityAt.value_or(never);
            if (!(activity > send.heldSince))
                continue;
            if (conversation.lastOutboundAt.value_or(never) < activity)
                reason = StoreParties::partyNames(store).value(conversation.id, QStringLiteral("Someone")) +
                         QStringLiteral(" replied after you scheduled this");
            else
                reason = QStringLiteral("The conversation changed after you scheduled this. Review it again.");
            break;
        }
    }
    if (!reason && send.releaseAt.secsTo(now) > kLateSeconds)
        reason = QStringLiteral("Was due ") + Fmt::time(send.releaseAt, zone) + QStringLiteral(". Send now?");
    return reason;
}

// The failure path: a scheduled send whose draft still awaits the owner goes back to them, every
// other send ends failed; a scheduled send's job asks for the owner either way.
void failRelease(Store &store, qsizetype position, const QString &error)
{
    const HeldSend send = store.heldSends().at(position);
    const Step *step = firstStep(store, send.stepID);
    const bool scheduled = send.kind() == HeldSend::Kind::scheduled;
    const bool backToOwner =
        scheduled && step && step->awaitsApproval() && StepLifecycle::status(*step) != StepStatus::failed;
    store.editHeldSend(position, [&](HeldSend &edited) {
        edited.state = backToOwner ? HeldSend::State::needsYou : HeldSend::State::failed;
        edited.error = error;
    });
    if (scheduled)
        moveJobToNeedsYou(store, step);
    store.save();
}

enum class Next { skip, release };

// Everything before the gateway for one due send: re-checks it and, when it may go, records it as
// releasing.
Next prepare(Store &store, qsizetype position, const QDateTime &now, const QTimeZone &zone)
{
    const HeldSend send = store.heldSends().at(position);
    const Step *step = firstStep(store, send.stepID);
    if (hasNothingToSend(store, send, step)) {
        store.editHeldSend(position, [&](HeldSend &edited) {
            edited.state = HeldSend::State::cancelled;
            edited.approval.reset();
        });
        store.save();
        return Next::skip;
    }
    if (send.kind() == HeldSend::Kind::undoHold) {
        std::optional<QString> problem;
        try {
            problem = undoHoldProblem(store, send, step);
        } catch (const std::exception &error) {
            problem = Gateway::describe(error);
        }
        if (problem) {
            failRelease(store, position, *problem);
            return Next::skip;
        }
    } else if (const auto reason = scheduleReviewReason(store, send, step, now, zone)) {
        store.editHeldSend(position, [&](HeldSend &edited) {
            edited.state = HeldSend::State::needsYou;
            edited.error = *reason;
        });
        moveJobToNeedsYou(store, step);
        store.save();
        return Next::skip;
    }
    store.editHeldSend(position, [&](HeldSend &edited) { edited.state = HeldSend::State::releasing; });
    if (!store.save()) {
        failRelease(store, position, kReleaseUnsaved);
        return Next::skip;
    }
    return Next::release;
}

} // namespace

QCoro::Task<void> releaseDue(Gateway *gateway, QDateTime now, std::shared_ptr<OutboundSender> sender,
                             bool allowScheduled, QTimeZone zone)
{
    const QPointer<Gateway> self(gateway);
    const QPointer<Store> store(&gateway->store());
    if (!store->setupCompletedAt() || store->readOnly() || store->paused() || store->isDemoData() ||
        store->releasingHeldSends())
        co_return;
    store->releasingHeldSends() = true;
    const ReleasingGuard guard{store};

    QStringList due;
    for (const HeldSend &send : store->heldSends()) {
        if (send.state == HeldSend::State::holding && send.releaseAt <= now &&
            (send.kind() == HeldSend::Kind::undoHold || allowScheduled))
            due.append(send.id);
    }

    for (const QString &id : std::as_const(due)) {
        if (!self || !store)
            co_return;
        // Read again: an undo, a cancellation or an earlier send may have run during the last await.
        const std::optional<qsizetype> found = store->heldSendPosition(id);
        if (!found || store->heldSends().at(*found).state != HeldSend::State::holding)
            continue;
        // Held sends are only ever appended, so the position stays valid across the send.
        const qsizetype position = *found;
        if (prepare(*store, position, now, zone) != Next::release)
            continue;

        const HeldSend send = store->heldSends().at(position);
        std::optional<QString> failure;
        try {
            QCoro::Task<void> sending =
                self->execute(SendAction::send, {.stepID = send.stepID, .approval = send.approval, .sender = sender});
            co_await std::move(sending);
        } catch (const std::exception &error) {
            failure = Gateway::describe(error);
        }
        if (!self || !store)
            co_return;
        if (failure) {
            failRelease(*store, position, *failure);
            continue;
        }
        const QDateTime sentAt = store->clock().now();
        store->editHeldSend(position, [&](HeldSend &edited) {
            edited.state = HeldSend::State::sent;
            edited.sentAt = sentAt;
        });
        store->save();
    }
}

} // namespace Corvick::ReleaseDue

#include "CorvickCore/Gateway/BatchApproval.hpp"

#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreViews.hpp"

#include <QPointer>

#include <map>

namespace Corvick::BatchApproval {

namespace {

const QString kDraftChanged = QStringLiteral("This draft changed. Review it again.");

} // namespace

// A draft's binding taken before the batch's first send. Named, not in the anonymous namespace:
// the batch's coroutine frame holds a list of them.
struct Prepared
{
    QString stepID;
    std::optional<Approval> approval;
    std::optional<QString> error;
};

Shown Shown::of(const Step &step)
{
    return {step.id, step.revision, SendRequest{step, QStringLiteral("send"), std::nullopt, std::nullopt}.hash()};
}

QList<Shown> Shown::of(const QList<Step> &steps)
{
    QList<Shown> shown;
    for (const Step &step : steps)
        shown.append(of(step));
    return shown;
}

QList<BatchGroup> batchGroups(Gateway &gateway)
{
    const Store &store = gateway.store();
    // Keys compared as plain strings, the way the screens sort them.
    std::map<QString, QList<Step>> groups;
    for (const Step &step : store.steps()) {
        if (step.kind != StepKind::draft || !step.awaitsApproval())
            continue;
        try {
            if (!gateway.preview(step.id).batchable)
                continue;
        } catch (const std::exception &) {
            continue;
        }
        groups[gateway.policy(step).routine.id()].append(step);
    }
    QList<BatchGroup> result;
    for (auto &[id, steps] : groups)
        result.append(BatchGroup{id, std::move(steps)});
    return result;
}

QCoro::Task<QList<BatchResult>> approveBatch(Gateway *gateway, QList<Shown> shown,
                                             std::shared_ptr<OutboundSender> sender)
{
    const QPointer<Gateway> self(gateway);
    // Every binding is taken before the first send: a draft that changes during the batch keeps the
    // binding it was shown with, and the gateway refuses it.
    QList<Prepared> prepared;
    for (const Shown &entry : std::as_const(shown)) {
        const auto index = self->store().approvalIndex(entry.stepID);
        if (!index) {
            prepared.append({entry.stepID, std::nullopt, QStringLiteral("Draft unavailable")});
            continue;
        }
        const Step &step = self->store().steps().at(*index);
        Approval approval = StoreViews::approval(step);
        if (step.revision != entry.revision || approval.payloadHash != entry.payloadHash) {
            prepared.append({step.id, std::nullopt, kDraftChanged});
            continue;
        }
        prepared.append({step.id, approval, std::nullopt});
    }

    QList<BatchResult> results;
    for (const Prepared &entry : std::as_const(prepared)) {
        if (entry.error || !self) {
            results.append({entry.stepID, entry.error.value_or(QStringLiteral("Draft unavailable"))});
            continue;
        }
        try {
            if (!self->preview(entry.stepID).batchable) {
                results.append({entry.stepID, QStringLiteral("This draft needs individual review")});
                continue;
            }
        } catch (const std::exception &error) {
            results.append({entry.stepID, Gateway::describe(error)});
            continue;
        }
        std::optional<QString> failure;
        try {
            QCoro::Task<void> sending =
                self->execute(SendAction::send, {.stepID = entry.stepID, .approval = entry.approval, .sender = sender});
            co_await std::move(sending);
        } catch (const std::exception &error) {
            failure = Gateway::describe(error);
        }
        results.append({entry.stepID, failure});
    }
    co_return results;
}

} // namespace Corvick::BatchApproval

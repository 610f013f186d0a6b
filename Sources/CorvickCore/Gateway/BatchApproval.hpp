// Batch approval: drafts the policy rates batchable, grouped by the routine that governs them, and
// approved together. Each step still goes through the gateway with its own approval binding.
#pragma once

#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Gateway/OutboundSender.hpp"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace Corvick {

class Gateway;

namespace BatchApproval {

// What the owner was shown of one draft: the batch sends it only while the stored step still has
// this revision and payload.
struct Shown
{
    QString stepID;
    qint64 revision = 0;
    QString payloadHash;

    // The revision and "send" payload hash of the step as it is now.
    [[nodiscard]] static Shown of(const Step &step);
    // The same of each step, in order.
    [[nodiscard]] static QList<Shown> of(const QList<Step> &steps);
};

// The groups of pending or failed drafts the gateway's preview rates batchable, sorted by routine
// identifier. A draft whose preview fails is left out. Changes nothing.
[[nodiscard]] QList<BatchGroup> batchGroups(Gateway &gateway);

// Sends each shown draft in turn through the gateway, one result per entry in the given order; one
// failure never stops the batch. A draft changed since it was shown is not sent ("This draft
// changed. Review it again."), nor one no longer batchable ("This draft needs individual review").
QCoro::Task<QList<BatchResult>> approveBatch(Gateway *gateway, QList<Shown> shown,
                                             std::shared_ptr<OutboundSender> sender);

} // namespace BatchApproval
} // namespace Corvick

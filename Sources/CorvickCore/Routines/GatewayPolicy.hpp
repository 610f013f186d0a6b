// The policy context under which the gateway judges one step: the routine that governs it, its
// recipient's classes, the floors of the routine and of the job's request, whether the routine
// may still send, the provenance of a canned reply and the start of its undo hold.
#pragma once

#include "PolicyKit/Routine.hpp"
#include "PolicyKit/Vocabulary.hpp"

#include <QDateTime>
#include <QList>

#include <optional>
#include <set>

namespace Corvick {

class Store;
struct Step;

struct GatewayPolicy
{
    // "manual", version "0": drafts and sends to an unknown recipient, no rules, no floors.
    [[nodiscard]] static PolicyKit::Routine manualRoutine();

    PolicyKit::Routine routine = manualRoutine();
    QList<PolicyKit::RecipientClass> recipientClasses{PolicyKit::RecipientClass(QStringLiteral("unknown"))};
    std::optional<PolicyKit::PermissionLevel> grant = PolicyKit::PermissionLevel::Execute;
    std::optional<PolicyKit::PermissionLevel> scope;
    // The routine no longer allows sending.
    bool revoked = false;
    std::optional<QList<PolicyKit::ProvenanceEntry>> provenance;
    std::set<PolicyKit::HardFloor> floors;
    std::optional<PolicyKit::ActionKind> kind;
    std::optional<QDateTime> heldSince;
};

// Reads the store and changes nothing. A step that no active routine of its job governs gets the
// default, manual policy.
[[nodiscard]] GatewayPolicy gatewayPolicy(const Store &store, const Step &step);

} // namespace Corvick

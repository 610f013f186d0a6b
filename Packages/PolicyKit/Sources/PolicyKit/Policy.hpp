// The one judgement every outward action passes: allow, require approval or deny, with reasons.
#pragma once

#include "PolicyKit/ProposedAction.hpp"
#include "PolicyKit/TrustLadder.hpp"
#include "PolicyKit/Vocabulary.hpp"

namespace PolicyKit {

// Caps every write at approval level. Throws PolicyError taskScopeEscalates when the scope is
// above the grant; an absent grant resolves to none with the cap "missing_agent_grant".
[[nodiscard]] ResolvedPermission resolveEffectivePermission(std::optional<PermissionLevel> grant,
                                                            std::optional<PermissionLevel> scope, bool isExternalWrite,
                                                            bool isInternalWrite, bool isDerivedFromUntrusted);

namespace Policy {

// Changes neither argument. Throws PolicyError taskScopeEscalates, missingProvenance or
// trustHoldRequired. Hard floors (money, legal, lease notices, first contact, cold outreach)
// always end in requireApproval for a write, whatever the trust ladder says.
[[nodiscard]] Decision decide(const ProposedAction &action, const TrustLadder &trust);

} // namespace Policy
} // namespace PolicyKit

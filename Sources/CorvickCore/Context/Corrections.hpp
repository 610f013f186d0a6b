// The owner's corrections as proposed playbook rules: proposing one from a changed action or an
// edited draft, approving it into a scope (a playbook rule and an approved memory fact) or
// dismissing it. Main thread only.
#pragma once

#include "CorvickCore/Domain/Context.hpp"

#include <QString>

#include <functional>
#include <optional>

namespace Corvick {

class Store;

namespace Corrections {

// Records the correction as a proposal for the job's project and request type, unless the same
// correction (same project, type and normalised action) was ever proposed. Nothing for a job
// without a frame or without a project in its frame. Does not save.
void proposeCorrection(Store &store, const QString &loopID, const QString &action);
// Replaces a job's action by hand, proposing the change as a rule; saves.
void overrideAction(Store &store, const QString &loopID, const QString &action);

// Cancels the scheduled send of a step, if it has one; a failure to cancel is ignored.
using CancelSchedule = std::function<void(const QString &stepID)>;
// Looks at an edited or approved draft before it changes: a new recipient or a new gist becomes
// a proposed rule for the step's job (saved). Any change to recipient or body first cancels the
// step's scheduled send through `cancelSchedule`.
void noteDraftEdit(Store &store, const QString &stepID, const QString &newTo, const QString &newBody,
                   const CancelSchedule &cancelSchedule);

// The gist of a draft: "decline", "approve", "wait", "route" or "reply".
[[nodiscard]] QString draftIntent(const QString &text);
// The action lower-cased with its white-space runs made single blanks, ends trimmed.
[[nodiscard]] QString normalizedAction(const QString &action);

// Turns a proposal into a playbook rule and an approved memory fact in the given scope (the
// project's own scope when none is given). A rule for the proposal's own project also goes into
// that project's playbook, in memory and in projects.json. Throws CorvickError "Rule unavailable",
// "Choose one of this rule's scopes." (nothing changed) or "Couldn't save the rule" (the changes
// stay in memory).
void approveRule(Store &store, const QString &ruleID, const std::optional<MemoryScope> &scope);
// Marks a proposal dismissed and saves; nothing on a read-only store or an unknown proposal.
void dismissRule(Store &store, const QString &ruleID);
// Marks a proposal kept for its own job alone ("kept": nothing is learned beyond the job, yet the
// owner's choice is not a dismissal) and saves; nothing on a read-only store or an unknown proposal.
void keepForJob(Store &store, const QString &ruleID);

} // namespace Corrections
} // namespace Corvick

// Every change of a step's `status`, and the rule of each. A step is planned "pending", "later",
// "watching" or (a result the owner already did) "doneByYou". From "pending" or "failed" the send
// gateway claims a draft ("sending") and settles it "sent", "opened" or "failed"; the owner rejects
// it, answers a question or does it himself ("doneByYou"); newer messages and decisions make it
// "stale"; a wait ends "resolved" or "cancelled".
//
// A move whose rule does not admit the step's present status leaves the step as it was and answers
// false. A status outside the word table (`StepStatus::other`) is kept as read: only the moves
// that admit any status replace it.
#pragma once

#include "CorvickCore/Domain/StepStatus.hpp"

namespace Corvick {

struct Step;

namespace StepLifecycle {

// The step's status as a word of the table.
[[nodiscard]] StepStatus status(const Step &step);

// The status a step is planned with, whatever it held: a new step, a copy made to be planned
// again, or a step still being planned before it joins the store. Only `pending`, `later`,
// `watching` and `doneByYou` are planned; any other answers false and changes nothing.
bool plan(Step &step, StepStatus first);
// A record carried over as another form stored it (an earlier design's records, fixed data sets):
// the status is set as given, no rule applies. `other` changes nothing.
void carryOver(Step &step, StepStatus status);

// The gateway's claim: "pending" or "failed" -> "sending".
bool claim(Step &step);
// A claim given back before anything left (its save or the second check failed): "sending" ->
// `previous`, the "pending" or "failed" the claim took it from.
bool unclaim(Step &step, StepStatus previous);

// What a send came to, recorded whatever the step holds meanwhile, since the message went or did
// not: "sent", "opened" (handed to the owner's app) or "failed"; any other outcome is refused.
bool settle(Step &step, StepStatus outcome);

// An open draft outdated by newer messages or decisions: "pending" or "failed" -> "stale".
bool withdraw(Step &step);
// Outdated whatever it holds, unless it was sent: a moved calendar event, a nudge no longer
// wanted, a planned step whose conversation moved on.
bool outdate(Step &step);

// The owner's decisions, taken on whatever the step holds.
bool reject(Step &step);
bool answer(Step &step);
// The owner did it himself: anything but "sent" and "opened" (a step the system sent or handed
// over keeps that record).
bool doneByOwner(Step &step);
// A draft handed to the owner to paste whose text showed up as his message: "opened" ->
// "doneByYou".
bool pasted(Step &step);

// A wait step's end: "watching" -> "resolved" (its reply came) or "cancelled" (it ended without).
bool resolve(Step &step);
bool cancel(Step &step);

} // namespace StepLifecycle
} // namespace Corvick

// The pure operations on a job's context frame: how deep it must be, which required slots are
// still gaps, the approved-only view, the reason texts and the two-section prompt text.
#pragma once

#include "CorvickCore/Domain/Context.hpp"
#include "CorvickCore/Domain/RequestType.hpp"

#include <QList>
#include <QString>

namespace Corvick {

namespace DepthPolicy {
// Every slot for a first contact or a high-stakes request; otherwise who and history.
[[nodiscard]] QList<SlotName> required(RequestType requestType, bool firstContact);
} // namespace DepthPolicy

namespace ContextFrames {

// The seven named slots in slot order, handed to `visit(name, slot)` one by one (each an
// optional Slot of its own value type). placeParties is not a named slot.
template <typename Frame, typename Visit> void forEachSlot(Frame &frame, Visit &&visit)
{
    visit(SlotName::who, frame.who);
    visit(SlotName::about, frame.about);
    visit(SlotName::requestType, frame.requestType);
    visit(SlotName::decisionOwner, frame.decisionOwner);
    visit(SlotName::playbook, frame.playbook);
    visit(SlotName::constraints, frame.constraints);
    visit(SlotName::history, frame.history);
}

// The named slot's confidence; 0 when the slot is absent.
[[nodiscard]] double confidence(const ContextFrame &frame, SlotName name);
// Required slots below 0.7 (strictly), in required order; a decision owner that depends on the job
// is a gap whatever its confidence. Without a request-type slot the type counts as "other".
[[nodiscard]] QList<SlotName> gaps(const ContextFrame &frame);
[[nodiscard]] bool isBlocked(const ContextFrame &frame);
// The frame without what may not be followed: provisional slots, conversation or provisional
// constraints and history, and provisional place parties (an all-provisional list stays, empty).
[[nodiscard]] ContextFrame approvedOnly(const ContextFrame &frame);
// "Why this action: <action> · who: conversation, about: missing, …" over the whole frame.
[[nodiscard]] QString reason(const ContextFrame &frame);
[[nodiscard]] ActionReason actionReason(const ContextFrame &frame);
// The frame as prompt text: the approved section first, then the whole frame inside the
// unverified fence. No trailing line feed.
[[nodiscard]] QString contextSections(const ContextFrame &frame);

} // namespace ContextFrames
} // namespace Corvick

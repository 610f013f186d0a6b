// The question a job waits on the owner for, as the job page, Today's pane and the tray put it
// before him: a context question (its record in the store's questions) or a question an agent run
// left (a draft it could not route, or its own question), answered in place of a draft.
#pragma once

#include "CorvickCore/Domain/Step.hpp"

#include <QList>

#include <optional>

namespace Corvick::OpenQuestion {

// The first of the job's steps, in the order given, that is a question still waiting for the
// owner. A conversation's attachment question ("attach:") is left to the inspector, which asks it
// on every candidate job's page.
[[nodiscard]] std::optional<Step> of(const QList<Step> &jobSteps);

// Whether the question asks where a draft goes: its body is the routing question, then the draft.
[[nodiscard]] bool asksRouting(const Step &step);

// "Which recipient, sender and conversation should this draft use?"
[[nodiscard]] QString routingText();

// The draft under a routing question's first line; the whole body of any other question.
[[nodiscard]] QString draftBody(const Step &step);

} // namespace Corvick::OpenQuestion

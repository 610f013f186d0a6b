// The question a job waits on the owner for, as the job page, Today's pane and the tray put it
// before him: a context question (its record in the store's questions) or a question an agent run
// left (a draft it could not route, or its own question), answered in place of a draft.
#pragma once

#include "CorvickCore/Domain/Context.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/Step.hpp"

#include <QList>

#include <optional>

namespace Corvick::OpenQuestion {

// Whether the step is a question still waiting for the owner. A conversation's attachment question
// ("attach:") is left to the inspector, which asks it on every candidate job's page.
[[nodiscard]] bool waitsForAnswer(const Step &step);

// The first of the job's steps, in the order given, that is a question still waiting for the
// owner.
[[nodiscard]] std::optional<Step> of(const QList<Step> &jobSteps);

// What the job puts before the owner to decide on, as its page shows it, and so what his keys act
// on: the first draft he can approve now (the card), else the question the job waits on (asked in
// the card's place; a draft behind it waits for the answer), else the first result awaiting his
// approval. None when nothing waits on him.
[[nodiscard]] std::optional<Step> offered(const QList<Step> &jobSteps);

// Whether the question asks where a draft goes: its body is the routing question, then the draft.
[[nodiscard]] bool asksRouting(const Step &step);

// "Which recipient, sender and conversation should this draft use?"
[[nodiscard]] QString routingText();

// The draft under a routing question's first line; the whole body of any other question.
[[nodiscard]] QString draftBody(const Step &step);

// Why a context question is asked, in the owner's words: what is not known yet, and what his
// answer lets Corvick do.
[[nodiscard]] QString whyAsked(const ContextQuestion &question);

// A hand-off the agent could not finish that asks the owner nothing (`asking`: the job has a question
// waiting for him): the job is back in his hands, with no answer to give.
[[nodiscard]] bool handOffFailed(const Loop &loop, bool asking);

} // namespace Corvick::OpenQuestion

// Enforcing a frame on its job, asking about its gaps and recording the owner's answers.
#include "CorvickCore/Context/ContextQuestions.hpp"

#include "CorvickCore/Context/ContextFrames.hpp"
#include "CorvickCore/Context/ContextProvider.hpp"
#include "CorvickCore/Context/MemoryFacts.hpp"
#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreParties.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QSet>

#include <charconv>
#include <cmath>

namespace Corvick {

namespace {

// The label counts too: two jobs without project and place are the same subject only when their
// contacts read alike.
bool sameSubject(const Subject &a, const Subject &b)
{
    return a.projectID == b.projectID && a.placeID == b.placeID && a.label == b.label;
}

// Projects offered by name when the job names none; more would not fit on a card.
constexpr qsizetype kProjectChoices = 4;

// One wording serves for a read-only store, a question that is gone or already answered, and a
// scope that was not offered.
CorvickError unavailable()
{
    return CorvickError(QStringLiteral("Question or scope unavailable"));
}

// Sets the job's project and place from the approved subject, when the index knows the project.
void placeJob(Loop &loop, const ContextFrame &approved, const ProjectIndex &projects)
{
    // Takes the approved view of the frame, so a subject from the history scan does not place the
    // job. An unknown project clears the place as well, because a place has meaning only within
    // its project.
    const Project *project = approved.about ? findProject(projects, approved.about->value.projectID) : nullptr;
    if (!project) {
        loop.projectID.reset();
        loop.placeID.reset();
        return;
    }
    loop.projectID = project->id;
    // Cleared before the search, so a place the project does not hold leaves the job with the
    // project alone and not with its old place.
    loop.placeID.reset();
    for (const Place &place : project->places)
        if (approved.about->value.placeID && place.id == *approved.about->value.placeID) {
            loop.placeID = place.id;
            break;
        }
}

Step questionStep(const ContextQuestion &question, const ContextFrame &frame, const QDateTime &now)
{
    Step step;
    step.kind = StepKind::question;
    step.revision = 1;
    // The step shares the question's identifier. That is the only link between them: openQuestion
    // and answer both find the step by looking up the question's id.
    step.id = question.id;
    step.body = question.text;
    step.why = ContextFrames::reason(frame);
    step.by = QStringLiteral("Context");
    StepLifecycle::plan(step, StepStatus::pending);
    step.loopID = question.loopID;
    step.createdAt = now;
    return step;
}

// The playbook rule a decision owner's answer brings with it; none for "it depends on the job".
std::optional<PlaybookRule> ownerRule(const DecisionOwner &owner, RequestType requestType)
{
    if (owner.kind == DecisionOwner::Kind::dependsOnJob)
        return std::nullopt;
    PlaybookRule rule;
    rule.id = Text::newIdentifier();
    rule.trigger = toWord(requestType);
    // Only the owner's rule carries a recipient. MemoryProvider infers the owner as decision owner
    // from such a recipient, so the other rule must leave it unset.
    if (owner.kind == DecisionOwner::Kind::owner) {
        rule.action = QStringLiteral("Send estimate to owner");
        rule.sendTo = Relationship::Role::owner;
    } else {
        rule.action = QStringLiteral("Prepare decision for your approval");
    }
    return rule;
}

// Overwrites whatever the slot held. The memory source and full confidence let the value pass
// approvedOnly and close its gap.
template <typename T> void settle(std::optional<Slot<T>> &slot, T value)
{
    slot = Slot<T>{std::move(value), SlotSource::memory, 1.0, QStringLiteral("Your answer for this job")};
}

// Puts the owner's answer for this job into its slot; false when the answer does not read.
bool settleSlot(ContextFrame &frame, SlotName slotName, const QByteArray &value, RequestType requestType)
{
    // Each value is decoded before its slot is assigned, so a failed read leaves the frame as it
    // was and the question simply does not count.
    try {
        switch (slotName) {
        case SlotName::who:
            settle(frame.who, MemoryFacts::read<QList<Participant>>(value));
            break;
        case SlotName::about:
            settle(frame.about, MemoryFacts::read<Subject>(value));
            break;
        case SlotName::requestType:
            settle(frame.requestType, MemoryFacts::read<RequestType>(value));
            break;
        case SlotName::decisionOwner: {
            DecisionOwner owner = MemoryFacts::read<DecisionOwner>(value);
            // "It depends on the job", said of this job: the owner decides this one himself.
            if (owner.kind == DecisionOwner::Kind::dependsOnJob)
                owner.kind = DecisionOwner::Kind::me;
            // A playbook that is already good enough is kept. This must come before the owner is
            // moved into its slot below, because the rule is made from the owner.
            if (!frame.playbook || frame.playbook->confidence < 0.7 || frame.playbook->value.isEmpty())
                if (const std::optional<PlaybookRule> rule = ownerRule(owner, requestType))
                    settle(frame.playbook, QList<PlaybookRule>{*rule});
            settle(frame.decisionOwner, std::move(owner));
            break;
        }
        case SlotName::playbook:
            settle(frame.playbook, MemoryFacts::read<QList<PlaybookRule>>(value));
            break;
        case SlotName::constraints:
            settle(frame.constraints, MemoryFacts::read<QList<ContextConstraint>>(value));
            break;
        case SlotName::history:
            settle(frame.history, MemoryFacts::read<QStringList>(value));
            break;
        }
    } catch (const Json::JsonError &) {
        return false;
    }
    return true;
}

} // namespace

bool ContextQuestions::asking(const Store &store, const QString &loopID)
{
    return openQuestion(store, loopID).has_value();
}

// Returns the first unanswered question of the job, in store order, whose step still awaits
// approval. A question whose step is gone or settled does not count as being asked.
std::optional<QString> ContextQuestions::openQuestion(const Store &store, const QString &loopID)
{
    for (const ContextQuestion &question : store.questions()) {
        if (question.loopID != loopID || question.answered)
            continue;
        if (const std::optional<qsizetype> at = store.approvalIndex(question.id))
            if (store.steps().at(*at).awaitsApproval())
                return question.text;
    }
    return std::nullopt;
}

// Applies the job's earlier answers to a freshly resolved frame, so an answer given for this job
// alone, which leaves no memory fact, survives each new resolution.
ContextFrame ContextQuestions::settled(const Store &store, const ContextFrame &frame, const QString &loopID)
{
    ContextFrame out = frame;
    // Read once from the incoming frame. An answer that changes the request type does not change
    // which questions are matched in the loop below.
    const RequestType requestType = frame.requestType ? frame.requestType->value : RequestType::other;
    QList<SlotName> gaps = ContextFrames::gaps(out);
    for (const ContextQuestion &question : store.questions()) {
        // Only a slot that is still a gap takes an answer, so a value resolved with enough
        // confidence is not replaced, and the first readable answer that closes a slot wins.
        if (question.loopID != loopID || !question.answered || !question.answer ||
            question.requestType != requestType || !gaps.contains(question.slot))
            continue;
        // One answer can move several gaps: a decision owner may bring a playbook, and a new
        // request type changes which slots are required. Hence the fresh list after each success.
        if (settleSlot(out, question.slot, *question.answer, requestType))
            gaps = ContextFrames::gaps(out);
    }
    // With no place or project in the index there is nothing the job could be about, and nothing
    // to offer as an answer: asking would only take the person's number for a place.
    if (gaps.contains(SlotName::about) && store.projects().projects.isEmpty() && out.about)
        out.about->confidence = 0.7;
    return out;
}

QString ContextQuestions::amountText(double amount)
{
    // Infinity and NaN have no digits to group and are returned as plain text.
    if (!std::isfinite(amount))
        return QString::number(amount);
    // Large enough for any finite double without an exponent: the largest has 309 digits before
    // the point, and the tiniest fractions also stay below 400 characters. The conversion result
    // therefore needs no error check.
    char buffer[400];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, amount, std::chars_format::fixed);
    const QString plain = QString::fromLatin1(buffer, written.ptr - buffer);
    const bool negative = plain.startsWith(QLatin1Char('-'));
    // The sign is set aside so that it is not counted as a digit when the commas are placed.
    const QString digits = negative ? plain.mid(1) : plain;
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    const QString whole = point < 0 ? digits : digits.left(point);
    QString grouped;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        // A comma goes in where a multiple of three digits remains. 1250000.5 has seven whole
        // digits, so commas come before positions 1 and 4, giving 1,250,000.5. The test for i
        // above 0 keeps 250 from starting with a comma.
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped.append(QLatin1Char(','));
        grouped.append(whole.at(i));
    }
    return (negative ? QStringLiteral("-") : QString()) + grouped + (point < 0 ? QString() : digits.mid(point));
}

QString ContextQuestions::questionText(SlotName slot, RequestType requestType, const Subject &subject,
                                       std::optional<double> threshold)
{
    const QString &label = subject.label;
    // With neither project nor place known the label is the job's contact (a name or a phone
    // number), never a place: the request comes from it rather than at it.
    const QString where = subject.projectID || subject.placeID ? QStringLiteral(" at ") : QStringLiteral(" from ");
    switch (slot) {
    case SlotName::who:
        return QStringLiteral("Who is involved in ") + label + QLatin1Char('?');
    case SlotName::about:
        return QStringLiteral("Which place or project is this about?");
    case SlotName::requestType:
        return QStringLiteral("What do they need help with?");
    case SlotName::decisionOwner: {
        const QString phrase = requestType == RequestType::vendorEstimate || requestType == RequestType::maintenance
                                   ? QStringLiteral("repairs")
                                   : RequestTypes::displayName(requestType);
        // A vendor estimate with a limit of 500 at 12 Elm St reads "Who decides on repairs above
        // $500 at 12 Elm St?". Without a threshold the middle part disappears.
        const QString limit = threshold ? QStringLiteral(" above $") + amountText(*threshold) : QString();
        return QStringLiteral("Who decides on ") + phrase + limit + where + label + QLatin1Char('?');
    }
    case SlotName::playbook:
        return QStringLiteral("How should I handle ") + RequestTypes::displayName(requestType) + where + label +
               QLatin1Char('?');
    case SlotName::constraints:
        return QStringLiteral("What deadlines or limits apply to ") + label + QLatin1Char('?');
    case SlotName::history:
        return QStringLiteral("What prior work should I know about for ") + label + QLatin1Char('?');
    }
    return {};
}

QStringList ContextQuestions::questionSuggestions(const Store &store, SlotName slot, const Subject &subject)
{
    switch (slot) {
    case SlotName::who:
        return {QStringLiteral("A vendor"), QStringLiteral("A customer"), QStringLiteral("Someone else")};
    case SlotName::about: {
        // Only what exists is offered: a place or project the job already names, else the
        // projects the index holds.
        QStringList offered;
        if (subject.placeID)
            offered.append(QStringLiteral("This place"));
        if (subject.projectID)
            offered.append(QStringLiteral("This project"));
        else
            for (const Project &project : store.projects().projects.mid(0, kProjectChoices))
                offered.append(project.name);
        // Offered in every case, so there is a way out when none of the listed places or projects
        // fits.
        offered.append(QStringLiteral("A different job"));
        return offered;
    }
    case SlotName::requestType:
        return {QStringLiteral("Vendor estimate"), QStringLiteral("Callback"), QStringLiteral("Something else")};
    case SlotName::decisionOwner: {
        QString owner = QStringLiteral("The owner");
        if (const Project *project = findProject(store.projects(), subject.projectID)) {
            // The inner break leaves only the relationships of one person; this flag also ends the
            // walk over people, so the first owner found for the place is the one named.
            bool found = false;
            for (const Person &person : project->people) {
                for (const Relationship &relationship : person.relationships)
                    if (relationship.role == Relationship::Role::owner && relationship.place == subject.placeID) {
                        owner = QStringLiteral("The owner (") + person.name + QLatin1Char(')');
                        found = true;
                        break;
                    }
                if (found)
                    break;
            }
        }
        // The owner of a place or project: offered only where the job names one.
        if (!subject.projectID && !subject.placeID)
            return {QStringLiteral("Me, up to $___"), QStringLiteral("Depends on the job")};
        // The owner's name appears only when the project is in the index and someone in it owns
        // this very place; otherwise the plain "The owner" is offered.
        return {owner, QStringLiteral("Me, up to $___"), QStringLiteral("Depends on the job")};
    }
    case SlotName::playbook:
        return {QStringLiteral("Send to the decision owner"), QStringLiteral("Prepare a reply for me"),
                QStringLiteral("Ask me each time")};
    case SlotName::constraints:
        return {QStringLiteral("No known deadlines"), QStringLiteral("There is a deadline"),
                QStringLiteral("There is a spending limit")};
    case SlotName::history:
        return {QStringLiteral("No prior work"), QStringLiteral("Use this conversation"),
                QStringLiteral("There is other history")};
    }
    return {};
}

// Earlier answers go in before the gaps are judged, so an answered question is not asked again.
// The settled frame is returned even when enforceSettled removes it from the store.
ContextFrame ContextQuestions::enforceContext(Store &store, const ContextFrame &resolved, const QString &loopID)
{
    ContextFrame frame = settled(store, resolved, loopID);
    enforceSettled(store, frame, loopID);
    return frame;
}

// Expects a frame that has been through settled. It stores the frame and places the job, then
// takes one of three ways: adopt the playbook's action, send the job back for resolving, or ask
// one question. It does not call save itself.
void ContextQuestions::enforceSettled(Store &store, const ContextFrame &frame, const QString &loopID)
{
    // An unknown job returns before anything is stored, so no frame is left behind without its
    // job.
    const std::optional<qsizetype> at = store.index(loopID);
    if (!at)
        return;
    const QDateTime now = store.clock().now();
    // The whole frame is stored, unverified values included. Only the job's place and its action
    // are taken from the approved view below.
    store.frames().insert(loopID, frame);

    const ContextFrame approved = ContextFrames::approvedOnly(frame);
    store.editLoop(*at, [&](Loop &loop) { placeJob(loop, approved, store.projects()); });
    StoreParties::linkParties(store, loopID, frame);
    store.editLoop(*at, [&](Loop &edited) { edited.actionReason = ContextFrames::actionReason(frame); });

    const QList<SlotName> gaps = ContextFrames::gaps(frame);
    // Copies: the edits below may detach the list.
    const bool composer = store.loops().at(*at).origin == LoopOrigin::composer;
    const QString contact = store.loops().at(*at).contact;
    if (gaps.isEmpty()) {
        // A composed job keeps the action it was created with; a playbook does not replace it.
        if (composer)
            return;
        // If the owner has already done a step of this job, its action is left as it is.
        for (const Step &step : store.steps())
            if (step.loopID == loopID && StepLifecycle::status(step) == StepStatus::doneByYou)
                return;
        // Having no gaps does not prove there is a playbook: a repeat contact with an ordinary
        // request needs only who and history.
        if (!approved.playbook || approved.playbook->value.isEmpty())
            return;
        const QString action = approved.playbook->value.first().action;
        store.editLoop(*at, [&](Loop &loop) {
            loop.action = action;
            loop.agentTask = action;
        });
        return;
    }

    // One question at a time, and the decision owner goes first: gaps in about and decision owner
    // ask for the owner, while gaps in playbook and history ask for the playbook.
    const SlotName slot = gaps.contains(SlotName::decisionOwner) ? SlotName::decisionOwner : gaps.first();
    // Without a subject the contact serves as the label, and since it has no project or place the
    // question says "from" and not "at".
    const Subject subject = frame.about ? frame.about->value : Subject{std::nullopt, std::nullopt, contact};
    const RequestType requestType = frame.requestType ? frame.requestType->value : RequestType::other;

    // A fact for this slot may have been approved since the frame was resolved. If the slot
    // already came from memory and is still a gap, as with "depends on the job", the fact cannot
    // settle it. Resolving again would change nothing, so the question is asked.
    if (frame.source(slot) != SlotSource::memory) {
        const bool known = std::any_of(store.memory().cbegin(), store.memory().cend(), [&](const MemoryFact &fact) {
            return fact.slot == slot && fact.requestType == requestType &&
                   fact.scope.covers(subject.projectID, subject.placeID);
        });
        if (known) {
            // Drops the outdated frame and makes the job due at once, so it can be resolved with
            // the known fact instead of asking the owner again.
            store.frames().remove(loopID);
            store.editLoop(*at, [&](Loop &edited) { edited.nextCheckAt = now; });
            return;
        }
    }

    const std::optional<double> threshold = frame.decisionOwner ? frame.decisionOwner->value.threshold : std::nullopt;
    const QString text = questionText(slot, requestType, subject, threshold);
    // The question takes the place of the job's action, and the reply is cleared because it was
    // made without the answer. A composed job keeps its task, which is its actual request.
    store.editLoop(*at, [&](Loop &edited) {
        edited.action = text;
        edited.reply.clear();
        if (!composer)
            edited.agentTask.reset();
    });
    // The kind is tested first, so withdraw runs only on drafts and the job's other steps are
    // untouched.
    store.editStepsOf(loopID, [](Step &step) { return step.kind == StepKind::draft && StepLifecycle::withdraw(step); });

    // Looks at open questions of all jobs, so two jobs with the same gap about the same subject
    // share one card. A job that adds no question of its own still moves to needsInput below.
    const bool asked = std::any_of(store.questions().cbegin(), store.questions().cend(), [&](const ContextQuestion &q) {
        return !q.answered && q.slot == slot && q.requestType == requestType && sameSubject(q.subject, subject);
    });
    if (!asked) {
        ContextQuestion question;
        question.id = Text::newIdentifier();
        question.loopID = loopID;
        question.slot = slot;
        question.requestType = requestType;
        question.subject = subject;
        question.text = text;
        question.suggestions = questionSuggestions(store, slot, subject);
        // Kept with the question so that answer can attach the limit to an owner who is named
        // without one.
        if (slot == SlotName::decisionOwner)
            question.threshold = threshold;
        // Choices run from narrow to wide, and answer refuses a scope that is not among them. A
        // subject without project and place offers everywhere alone.
        if (subject.placeID)
            question.scopeChoices.append(MemoryScope::place(*subject.placeID));
        if (subject.projectID)
            question.scopeChoices.append(MemoryScope::project(*subject.projectID));
        question.scopeChoices.append(MemoryScope::everywhere());
        question.answered = false;
        store.questions().append(question);
        const Step step = questionStep(question, frame, now);
        store.appendStep(step);
    }
    store.editLoop(*at, [&](Loop &edited) { LoopLifecycle::transition(edited, LoopState::needsInput, now); });
}

// Checks everything before changing anything, then stores the facts, closes the questions, reopens
// the affected jobs and saves. Without a scope no fact is made; the value stays on the question,
// where settled finds it for this job.
void ContextQuestions::answer(Store &store, const QString &questionStepID, const QByteArray &value,
                              const std::optional<MemoryScope> &scope)
{
    if (store.readOnly())
        throw unavailable();
    // Only open questions are searched, so answering the same one twice throws the second time.
    const auto found = std::find_if(store.questions().cbegin(), store.questions().cend(),
                                    [&](const ContextQuestion &q) { return q.id == questionStepID && !q.answered; });
    if (found == store.questions().cend() || (scope && !found->scopeChoices.contains(*scope)))
        throw unavailable();
    // A copy, because the questions are edited below, which may detach the list and mark this one
    // answered while its slot, type and text are still needed.
    const ContextQuestion question = *found;
    // Comes before the first change, so a value refused by an exception leaves the store
    // untouched.
    MemoryFacts::check(question.slot, value);

    // The bytes to be stored; they differ from the given value only when a limit is added to the
    // owner below.
    QByteArray kept = value;
    std::optional<DecisionOwner> owner;
    if (question.slot == SlotName::decisionOwner) {
        owner = MemoryFacts::read<DecisionOwner>(value);
        // Asked who decides above a limit, the owner named decides above it: the limit stays with
        // the answer, so it never stands for the requests below it.
        if (owner->kind == DecisionOwner::Kind::owner && !owner->threshold && question.threshold) {
            owner->threshold = question.threshold;
            kept = MemoryFacts::encode(*owner);
        }
    }

    const QDateTime now = store.clock().now();
    if (scope) {
        // The answers below a limit keep their playbook: the owner named above it decides only there.
        const bool aboveLimit = owner && owner->kind == DecisionOwner::Kind::owner && owner->threshold;
        // Naming yourself stores two facts, a playbook and the decision owner. "Depends on the
        // job" brings no rule, and an owner above a limit adds none, so either stores the decision
        // owner alone.
        if (owner && !aboveLimit)
            if (const std::optional<PlaybookRule> rule = ownerRule(*owner, question.requestType))
                store.memory().append(MemoryFacts::make(*scope, question.requestType, SlotName::playbook,
                                                        MemoryFacts::encode(QList<PlaybookRule>{*rule}), now));
        store.memory().append(MemoryFacts::make(*scope, question.requestType, question.slot, kept, now));
    }

    // A scoped answer also closes the same question on other jobs: with a project scope, each one
    // with this slot and type whose subject the scope covers. Without a scope only the question
    // itself is closed.
    for (ContextQuestion &other : store.questions()) {
        const bool covered = other.id == question.id ||
                             (scope && other.slot == question.slot && other.requestType == question.requestType &&
                              scope->covers(other.subject.projectID, other.subject.placeID));
        if (!covered)
            continue;
        // An answer recorded earlier is kept; only a question that was still open and had none
        // receives this value.
        if (!other.answered && !other.answer)
            other.answer = kept;
        other.answered = true;
        if (const auto stepAt = store.approvalIndex(other.id))
            store.editStep(*stepAt, [](Step &edited) { StepLifecycle::answer(edited); });
    }

    // Jobs are collected first and changed afterwards, because removing frames during the walk
    // over them would invalidate the iterator. The job that asked is included whatever its frame
    // says.
    QSet<QString> refresh{question.loopID};
    // The scope is part of the loop condition, so an answer for one job skips the walk and the
    // missing scope is not dereferenced.
    for (auto it = store.frames().cbegin(); scope && it != store.frames().cend(); ++it) {
        const ContextFrame &frame = it.value();
        const std::optional<QString> projectID = frame.about ? frame.about->value.projectID : std::nullopt;
        const std::optional<QString> placeID = frame.about ? frame.about->value.placeID : std::nullopt;
        // Only jobs that still lack this very slot are reopened; a covered job that already has it
        // keeps its frame.
        if (frame.requestType && frame.requestType->value == question.requestType &&
            scope->covers(projectID, placeID) && ContextFrames::gaps(frame).contains(question.slot))
            refresh.insert(it.key());
    }
    for (const QString &loopID : refresh) {
        store.frames().remove(loopID);
        // The job may no longer exist; its frame is removed all the same.
        if (const auto at = store.index(loopID))
            store.editLoop(*at, [&](Loop &loop) {
                // Leaves the waiting state and makes the job due now, so it can be resolved again
                // with the answer.
                LoopLifecycle::transition(loop, LoopState::needsYou, now);
                loop.nextCheckAt = now;
                // The question was the job's action while it waited; answered, it is nobody's task.
                if (loop.action == question.text)
                    loop.action.clear();
            });
    }

    // The changes are already in the store at this point. The exception reports that they were not
    // saved; it does not undo them.
    if (!store.save())
        throw CorvickError(QStringLiteral("Couldn't save the answer"));
}

// Encodes the owner in the form the stored facts use, so both ways of answering go through the
// same checks.
void ContextQuestions::answer(Store &store, const QString &questionStepID, const DecisionOwner &owner,
                              const std::optional<MemoryScope> &scope)
{
    answer(store, questionStepID, MemoryFacts::encode(owner), scope);
}

} // namespace Corvick

// The memory, conversation and provisional providers. None of them suspends or touches the store.
#include "CorvickCore/Context/BuiltInProviders.hpp"

#include "CorvickCore/Context/ContextFrames.hpp"
#include "CorvickCore/Context/MemoryFacts.hpp"
#include "CorvickCore/Context/Resolver.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QRegularExpression>

#include <algorithm>

namespace Corvick {

namespace {

// Points into project.people, so the result holds only while that project stays alive and its list
// unchanged. Here the callers pass projects owned by the resolver input they are reading.
const Person *findPerson(const Project &project, const QString &personID)
{
    for (const Person &person : project.people)
        if (person.id == personID)
            return &person;
    return nullptr;
}

// The role of a person's first relationship that is not tied to another project.
std::optional<Relationship::Role> roleIn(const Person &person, const std::optional<QString> &projectID)
{
    // List order decides. A relationship without a project counts for any project, so when it
    // stands before one tied to this project, its role is the one returned.
    for (const Relationship &relationship : person.relationships)
        if (!relationship.projectID || relationship.projectID == projectID)
            return relationship.role;
    // The person is known but has no role here; callers pass the empty role on and still list the
    // person.
    return std::nullopt;
}

// Holds at least one element: a conversation without a participant list gives its own handle,
// which may be an empty string. Callers that can't use an empty handle have to skip it themselves.
QStringList handlesOf(const ThreadCtx &thread)
{
    return thread.participants.isEmpty() ? QStringList{thread.handle} : thread.participants;
}

// The name a member of a group wrote under last (a work app's group names each entry's author),
// else the handle itself.
QString writerName(const ThreadCtx &thread, const QString &handle)
{
    // An entry from this handle with a missing or empty name does not end the search; an earlier
    // entry may still supply the name.
    for (auto it = thread.entries.crbegin(); it != thread.entries.crend(); ++it)
        if (it->handle == handle && it->name && !it->name->isEmpty())
            return *it->name;
    return handle;
}

template <typename T> Slot<T> slotOf(T value, SlotSource source, double confidence, QString detail = {})
{
    return Slot<T>{std::move(value), source, confidence, std::move(detail)};
}

// The first fact to arrive fills the slot, so facts must come in best-first. A later fact for a
// filled slot is not even decoded, which is why an unreadable one there cannot fail the lookup.
template <typename T> void setFromFact(std::optional<Slot<T>> &slot, const MemoryFact &fact, SlotSource source)
{
    if (!slot)
        slot = slotOf(MemoryFacts::read<T>(fact.value), source, 1.0);
}

// Relies on the declared order of the enum: a lower number is a narrower scope. Reordering its
// cases would change which fact wins in MemoryProvider.
int scopeRank(const MemoryScope &scope)
{
    return int(scope.scopeCase); // place, project, everywhere
}

// A rule must pass its scope and then its trigger. One without a scope passes the first test for
// any subject, while a place rule fails when the subject has no place at all.
bool rulePasses(const PlaybookRule &rule, const Project &project, const Subject &subject, RequestType type)
{
    if (rule.scope) {
        switch (rule.scope->scopeCase) {
        case MemoryScope::Case::everywhere:
            break;
        case MemoryScope::Case::place:
            if (!subject.placeID || *subject.placeID != rule.scope->identifier)
                return false;
            break;
        case MemoryScope::Case::project:
            if (rule.scope->identifier != project.id)
                return false;
            break;
        }
    }
    // The trigger may be the type's own word or free text that classifies as the type. For "other"
    // only the exact word counts; otherwise any text that classifies as "other" would fire the
    // rule.
    return rule.trigger == toWord(type) || (type != RequestType::other && RequestTypes::classify(rule.trigger) == type);
}

// Relevance with the subject and transcript worked out once for all candidates.
bool relevantTo(const Observation &observation, const Subject &subject, const QString &transcript,
                const QString &handle)
{
    // Two known projects that differ rule the observation out before its address or endpoints are
    // looked at. If either side has no project, the later tests decide.
    if (observation.projectID && subject.projectID && *observation.projectID != *subject.projectID)
        return false;
    // With an address the answer is final here: if neither the transcript nor the label contains
    // it, the observation is irrelevant even when its project is the subject's.
    if (observation.placeAddress)
        return Text::containsFolded(transcript, *observation.placeAddress) ||
               Text::containsFolded(subject.label, *observation.placeAddress);
    // The projects are known to be equal at this point, since a mismatch has already returned.
    if (observation.projectID && subject.projectID)
        return true;
    // An address that normalises to nothing is nobody's; it ties the observation to no thread.
    if (handle.isEmpty())
        return false;
    // The endpoints are normalised here, but the handle must arrive normalised from the caller, or
    // two spellings of one address would not meet.
    return std::any_of(observation.endpoints.cbegin(), observation.endpoints.cend(),
                       [&](const QString &endpoint) { return ResolverInput::normalizedAddress(endpoint) == handle; });
}

// Needs an observation with a place address, since it is dereferenced unchecked. An address or
// alias found in the index gives that place's identifier; otherwise one is made from the text, so
// "12 Elm St" becomes "place:12 elm st".
QString placeIdentifier(const Observation &observation, const ProjectIndex &projects)
{
    const QString wanted = Text::trimWhiteSpace(*observation.placeAddress);
    // The first match in index order wins. When the observation names a project, the same address
    // in another project is passed over.
    for (const Project &project : projects.projects) {
        if (observation.projectID && project.id != *observation.projectID)
            continue;
        for (const Place &place : project.places) {
            if (Text::equalFolded(Text::trimWhiteSpace(place.address), wanted))
                return place.id;
            for (const QString &alias : place.aliases)
                if (Text::equalFolded(Text::trimWhiteSpace(alias), wanted))
                    return place.id;
        }
    }
    return QStringLiteral("place:") + observation.placeAddress->toLower();
}

} // namespace

// Works from the strongest source down: approved facts, then the project's playbook, then its
// index of places and people. Each later stage fills only slots that are still empty, so a fact is
// not overridden by the index.
ContextFrame MemoryProvider::frameFor(const ResolverInput &input) const
{
    ContextFrame frame;
    const Subject subject = input.subject();
    const RequestType type = RequestTypes::classify(input.thread.lastInboundText());

    QList<MemoryFact> facts;
    for (const MemoryFact &fact : input.memory)
        if (fact.requestType == type && fact.scope.covers(subject.projectID, subject.placeID))
            facts.append(fact);
    // Scope outweighs age: an old fact for the place comes before a newer one for everywhere.
    // Within one scope the latest approval comes first, and the stable sort leaves equal ones in
    // memory order. The loop below depends on this, because the first usable fact keeps the slot.
    std::stable_sort(facts.begin(), facts.end(), [](const MemoryFact &a, const MemoryFact &b) {
        if (scopeRank(a.scope) != scopeRank(b.scope))
            return scopeRank(a.scope) < scopeRank(b.scope);
        return MemoryFacts::approvalTime(a) > MemoryFacts::approvalTime(b);
    });
    for (const MemoryFact &fact : facts) {
        switch (fact.slot) {
        case SlotName::who:
            setFromFact(frame.who, fact, m_source);
            break;
        case SlotName::about:
            setFromFact(frame.about, fact, m_source);
            break;
        case SlotName::requestType:
            setFromFact(frame.requestType, fact, m_source);
            break;
        // Handled apart from the other slots because a fact can be passed over after it is read.
        // Skipping leaves the slot empty, so a broader or older fact may still fill it.
        case SlotName::decisionOwner: {
            if (frame.decisionOwner)
                break;
            // An owner named for requests above a limit stands only where the request is not
            // within it; below it the owner's own earlier answer holds.
            const DecisionOwner owner = MemoryFacts::read<DecisionOwner>(fact.value);
            // With a threshold of 500 and a message whose amounts are within it, this owner is
            // skipped and the next decision-owner fact in order gets its turn.
            if (owner.kind == DecisionOwner::Kind::owner && owner.threshold &&
                Resolver::amountsWithin(input.thread.lastInboundText(), *owner.threshold))
                break;
            frame.decisionOwner = slotOf(owner, m_source, 1.0);
            break;
        }
        case SlotName::playbook:
            setFromFact(frame.playbook, fact, m_source);
            break;
        case SlotName::constraints:
            setFromFact(frame.constraints, fact, m_source);
            break;
        case SlotName::history:
            setFromFact(frame.history, fact, m_source);
            break;
        }
    }

    // Without a known project there is no playbook or people to consult, so the frame holds what
    // the facts gave and nothing else.
    const Project *project = findProject(input.projects, subject.projectID);
    if (!project)
        return frame;

    // These rules keep the project's own order, which matters because later steps read only the
    // first one. They are used only when no playbook fact was found.
    QList<PlaybookRule> rules;
    for (const PlaybookRule &rule : project->playbook)
        if (rulePasses(rule, *project, subject, type))
            rules.append(rule);
    if (!frame.playbook && !rules.isEmpty())
        frame.playbook = slotOf(rules, m_source, 1.0);

    // A first rule that sends to the owner implies that the owner decides. The playbook may come
    // from a fact or from the project, and a decision owner already found is left alone.
    if (frame.playbook && !frame.playbook->value.isEmpty() && !frame.decisionOwner &&
        frame.playbook->value.first().sendTo == Relationship::Role::owner)
        frame.decisionOwner =
            slotOf(DecisionOwner{DecisionOwner::Kind::owner, std::nullopt, std::nullopt, {}}, m_source, 1.0);

    // Reached only with a project from the index, which is what justifies full confidence in the
    // subject.
    if (!frame.about)
        frame.about = slotOf(subject, m_source, 1.0, QStringLiteral("Approved project/place index"));

    QList<Participant> participants;
    // The people count as known all together or not at all: with two known handles and one
    // unknown, "who" stays unset instead of showing a partial group as certain.
    bool everyHandleKnown = true;
    for (const QString &handle : handlesOf(input.thread)) {
        const std::optional<QString> personID = input.projects.personID(handle, project->id);
        const Person *person = personID ? findPerson(*project, *personID) : nullptr;
        // Covers both a handle that the index ties to nobody and an identifier that is not among
        // this project's people.
        if (!person) {
            everyHandleKnown = false;
            continue;
        }
        participants.append(Participant{person->id, person->name, handle, roleIn(*person, project->id), project->id});
    }
    if (!frame.who && everyHandleKnown && !participants.isEmpty())
        frame.who = slotOf(participants, m_source, 1.0, QStringLiteral("Approved project relationships"));
    return frame;
}

// The frame built so far is ignored. An exception from decoding a fact is held in the task and
// reaches whoever awaits it.
QCoro::Task<ContextFrame> MemoryProvider::lookup(ResolverInput input, ContextFrame)
{
    co_return frameFor(input);
}

// Sets who, about, request type, constraints and history on every call, and leaves decision owner
// and playbook empty. A value it is sure of gets 0.8, above the 0.7 that closes a gap; an unsure
// one gets 0.4, below it.
ContextFrame ConversationProvider::frameFor(const ResolverInput &input) const
{
    ContextFrame frame;
    const Subject subject = input.subject();
    const RequestType type = RequestTypes::classify(input.thread.lastInboundText());
    const std::optional<QString> personID = input.projects.personID(input.thread.handle, subject.projectID);
    const Project *project = findProject(input.projects, subject.projectID);
    // Needs both an identifier and a known project; otherwise the contact goes in without a role.
    const Person *person = personID && project ? findPerson(*project, *personID) : nullptr;
    const std::optional<Relationship::Role> role = person ? roleIn(*person, subject.projectID) : std::nullopt;

    QList<Participant> participants;
    for (const QString &handle : handlesOf(input.thread)) {
        const bool own = handle == input.thread.handle;
        // A collected conversation has no use for a participant without an address. A composed job
        // keeps one, so its contact's name survives before an address is known.
        if (!input.isComposer && handle.isEmpty())
            continue;
        participants.append(Participant{own ? personID : std::nullopt,
                                        own ? input.thread.contact : writerName(input.thread, handle), handle, role,
                                        subject.projectID});
    }
    // Only a collected conversation is marked down for a missing handle; a composed job without
    // one still gets 0.8.
    const bool unsure = input.thread.handle.isEmpty() && !input.isComposer;
    frame.who = slotOf(participants, m_source, unsure ? 0.4 : 0.8);
    // A subject without a project, even one with a place, stays at 0.4 and so remains a gap
    // wherever "about" is required.
    frame.about = slotOf(subject, m_source, subject.projectID ? 0.8 : 0.4);
    frame.requestType = slotOf(type, m_source, 0.8);

    // Built once and shared by later calls. The words match anywhere in a text and in any case, so
    // "promis" finds "promise" and "Promised".
    static const QRegularExpression limits(QStringLiteral("Monday|Tuesday|tomorrow|deadline|limit|promis"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::UseUnicodePropertiesOption);
    QList<ContextConstraint> constraints;
    for (const Entry &entry : input.thread.entries)
        if (limits.match(entry.text).hasMatch())
            constraints.append(ContextConstraint{entry.text, std::nullopt});
    // Set even when nothing matched: an empty list at 0.8 means that no limits were mentioned,
    // which closes the gap, whereas an absent slot would count as missing.
    frame.constraints = slotOf(constraints, m_source, 0.8);

    QStringList history;
    for (const Loop &loop : input.priorLoops) {
        // Both projects must be known and equal. A plain comparison would join jobs that merely
        // have no project.
        if (!loop.projectID || !subject.projectID || *loop.projectID != *subject.projectID)
            continue;
        // The person is compared only when one was found, so an unknown person cannot link an
        // earlier job to this one.
        if (!(loop.handle == input.thread.handle || (personID && loop.personID == personID)))
            continue;
        // Once the subject names a place, a job at another place, or at none, is left out. Without
        // a place, jobs anywhere in the project count.
        if (subject.placeID && loop.placeID != subject.placeID)
            continue;
        history.append(loop.transcript.value_or(loop.lastMessage));
    }
    // The current conversation follows the earlier jobs, so its entries stand at the end of the
    // history.
    for (const Entry &entry : input.thread.entries)
        history.append(entry.text);
    frame.history = slotOf(history, m_source, 0.8);
    return frame;
}

QCoro::Task<ContextFrame> ConversationProvider::lookup(ResolverInput input, ContextFrame)
{
    co_return frameFor(input);
}

// Starts from the frame given at construction, adds what the relevant candidates say and finally
// caps everything, so no value leaves here stronger than 0.4, whichever constructor was used.
ContextFrame ProvisionalProvider::frameFor(const ResolverInput &input) const
{
    ContextFrame frame = observations;
    const Subject subject = input.subject();
    const RequestType type = RequestTypes::classify(input.thread.lastInboundText());
    // The transcript is needed only to test candidates, so it is not put together when there are
    // none.
    const QString transcript = candidates.isEmpty() ? QString() : input.thread.transcript();
    const QString handle = ResolverInput::normalizedAddress(input.thread.handle);

    for (const Observation &o : candidates) {
        if (o.status != Observation::Status::provisional || !relevantTo(o, subject, transcript, handle))
            continue;
        const bool kindWithType = o.kind == Observation::Kind::decisionOwner || o.kind == Observation::Kind::playbook;
        // An observed decision owner or playbook for another type of request is skipped whole,
        // including its place and role. One without a type passes here, though the playbook branch
        // below still requires a type.
        if (kindWithType && o.requestType && *o.requestType != type)
            continue;
        const QString detail = QStringLiteral("Unverified: from scan \u00B7 ") + QString::number(o.evidence.size()) +
                               QStringLiteral(" messages");
        // Depends on the address and not on the kind. It overwrites, so with several relevant
        // candidates the last one that has an address sets the subject.
        if (o.placeAddress)
            frame.about = slotOf(Subject{o.projectID, placeIdentifier(o, input.projects), *o.placeAddress},
                                 SlotSource::provisional, 0.4, detail);
        const bool roleKind = o.kind == Observation::Kind::person || o.kind == Observation::Kind::placeRole ||
                              o.kind == Observation::Kind::relationshipRole ||
                              o.kind == Observation::Kind::decisionOwner;
        // Parties accumulate where the other slots are overwritten: two relevant people with roles
        // give two entries. The list is created on first need, so a frame without parties keeps it
        // absent.
        if (o.role && roleKind) {
            if (!frame.placeParties)
                frame.placeParties = QList<Slot<Participant>>();
            frame.placeParties->append(
                slotOf(Participant{std::nullopt, o.name, o.endpoints.isEmpty() ? QString() : o.endpoints.first(),
                                   o.role, o.projectID},
                       SlotSource::provisional, 0.4, detail));
        }
        // Replaces any earlier playbook with this single rule, whose action is the observation's
        // text and whose recipient is its role.
        if (o.kind == Observation::Kind::playbook && o.requestType && *o.requestType == type)
            frame.playbook = slotOf(QList<PlaybookRule>{PlaybookRule{std::nullopt, o.id, toWord(type), std::nullopt,
                                                                     o.text, o.role, std::nullopt}},
                                    SlotSource::provisional, 0.4, detail);
        if (o.kind == Observation::Kind::decisionOwner)
            frame.decisionOwner =
                slotOf(DecisionOwner{DecisionOwner::Kind::owner, std::nullopt, std::nullopt, o.endpoints},
                       SlotSource::provisional, 0.4, detail);
    }

    // Needed for the frame passed in at construction, whose values may carry any source and
    // confidence: 0.9 drops to 0.4, while 0.2 stays. The place parties are not visited here and
    // get the same cap below.
    ContextFrames::forEachSlot(frame, [](SlotName, auto &slot) {
        if (!slot)
            return;
        slot->source = SlotSource::provisional;
        slot->confidence = std::min(slot->confidence, 0.4);
    });
    if (frame.placeParties)
        for (Slot<Participant> &party : *frame.placeParties) {
            party.source = SlotSource::provisional;
            party.confidence = std::min(party.confidence, 0.4);
            party.detail.clear();
        }
    return frame;
}

QCoro::Task<ContextFrame> ProvisionalProvider::lookup(ResolverInput input, ContextFrame)
{
    co_return frameFor(input);
}

// Works out the subject and transcript afresh for one observation. For a whole list, frameFor
// computes them once and calls relevantTo directly.
bool relevant(const Observation &observation, const ResolverInput &input)
{
    return relevantTo(observation, input.subject(), input.thread.transcript(),
                      ResolverInput::normalizedAddress(input.thread.handle));
}

} // namespace Corvick

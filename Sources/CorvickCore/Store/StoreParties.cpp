// Parties of a job: linking people from the job's context and messages, the owner's edits, and
// the lookups other parts make (conversations, names, versions, activity, allowed recipients).
#include "CorvickCore/Store/StoreParties.hpp"

#include "CorvickCore/Store/StoreLedger.hpp"

#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Domain/Context.hpp"
#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Ledger/LoopLedger.hpp"
#include "CorvickCore/Ledger/Parties.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QSet>

#include <functional>
#include <optional>
#include <utility>

namespace Corvick {

namespace {

constexpr double kMentionConfidence = 0.4;

QDateTime latestActivity(const Conversation &conversation)
{
    return std::max(conversation.lastActivityAt.value_or(Fmt::distantPast()),
                    conversation.lastOutboundAt.value_or(Fmt::distantPast()));
}

// The job's open drafts no longer stand: whom they go to changed.
void staleOpenDrafts(Store &store, const QString &loopID)
{
    store.editStepsOf(loopID, [](Step &step) { return step.kind == StepKind::draft && StepLifecycle::withdraw(step); });
}

} // namespace

QList<Conversation> StoreParties::partyConversations(const Store &store, const Loop &loop)
{
    return LoopLedger::conversations(loop, store.conversations(), store.endpoints(), store.projects(),
                                     &store.conversationIndex());
}

QMap<QString, QString> StoreParties::partyNames(const Store &store)
{
    QList<const Person *> people = Parties::people(store.projects(), std::nullopt);
    QMap<QString, QString> names;
    for (const Conversation &conversation : store.conversations()) {
        QString name = QStringLiteral("Someone");
        for (const Person *person : people) {
            bool found = false;
            for (const Endpoint &endpoint : person->endpoints)
                if (conversation.containsRecipient(endpoint.value, store.endpoints())) {
                    found = true;
                    break;
                }
            if (found) {
                name = person->name;
                break;
            }
        }
        names.insert(conversation.id, name);
    }
    return names;
}

QMap<QString, qint64> StoreParties::partyVersions(const Store &store, const Loop &loop)
{
    QMap<QString, qint64> versions;
    for (const Conversation &conversation : partyConversations(store, loop))
        versions.insert(conversation.id, conversation.activityVersion);
    return versions;
}

QMap<QString, QDateTime> StoreParties::partyActivity(const Store &store, const Loop &loop)
{
    QMap<QString, QDateTime> activity;
    for (const Conversation &conversation : partyConversations(store, loop))
        activity.insert(conversation.id, latestActivity(conversation));
    return activity;
}

bool StoreParties::recipientAllowed(const Store &store, const QString &recipient, const Loop &loop)
{
    if (!loop.parties) {
        // A job that predates parties may still answer its own conversation: its handle and the
        // participants of its own conversations, and nobody else.
        if (Text::isBlank(recipient))
            return false;
        // The handle is keyed as the kind of address it is; an address of another kind, or one
        // whose comparison form is empty (a bare name), is never the handle.
        const Endpoint::Kind kind = Endpoint::kindFor(loop.handle);
        if (!Text::isBlank(loop.handle) && Endpoint::kindFor(recipient) == kind) {
            const QString handleKey = Endpoint::key(kind, loop.handle);
            if (handleKey != Endpoint::key(kind, QString()) && handleKey == Endpoint::key(kind, recipient))
                return true;
        }
        for (const Conversation &conversation : store.conversations())
            if (loop.conversationIDs.contains(conversation.id) &&
                conversation.containsRecipient(recipient, store.endpoints()))
                return true;
        return false;
    }
    const QList<const Person *> people = Parties::people(store.projects(), loop.projectID);
    for (const LoopParty &party : loop.confirmedParties()) {
        if (party.endpointID && Endpoint::matchesRecipient(recipient, *party.endpointID, store.endpoints()))
            return true;
        if (!party.personID)
            continue;
        if (const Person *person = Parties::firstPerson(people, *party.personID))
            for (const Endpoint &endpoint : person->endpoints)
                if (Endpoint::matchesRecipient(recipient, endpoint.id, {endpoint}))
                    return true;
    }
    return false;
}

void StoreParties::linkParties(Store &store, const QString &loopID, const ContextFrame &frame)
{
    if (store.readOnly())
        return;
    const auto index = store.index(loopID);
    if (!index)
        return;
    const Loop loop = store.loops().at(*index);
    QList<LoopParty> parties = loop.parties.value_or(QList<LoopParty>{});

    // Whom the owner confirmed on any job stays confirmed: the same person writing again is not
    // a stranger to vouch for anew. Gathered over every job only when a party is about to be added,
    // since nearly every resolve of a job finds its parties already linked.
    std::optional<std::pair<QSet<QString>, QSet<QString>>> confirmed;
    const auto confirmedElsewhere = [&](const std::optional<QString> &endpointID,
                                        const std::optional<QString> &personID) {
        if (!confirmed) {
            confirmed.emplace();
            for (const Loop &other : store.loops())
                if (other.parties)
                    for (const LoopParty &party : *other.parties)
                        if (party.confirmed && !party.removed) {
                            if (party.endpointID)
                                confirmed->first.insert(*party.endpointID);
                            if (party.personID)
                                confirmed->second.insert(*party.personID);
                        }
        }
        return (endpointID && confirmed->first.contains(*endpointID)) ||
               (personID && confirmed->second.contains(*personID));
    };

    auto add = [&](const Participant &participant, LoopParty::LinkedBy linkedBy, SlotSource source, double confidence) {
        std::optional<QString> endpointID;
        if (!participant.endpoint.isEmpty()) {
            const Endpoint::Kind kind = Endpoint::kindFor(participant.endpoint);
            const QString normalized = Parties::normalizedAs(kind, participant.endpoint);
            for (const Endpoint &endpoint : store.endpoints())
                if (endpoint.kind == kind && endpoint.normalizedValue() == normalized) {
                    endpointID = endpoint.id;
                    break;
                }
            if (!endpointID)
                endpointID = Endpoint::key(kind, participant.endpoint);
        }
        for (const LoopParty &party : parties) {
            if (participant.personID && party.personID == participant.personID)
                return;
            if (endpointID && party.endpointID == endpointID)
                return;
            // Nothing else identifies such a participant: it is linked at most once per job, known
            // by its name and how it was linked.
            if (!participant.personID && !endpointID && !party.personID && !party.endpointID &&
                party.name == participant.name && party.linkedBy == linkedBy)
                return;
        }
        const bool confirms = linkedBy != LoopParty::LinkedBy::mentioned &&
                              (source == SlotSource::memory || confirmedElsewhere(endpointID, participant.personID));
        parties.append(Parties::make(participant.personID, endpointID, participant.name, participant.role, linkedBy,
                                     confidence, confirms));
    };

    if (frame.who)
        for (const Participant &participant : frame.who->value) {
            // A typed task's own "sender" is the owner ("You"), no address and no person: he is
            // not a party to his own task, whom it could be sent to or who could decide on it.
            if (loop.origin == LoopOrigin::composer && !participant.personID && participant.endpoint.isEmpty())
                continue;
            add(participant, LoopParty::LinkedBy::sender, frame.who->source, frame.who->confidence);
        }
    if (frame.placeParties)
        for (const auto &slot : *frame.placeParties)
            add(slot.value, LoopParty::LinkedBy::place, slot.source, slot.confidence);

    if (loop.projectID) {
        QStringList texts;
        for (const LedgerMessage &message : StoreLedger::ledger(store, loop))
            texts.append(message.text);
        const QString search = texts.join(QLatin1Char('\n')) + loop.transcript.value_or(loop.lastMessage);
        for (const Person *person : Parties::people(store.projects(), loop.projectID)) {
            if (!Text::containsFolded(search, person->name))
                continue;
            Participant participant;
            participant.personID = person->id;
            participant.name = person->name;
            participant.endpoint = person->endpoints.isEmpty() ? QString() : person->endpoints.first().value;
            if (!person->relationships.isEmpty())
                participant.role = person->relationships.first().role;
            participant.projectID = loop.projectID;
            add(participant, LoopParty::LinkedBy::mentioned, SlotSource::conversation, kMentionConfidence);
        }
    }

    const auto again = store.index(loopID);
    if (!again)
        return;
    store.editLoop(*again, [&](Loop &edited) { edited.parties = parties; });
}

namespace {
// Edits the first party of the job with this identifier (a removed one only when `removedToo`)
// and clears the job's evaluation stamp; false when the store is read-only or nothing matched.
bool editParty(Store &store, const QString &loopID, const QString &partyID, bool removedToo,
               const std::function<void(LoopParty &)> &edit)
{
    if (store.readOnly())
        return false;
    const auto index = store.index(loopID);
    if (!index)
        return false;
    const std::optional<QList<LoopParty>> &parties = store.loops().at(*index).parties;
    if (!parties)
        return false;
    std::optional<qsizetype> found;
    for (qsizetype i = 0; i < parties->size() && !found; ++i)
        if (parties->at(i).id == partyID && (removedToo || !parties->at(i).removed))
            found = i;
    if (!found)
        return false;
    store.editLoop(*index, [&](Loop &loop) {
        edit((*loop.parties)[*found]);
        loop.evaluatedAt.reset();
    });
    return true;
}

// The owner's word on a party: confirmed, and linked by the owner.
void confirm(LoopParty &party)
{
    party.confirmed = true;
    party.linkedBy = LoopParty::LinkedBy::user;
}

} // namespace

void StoreParties::confirmParty(Store &store, const QString &loopID, const QString &partyID)
{
    if (editParty(store, loopID, partyID, false, confirm))
        store.save();
}

void StoreParties::confirmPartiesIn(Store &store, const QString &loopID, const QString &conversationID)
{
    const auto index = store.index(loopID);
    const auto conversation = std::find_if(store.conversations().cbegin(), store.conversations().cend(),
                                           [&](const Conversation &c) { return c.id == conversationID; });
    if (!index || conversation == store.conversations().cend())
        return;
    // A party takes part by its endpoint: the same identifier, or its address among the participants.
    const auto takesPart = [&](const QString &endpointID) {
        if (conversation->participantIDs.contains(endpointID))
            return true;
        const auto endpoint = std::find_if(store.endpoints().cbegin(), store.endpoints().cend(),
                                           [&](const Endpoint &e) { return e.id == endpointID; });
        return endpoint != store.endpoints().cend() &&
               conversation->containsRecipient(endpoint->value, store.endpoints());
    };
    QStringList unconfirmed;
    for (const LoopParty &party : store.loops().at(*index).activeParties())
        if (!party.confirmed && party.endpointID && takesPart(*party.endpointID))
            unconfirmed.append(party.id);
    bool edited = false;
    for (const QString &partyID : std::as_const(unconfirmed))
        edited = editParty(store, loopID, partyID, false, confirm) || edited;
    if (edited)
        store.save();
}

namespace {

// A conversation on a line that can reach `address` with nobody else in it, named as the line's
// reader names the thread it will find there once a text goes out; none when no configured line
// can reach it.
std::optional<Conversation> openedFor(const QString &address, const QString &endpointID, const Config &config,
                                      const QList<Conversation> &conversations)
{
    if (Endpoint::kindFor(address) != Endpoint::Kind::phone)
        return std::nullopt;
    Conversation opened;
    opened.participantIDs = {endpointID};
    // The phone line is known by the threads read from it: its line identifier is their account.
    const auto line = std::find_if(conversations.cbegin(), conversations.cend(), [](const Conversation &c) {
        return c.channel == Source::quo && !c.account.isEmpty();
    });
    if (config.quo && line != conversations.cend()) {
        opened.channel = Source::quo;
        opened.account = line->account;
        opened.id = Conversation::phoneLineThreadID(line->account, phoneLineNumber(address).value_or(address));
    } else if (config.imessage) {
        opened.channel = Source::imessage;
        opened.account = ownAccount(Source::imessage, std::nullopt, std::nullopt, QString());
        opened.id = Conversation::messagesThreadID(address);
    } else {
        return std::nullopt;
    }
    return opened;
}

} // namespace

std::optional<StoreParties::RecipientRefusal> StoreParties::nameRecipient(Store &store, const QString &loopID,
                                                                          const QString &address)
{
    if (store.readOnly())
        return RecipientRefusal{RecipientRefusal::Reason::readOnly, {}};
    if (!store.index(loopID))
        return RecipientRefusal{RecipientRefusal::Reason::jobGone, {}};
    const QString endpointID = store.endpointFor(address);
    const auto endpoint = std::find_if(store.endpoints().cbegin(), store.endpoints().cend(),
                                       [&](const Endpoint &e) { return e.id == endpointID; });
    std::optional<QString> personID;
    if (endpoint != store.endpoints().cend() && endpoint->personIDs.size() == 1)
        personID = endpoint->personIDs.first();
    const Person *person =
        personID ? Parties::firstPerson(Parties::people(store.projects(), std::nullopt), *personID) : nullptr;
    const QString name = person                                                ? person->name
                         : Endpoint::kindFor(address) == Endpoint::Kind::phone ? Fmt::phone(address)
                                                                               : address;

    const Loop loop = store.loops().at(*store.index(loopID));
    QList<LoopParty> parties = loop.parties.value_or(QList<LoopParty>{});
    const auto named = std::find_if(parties.begin(), parties.end(), [&](const LoopParty &party) {
        return party.endpointID == endpointID || (personID && party.personID == personID);
    });
    // A person the owner took off the job stays off it: no answer brings them back.
    if (named != parties.end() && named->removed)
        return RecipientRefusal{RecipientRefusal::Reason::removed, name};

    std::optional<Conversation> opened;
    const bool takesPart = std::any_of(store.conversations().cbegin(), store.conversations().cend(),
                                       [&](const Conversation &conversation) {
                                           return conversation.participantIDs.contains(endpointID) ||
                                                  conversation.containsRecipient(address, store.endpoints());
                                       });
    if (!takesPart) {
        opened = openedFor(address, endpointID, store.config(), store.conversations());
        if (!opened)
            return RecipientRefusal{RecipientRefusal::Reason::unreachable, name};
    }

    if (named != parties.end()) {
        named->confirmed = true;
        named->linkedBy = LoopParty::LinkedBy::user;
    } else {
        parties.append(Parties::make(personID, endpointID, name, std::nullopt, LoopParty::LinkedBy::user, 1.0, true));
    }
    // The line's name as the jobs read from it carry it.
    std::optional<QString> lineName;
    if (opened)
        for (const Loop &other : store.loops())
            if (other.lineId == opened->account && other.line && !other.line->isEmpty()) {
                lineName = other.line;
                break;
            }
    // Nobody of its own: the job is with them now, as a job opened by their message is with its
    // sender, so its context names them whenever it is resolved.
    const bool withThem = Text::isBlank(loop.handle);
    store.editLoop(*store.index(loopID), [&](Loop &edited) {
        edited.parties = parties;
        edited.evaluatedAt.reset();
        if (withThem) {
            edited.handle = address;
            edited.contact = name;
            edited.personID = personID;
        }
        // Its texts now go out on that line: the job is the line's, as its card and rows say.
        if (withThem && opened) {
            edited.source = opened->channel;
            if (opened->channel == Source::quo) {
                edited.lineId = opened->account;
                edited.line = lineName;
            }
        }
    });
    if (withThem)
        store.frames().remove(loopID);
    if (opened)
        store.editConversations([&](QList<Conversation> &list) { list.append(*opened); });
    store.save();
    return std::nullopt;
}

void StoreParties::setPartyRole(Store &store, const QString &loopID, const QString &partyID, Relationship::Role role)
{
    const bool edited = editParty(store, loopID, partyID, false, [role](LoopParty &party) {
        party.role = role;
        party.linkedBy = LoopParty::LinkedBy::user;
    });
    if (!edited)
        return;
    staleOpenDrafts(store, loopID);
    store.save();
}

void StoreParties::removeParty(Store &store, const QString &loopID, const QString &partyID)
{
    if (!editParty(store, loopID, partyID, true, [](LoopParty &party) { party.removed = true; }))
        return;
    staleOpenDrafts(store, loopID);
    store.save();
}

} // namespace Corvick

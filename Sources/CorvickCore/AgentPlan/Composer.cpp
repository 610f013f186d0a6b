// Composer jobs: the checks, the guessed project, place and person, and the new job itself.
#include "CorvickCore/AgentPlan/Composer.hpp"

#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Ledger/Parties.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreParties.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QSet>

#include <algorithm>

namespace Corvick::Composer {

namespace {

struct Guess
{
    std::optional<QString> projectID;
    std::optional<QString> placeID;
    std::optional<QString> personID;
};

// A named place wins; otherwise the one project the task names by name.
Guess guess(const ProjectIndex &index, const QString &task)
{
    Guess found;
    if (const auto place = index.place(task)) {
        found.projectID = place->first.id;
        found.placeID = place->second.id;
    } else {
        QStringList named;
        for (const Project &project : index.projects) {
            if (Text::containsFolded(task, project.name))
                named.append(project.id);
        }
        if (named.size() == 1)
            found.projectID = named.first();
    }
    QSet<QString> people;
    for (const Project &project : index.projects) {
        if (found.projectID && project.id != *found.projectID)
            continue;
        for (const Person &person : project.people) {
            if (Text::containsFolded(task, person.name))
                people.insert(person.id);
        }
    }
    if (people.size() == 1)
        found.personID = *people.begin();
    return found;
}

} // namespace

QString createComposerLoop(Store &store, const QString &text, const QString &runner, const std::optional<QDateTime> &at,
                           const QString &mode, const QDateTime &now, bool saveImmediately)
{
    if (runner != QLatin1String("claude") && runner != QLatin1String("codex"))
        throw CorvickError(QStringLiteral("Runner must be claude or codex."));
    const QString task = Text::trimWhiteSpace(text);
    if (task.isEmpty())
        throw CorvickError(QStringLiteral("Enter a task first."));
    if (at && (*at <= now || (mode != QLatin1String("run") && mode != QLatin1String("remind"))))
        throw CorvickError(QStringLiteral("Choose a future time."));

    const Guess guessed = guess(store.projects(), task);
    Loop loop;
    loop.id = Text::newIdentifier();
    loop.origin = LoopOrigin::composer;
    loop.state = at ? LoopState::promised : LoopState::working;
    loop.status = Loop::Status::open;
    loop.title = task;
    loop.why = QStringLiteral("Your task");
    loop.action = task;
    loop.agentTask = task;
    loop.doneCondition = QStringLiteral("Review the result");
    loop.handler = at && mode == QLatin1String("remind") ? QStringLiteral("you") : runner;
    loop.contact = QStringLiteral("You");
    loop.source = Source::imessage;
    loop.isGroup = false;
    loop.urgency = Urgency::normal;
    loop.lastSeenActivityVersion = 0;
    loop.lastInboundAt = now;
    loop.createdAt = now;
    loop.updatedAt = now;
    if (at) {
        loop.scheduledTask = true;
        loop.dueAt = at;
        loop.visibleFrom = at;
    }
    loop.projectID = guessed.projectID;
    loop.placeID = guessed.placeID;
    loop.personID = guessed.personID;
    const QString id = loop.id;
    store.editAllLoops([&](QList<Loop> &loops) { loops.append(std::move(loop)); });

    if (saveImmediately && !store.save())
        throw CorvickError(QStringLiteral("Couldn't save the task."));
    return id;
}

void routeNamedNumber(Store &store, const QString &loopID)
{
    const std::optional<qsizetype> at = store.index(loopID);
    if (!at || store.readOnly() || !store.config().quo)
        return;
    const std::optional<QString> number = Parties::namedAddress(store.loops().at(*at).title);
    if (!number || Endpoint::kindFor(*number) != Endpoint::Kind::phone)
        return;
    // The phone line is known by the threads read from it: its line identifier is their account.
    const auto lineThread =
        std::find_if(store.conversations().cbegin(), store.conversations().cend(),
                     [](const Conversation &c) { return c.channel == Source::quo && !c.account.isEmpty(); });
    if (lineThread == store.conversations().cend())
        return;
    const QString line = lineThread->account;
    if (StoreParties::nameRecipient(store, loopID, *number))
        return;
    const QString threadID = Conversation::phoneLineThreadID(line, *number);
    const bool known = std::any_of(store.conversations().cbegin(), store.conversations().cend(),
                                   [&](const Conversation &c) { return c.id == threadID; });
    if (!known) {
        Conversation opened;
        opened.id = threadID;
        opened.channel = Source::quo;
        opened.account = line;
        opened.participantIDs = {store.endpointFor(*number)};
        store.editConversations([&](QList<Conversation> &list) { list.append(opened); });
    }
    std::optional<QString> lineName;
    for (const Loop &other : store.loops())
        if (other.lineId == line && other.line && !other.line->isEmpty()) {
            lineName = other.line;
            break;
        }
    store.editLoop(*store.index(loopID), [&](Loop &edited) {
        edited.conversationIDs = {threadID};
        edited.source = Source::quo;
        edited.lineId = line;
        edited.line = lineName;
    });
    (void)store.save();
}

} // namespace Corvick::Composer

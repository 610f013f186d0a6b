// Naming the jobs that still read their sender's number.
#include "CorvickCore/People/ContactNaming.hpp"

#include "CorvickCore/Ledger/Parties.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Waits/WaitPolicy.hpp"

#include <QSet>

#include <algorithm>

namespace Corvick::ContactNaming {

namespace {

bool oneToOne(const Loop &loop)
{
    return loop.status == Loop::Status::open && !loop.isGroup && !Text::isBlank(loop.handle) &&
           loop.source != Source::calendar;
}

// A party at the job's sender that still reads a number.
bool renames(const LoopParty &party, const Loop &loop, const QList<Endpoint> &endpoints)
{
    return Parties::namedByNumber(party.name) && party.endpointID &&
           Endpoint::matchesRecipient(loop.handle, *party.endpointID, endpoints);
}

} // namespace

QStringList unnamedHandles(const QList<Loop> &loops)
{
    QStringList handles;
    QSet<QString> listed;
    for (const Loop &loop : loops)
        if (oneToOne(loop) && Parties::namedByNumber(loop.contact) && !listed.contains(loop.handle)) {
            listed.insert(loop.handle);
            handles.append(loop.handle);
        }
    return handles;
}

QHash<QString, QString> peopleNames(const Store &store, const QStringList &handles)
{
    QHash<QString, QString> names;
    const Parties::PeopleNames approved(store.projects(), store.observations());
    for (const QString &handle : handles)
        if (const std::optional<QString> name = approved.of(handle))
            names.insert(handle, *name);
    return names;
}

std::optional<Loop> named(const Loop &loop, const QHash<QString, QString> &names, const QList<Endpoint> &endpoints)
{
    if (!oneToOne(loop))
        return std::nullopt;
    QString name = loop.contact;
    if (Parties::namedByNumber(name)) {
        const auto found = names.constFind(loop.handle);
        if (found == names.cend() || !Parties::isName(*found))
            return std::nullopt;
        name = *found;
    } else if (!Parties::isName(name)) {
        return std::nullopt;
    }
    const QList<LoopParty> parties = loop.parties.value_or(QList<LoopParty>{});
    const bool partyRenamed = std::any_of(parties.cbegin(), parties.cend(),
                                          [&](const LoopParty &party) { return renames(party, loop, endpoints); });
    if (name == loop.contact && !partyRenamed)
        return std::nullopt;
    Loop changed = loop;
    changed.contact = name;
    if (partyRenamed)
        for (LoopParty &party : *changed.parties)
            if (renames(party, loop, endpoints))
                party.name = name;
    return changed;
}

void nameJobs(Store &store, const QHash<QString, QString> &names)
{
    for (qsizetype i = 0; i < store.loops().size(); ++i) {
        std::optional<Loop> changed = named(store.loops().at(i), names, store.endpoints());
        if (!changed)
            continue;
        // The parties given a name: the waits on them still say the number they were asked by.
        QHash<QString, QString> renamedParties;
        const QList<LoopParty> before = store.loops().at(i).parties.value_or(QList<LoopParty>{});
        for (const LoopParty &party : changed->parties.value_or(QList<LoopParty>{}))
            for (const LoopParty &old : before)
                if (old.id == party.id && old.name != party.name)
                    renamedParties.insert(party.id, party.name);
        const QString loopID = changed->id;
        store.editLoop(i, [&changed](Loop &loop) { loop = std::move(*changed); });
        if (renamedParties.isEmpty())
            continue;
        store.editStepsOf(loopID, [&renamedParties](Step &step) {
            if (!step.wait || !renamedParties.contains(step.wait->partyID) || !Parties::namedByNumber(step.wait->name))
                return false;
            const QString name = renamedParties.value(step.wait->partyID);
            // Only the title the wait was given for its party; one written otherwise stays.
            const QString was = QStringLiteral("Wait for ") + WaitPolicy::shortName(step.wait->name) + u'\'';
            if (step.title && step.title->startsWith(was))
                step.title =
                    QStringLiteral("Wait for ") + WaitPolicy::shortName(name) + step.title->mid(was.size() - 1);
            step.wait->name = name;
            return true;
        });
    }
}

} // namespace Corvick::ContactNaming

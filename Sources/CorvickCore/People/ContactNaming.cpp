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
    const bool partyRenamed =
        loop.parties && std::any_of(loop.parties->cbegin(), loop.parties->cend(),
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

namespace {

// Names the job at `position` after `named`, and the waits on each party it renamed.
void nameJob(Store &store, qsizetype position, const QHash<QString, QString> &names)
{
    std::optional<Loop> changed = named(store.loops().at(position), names, store.endpoints());
    if (!changed)
        return;
    // The parties given a name: the waits on them still say the number they were asked by.
    QHash<QString, QString> renamedParties;
    const QList<LoopParty> before = store.loops().at(position).parties.value_or(QList<LoopParty>{});
    for (const LoopParty &party : changed->parties.value_or(QList<LoopParty>{}))
        for (const LoopParty &old : before)
            if (old.id == party.id && old.name != party.name)
                renamedParties.insert(party.id, party.name);
    const QString loopID = changed->id;
    store.editLoop(position, [&changed](Loop &loop) { loop = std::move(*changed); });
    if (renamedParties.isEmpty())
        return;
    store.editStepsOf(loopID, [&renamedParties](Step &step) {
        if (!step.wait || !renamedParties.contains(step.wait->partyID) || !Parties::namedByNumber(step.wait->name))
            return false;
        const QString name = renamedParties.value(step.wait->partyID);
        // Only the title the wait was given for its party; one written otherwise stays.
        const QString was = QStringLiteral("Wait for ") + WaitPolicy::shortName(step.wait->name) + u'\'';
        if (step.title && step.title->startsWith(was))
            step.title = QStringLiteral("Wait for ") + WaitPolicy::shortName(name) + step.title->mid(was.size() - 1);
        step.wait->name = name;
        return true;
    });
}

} // namespace

void nameJobs(Store &store, const QHash<QString, QString> &names)
{
    for (qsizetype i = 0; i < store.loops().size(); ++i)
        nameJob(store, i, names);
}

void Follower::follow(const Store &store)
{
    const std::optional<QList<QString>> changed =
        m_seen ? store.loopsJournal().since(*m_seen) : std::optional<QList<QString>>();
    m_seen = store.loopsJournal().serial();
    if (!changed) {
        m_all = true;
        m_changed.clear();
        m_unnamed.clear();
        for (const Loop &loop : store.loops())
            if (oneToOne(loop) && Parties::namedByNumber(loop.contact))
                m_unnamed.insert(loop.id, loop.handle);
        return;
    }
    for (const QString &id : *changed) {
        if (!m_all)
            m_changed.insert(id);
        const std::optional<qsizetype> position = store.index(id);
        const Loop *loop = position ? &store.loops().at(*position) : nullptr;
        if (loop && oneToOne(*loop) && Parties::namedByNumber(loop->contact))
            m_unnamed.insert(id, loop->handle);
        else
            m_unnamed.remove(id);
    }
}

QStringList Follower::handles(const Store &store)
{
    follow(store);
    QStringList handles;
    QSet<QString> listed;
    for (const QString &handle : std::as_const(m_unnamed))
        if (!listed.contains(handle)) {
            listed.insert(handle);
            handles.append(handle);
        }
    return handles;
}

void Follower::nameJobs(Store &store, const QHash<QString, QString> &names)
{
    follow(store);
    if (m_all) {
        ContactNaming::nameJobs(store, names);
    } else {
        QSet<QString> visited = m_changed;
        for (auto job = m_unnamed.cbegin(); job != m_unnamed.cend(); ++job)
            if (names.contains(job.value()))
                visited.insert(job.key());
        for (const QString &id : std::as_const(visited))
            if (const std::optional<qsizetype> position = store.index(id))
                nameJob(store, *position, names);
    }
    // The jobs named just now leave the unnamed ones; none is left to read again.
    follow(store);
    m_all = false;
    m_changed.clear();
}

} // namespace Corvick::ContactNaming

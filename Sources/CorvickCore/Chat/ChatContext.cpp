// Context references of a chat message and the panel's active and suggested chips.
#include "CorvickCore/Chat/ChatContext.hpp"

#include "CorvickCore/People/PeopleDirectory.hpp"
#include "CorvickCore/Store/Store.hpp"

namespace Corvick::ChatContext {

QList<ChatContextRef> selected(bool today, const std::optional<Loop> &job, const std::optional<Person> &person,
                               const std::optional<Project> &business)
{
    QList<ChatContextRef> refs;
    if (today)
        refs.append({QStringLiteral("today"), QStringLiteral("today"), QStringLiteral("Today")});
    if (job)
        refs.append({QStringLiteral("job"), job->id, job->title});
    if (person)
        refs.append({QStringLiteral("person"), person->id, person->name});
    if (business)
        refs.append({QStringLiteral("business"), business->id, business->name});
    return refs;
}

QList<ChatContextRef> attaching(const ChatContextRef &ref, const QList<ChatContextRef> &list)
{
    for (const ChatContextRef &held : list)
        if (held.kind == ref.kind && held.id == ref.id)
            return list;
    QList<ChatContextRef> result{ref};
    result.append(list);
    return result;
}

Split split(const QList<ChatContextRef> &selected, const QList<ChatContextRef> &attached, const QSet<QString> &excluded)
{
    Split result;
    QSet<QString> active;
    const auto take = [&](const ChatContextRef &ref) {
        const QString key = ref.key();
        if (excluded.contains(key) || active.contains(key))
            return;
        active.insert(key);
        result.active.append(ref);
    };
    for (const ChatContextRef &ref : selected)
        if (ref.kind == QLatin1String("today"))
            take(ref);
    for (const ChatContextRef &ref : attached)
        take(ref);
    // A "today" reference is never offered: removing it hides it for as long as the window shows it.
    for (const ChatContextRef &ref : selected)
        if (ref.kind != QLatin1String("today") && !active.contains(ref.key()))
            result.suggested.append(ref);
    return result;
}

QList<ChatContextRef> choices(const Store &store, const QMap<QString, QString> &contactNames, const QSet<QString> &mine)
{
    QList<PeopleDirectory::Name> people = PeopleDirectory::names(store, contactNames, mine);
    QList<ChatContextRef> refs;
    refs.reserve(store.loops().size() + people.size() + store.projects().projects.size() + store.routines().size());
    const QString job = QStringLiteral("job");
    for (const Loop &loop : store.loops())
        refs.append({job, loop.id, loop.title});
    const QString person = QStringLiteral("person");
    for (PeopleDirectory::Name &name : people)
        refs.append({person, std::move(name.id), std::move(name.name)});
    for (const Project &project : store.projects().projects)
        refs.append({QStringLiteral("business"), project.id, project.name});
    for (const PolicyKit::Routine &routine : store.routines())
        refs.append({QStringLiteral("routine"), routine.id(), routine.title});
    return refs;
}

} // namespace Corvick::ChatContext

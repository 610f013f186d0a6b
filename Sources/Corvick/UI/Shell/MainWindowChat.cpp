// What the main window hands the chat for each screen, and where a chat card takes the owner.
#include "Corvick/UI/Shell/MainWindowModel.hpp"

#include "CorvickCore/Domain/Chat.hpp"
#include "CorvickCore/Store/Store.hpp"

namespace Corvick {

QList<ChatReference> MainWindowModel::chatContext() const
{
    using Kind = AppRoute::Kind;
    const auto on = [this](Kind kind) { return m_route && m_route->kind == kind; };
    std::optional<QString> jobID;
    if (on(Kind::loop))
        jobID = m_route->id;
    else if (on(Kind::today) || on(Kind::loops))
        jobID = m_selected;
    std::optional<QString> personID;
    if (on(Kind::person))
        personID = m_route->id;
    else if (on(Kind::people))
        personID = m_peopleSelection;

    QList<ChatReference> references;
    if (on(Kind::today) || on(Kind::chat))
        references.append({QStringLiteral("today"), QStringLiteral("today"), QStringLiteral("Today")});
    if (jobID)
        for (const Loop &loop : m_store.loops())
            if (loop.id == *jobID) {
                references.append({QStringLiteral("job"), loop.id, loop.title});
                break;
            }
    if (personID) {
        std::optional<QString> name;
        for (const Project &project : m_store.projects().projects) {
            for (const Person &person : project.people)
                if (person.id == *personID) {
                    name = person.name;
                    break;
                }
            if (name)
                break;
        }
        if (!name) {
            // An address seen only in conversations: its row id is "seen:" and the address key.
            const auto contact = m_contactNames.constFind(*personID);
            name = contact != m_contactNames.constEnd() ? contact->mid(5) : QStringLiteral("Selected person");
        }
        references.append({QStringLiteral("person"), *personID, *name});
    }
    if (on(Kind::project))
        for (const Project &project : m_store.projects().projects)
            if (project.id == m_route->id) {
                references.append({QStringLiteral("business"), project.id, project.name});
                break;
            }
    return references;
}

void MainWindowModel::openChatAction(const ChatAction &action)
{
    using Kind = AppRoute::Kind;
    const QString &type = action.type;
    if (type == QLatin1String("routine")) {
        setRoute(AppRoute::of(Kind::routines));
    } else if (type == QLatin1String("addPerson") || type == QLatin1String("rule")) {
        setRoute(AppRoute::of(Kind::learned));
    } else if (type == QLatin1String("open")) {
        const QString screen = action.fields.value(QStringLiteral("screen"));
        if (screen == QLatin1String("job"))
            setRoute(AppRoute::loop(action.target));
        else if (screen == QLatin1String("person"))
            setRoute(AppRoute::person(action.target));
        else if (screen == QLatin1String("business"))
            setRoute(AppRoute::project(action.target));
        else if (screen == QLatin1String("routine") || screen == QLatin1String("routines"))
            setRoute(AppRoute::of(Kind::routines));
        else if (screen == QLatin1String("people"))
            setRoute(AppRoute::of(Kind::people));
        else if (screen == QLatin1String("learned"))
            setRoute(AppRoute::of(Kind::learned));
        else if (screen == QLatin1String("settings"))
            setRoute(AppRoute::of(Kind::settings));
        else
            setRoute(AppRoute::of(Kind::today));
    } else {
        setRoute(AppRoute::loop(action.target));
    }
}

} // namespace Corvick

// The main window's routes: the route and its back stack, the sidebar's writes, the screen a
// route shows and the view-models made for it.
#include "Corvick/UI/Shell/MainWindowModel.hpp"

#include "Corvick/UI/Shell/ItemActions.hpp"
#include "Corvick/UI/Shell/OpenJobsSnapshot.hpp"
#include "Corvick/UI/Shell/ShellDestinations.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <algorithm>

namespace Corvick {

void MainWindowModel::setRoute(std::optional<AppRoute> route)
{
    if (route == m_route)
        return;
    if (m_restoringRoute) {
        m_restoringRoute = false;
    } else {
        m_history.push(NavEntry{m_route, m_selected, m_peopleSelection, m_todayFilter});
        Q_EMIT historyChanged();
    }
    writeRoute(std::move(route));
}

void MainWindowModel::writeRoute(std::optional<AppRoute> route)
{
    m_route = std::move(route);
    // A route change leaves nothing focused (no edit waits for a card) and closes the job page's chat.
    m_jobChatOpen = false;
    ItemActions::shared().dropWaiting();
    Q_EMIT routeChanged();
    Q_EMIT destinationChanged();
    Q_EMIT chatChanged();
    Q_EMIT focusCleared();
}

void MainWindowModel::setSidebarRoute(const AppRoute &route)
{
    m_history.clear();
    Q_EMIT historyChanged();
    m_restoringRoute = !(m_route == std::optional(route));
    setRoute(route);
}

void MainWindowModel::goBack()
{
    const std::optional<NavEntry> entry = m_history.pop();
    Q_EMIT historyChanged();
    const std::optional<AppRoute> today = AppRoute::of(AppRoute::Kind::today);
    if (!entry) {
        m_restoringRoute = m_route != today;
        setRoute(today);
        return;
    }
    m_restoringRoute = entry->route != m_route;
    m_selected = entry->selected;
    m_peopleSelection = entry->peopleSelection;
    m_todayFilter = entry->todayFilter;
    Q_EMIT selectionChanged();
    setRoute(entry->route);
}

QString MainWindowModel::backLabel() const
{
    const NavEntry *top = m_history.top();
    if (!top)
        return QStringLiteral("Today");
    if (top->route && top->route->kind == AppRoute::Kind::project) {
        for (const Project &project : m_store.projects().projects)
            if (project.id == top->route->id)
                return project.name;
        return QStringLiteral("Projects");
    }
    return AppRoute::title(top->route);
}

QString MainWindowModel::headerTitle() const
{
    if (m_route && (m_route->kind == AppRoute::Kind::loop || m_route->kind == AppRoute::Kind::routines ||
                    m_route->kind == AppRoute::Kind::settings))
        return {};
    return title();
}

bool MainWindowModel::inCard() const
{
    return !m_route || (m_route->kind != AppRoute::Kind::today && m_route->kind != AppRoute::Kind::chat);
}

bool MainWindowModel::floatingToggleShown() const
{
    return m_route && m_route->kind != AppRoute::Kind::chat && m_route->kind != AppRoute::Kind::today;
}

QUrl MainWindowModel::destination() const
{
    const AppRoute route = m_route.value_or(AppRoute::of(AppRoute::Kind::today));
    // A page whose job or project is gone shows the empty card.
    if (route.kind == AppRoute::Kind::loop && !m_store.index(route.id))
        return {};
    if (route.kind == AppRoute::Kind::project) {
        const QList<Project> &projects = m_store.projects().projects;
        if (std::none_of(projects.begin(), projects.end(), [&](const Project &p) { return p.id == route.id; }))
            return {};
    }
    // A person page is the People screen opened on that person.
    return ShellDestinations::screen(route.kind == AppRoute::Kind::person ? AppRoute::Kind::people : route.kind);
}

QUrl MainWindowModel::setupScreen() const
{
    return ShellDestinations::setupScreen();
}

QUrl MainWindowModel::chatScreen() const
{
    return ShellDestinations::screen(AppRoute::Kind::chat);
}

QUrl MainWindowModel::paletteScreen() const
{
    return ShellDestinations::paletteScreen();
}

QObject *MainWindowModel::screenModel(const QString &kind, const QString &routeId)
{
    const std::optional<AppRoute::Kind> k = AppRoute::kindFromWord(kind);
    if (!k)
        return nullptr;
    QObject *model = ShellDestinations::makeModel(*k, *this, AppRoute::carriesId(*k) ? routeId : QString());
    if (model && !model->parent())
        model->setParent(this);
    return model;
}

QObject *MainWindowModel::setupModel(const QString &demoStep)
{
    QObject *model = ShellDestinations::makeSetupModel(*this, demoStep);
    if (model && !model->parent())
        model->setParent(this);
    return model;
}

void MainWindowModel::releaseScreenModel(QObject *model)
{
    // Deferred: the screen's bindings still hold it while the screen is being destroyed.
    if (model && model->parent() == this)
        model->deleteLater();
}

void MainWindowModel::navigate(const QString &kind, const QString &id)
{
    if (const auto k = AppRoute::kindFromWord(kind))
        setRoute(AppRoute{*k, AppRoute::carriesId(*k) ? id : QString()});
}

void MainWindowModel::sidebarNavigate(const QString &kind, const QString &id)
{
    const auto k = AppRoute::kindFromWord(kind);
    if (!k)
        return;
    setSidebarRoute(AppRoute{*k, AppRoute::carriesId(*k) ? id : QString()});
    // The Today row also clears the Today filter; no other row touches it.
    if (*k == AppRoute::Kind::today)
        setTodayFilter(std::nullopt);
}

void MainWindowModel::reviewDrafts()
{
    sidebarNavigate(QStringLiteral("today"));
    setTodayFilter(QStringLiteral("ready"));
    // The drafts the button counts are those of the digest's ready jobs: the first of them is the
    // one it opens on, never the job selected before.
    const QStringList &ready = m_jobs.digest().readyIDs;
    if (!ready.isEmpty())
        setSelected(ready.first());
}

} // namespace Corvick

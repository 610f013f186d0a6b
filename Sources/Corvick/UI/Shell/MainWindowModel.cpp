// The main window: its making, the selections, the callbacks handed to the screens, deep links
// and its coming on screen. The other parts: MainWindowRoutes, MainWindowSideChat, MainWindowSetup,
// MainWindowPalette, MainWindowDemo, MainWindowChat (chat hosting) and MainWindowKeys.
#include "Corvick/UI/Shell/MainWindowModel.hpp"

#include "Corvick/UI/Shell/ItemActions.hpp"
#include "Corvick/UI/Shell/OpenJobsSnapshot.hpp"
#include "CorvickCore/Presenters/SetupProgress.hpp"
#include "CorvickCore/ScreenPorts/ShellActions.hpp"
#include "CorvickCore/Store/Store.hpp"

namespace Corvick {

// The snapshot, its store and the actions are kept by reference, so they must outlive this object.
// JobInteraction is a child and is deleted with it.
MainWindowModel::MainWindowModel(OpenJobsSnapshot &jobs, ShellActions &actions, Options options, QObject *parent)
    : QObject(parent)
    , m_jobs(jobs)
    , m_store(jobs.store())
    , m_actions(actions)
    , m_options(std::move(options))
    , m_jobInteraction(new JobInteraction(this))
{
    // Signal to signal: a change in the reporters' combined state reaches QML as this object's own
    // notification.
    connect(m_jobInteraction, &JobInteraction::activeChanged, this, &MainWindowModel::jobInteractionChanged);
    readChatPanel();
    // "setup-" is six characters long, so for "setup-accounts" mid(6) passes on "accounts". The
    // view points into screen, which lives until the end of this statement.
    if (const auto screen = demoScreen(); screen && screen->startsWith(QLatin1String("setup-")))
        m_demoSetupStep = setupStepFromWord(QStringView(*screen).mid(6));
    // Filled once here, which is why the property can be CONSTANT. A read-only store that gives no
    // reason leaves it empty.
    if (m_store.readOnly())
        m_heldReason = m_store.readOnlyReason().value_or(QString());
    // A folder held elsewhere loads nothing: it only looks new, and setup could save nothing.
    m_showSetup = m_demoSetupStep.has_value() || (!m_store.readOnly() && SetupProgress::needsSetup(m_store));
}

MainWindowModel::~MainWindowModel()
{
    // ItemActions is shared and lives on after this window, so an action still waiting for its
    // job's card is dropped here.
    ItemActions::shared().dropWaiting();
}

// --- Selections -------------------------------------------------------------------------------

void MainWindowModel::setSelected(std::optional<QString> id)
{
    // Choosing the same job again returns before dropWaiting() below, so an action waiting for
    // that job is kept.
    if (id == m_selected)
        return;
    m_selected = std::move(id);
    // An edit asked for the job before its card was made is not wanted on another one.
    ItemActions::shared().dropWaiting();
    Q_EMIT selectionChanged();
}

void MainWindowModel::setPeopleSelection(std::optional<QString> id)
{
    // The guard keeps a QML binding that writes back the value it just read from setting off
    // another round of signals.
    if (id == m_peopleSelection)
        return;
    m_peopleSelection = std::move(id);
    Q_EMIT selectionChanged();
}

// Shares selectionChanged with the two selections above, so a change to one makes QML read all
// three again.
void MainWindowModel::setTodayFilter(std::optional<QString> queue)
{
    if (queue == m_todayFilter)
        return;
    m_todayFilter = std::move(queue);
    Q_EMIT selectionChanged();
}

// --- Callbacks --------------------------------------------------------------------------------

void MainWindowModel::checkNow()
{
    m_actions.checkNow();
}

void MainWindowModel::composer(bool voice)
{
    // All three fields are set before the one signal, so a binding never sees the new voice flag
    // with the old text. Words left from an earlier palette are cleared.
    m_paletteText.clear();
    m_paletteVoice = voice;
    m_palette = true;
    Q_EMIT paletteChanged();
}

void MainWindowModel::showAll(const QString &section)
{
    AllLoopsQuery query;
    // Starts from a fresh query, so filters left from an earlier visit to All jobs are gone. It is
    // stored before the route changes because setting m_query sends no signal: a screen made by
    // the route change must already find it.
    query.todaySection = section;
    m_query = query;
    setRoute(AppRoute::of(AppRoute::Kind::loops));
}

void MainWindowModel::handOffPerson(const QString &name)
{
    // The text ends in ": " so that the owner can go on typing the request right after it.
    openPalette(QStringLiteral("Help ") + (name.isEmpty() ? QStringLiteral("this person") : name) +
                QStringLiteral(": "));
}

void MainWindowModel::handOffProject(const QString &projectName)
{
    openPalette(QStringLiteral("For ") + projectName + QStringLiteral(": "));
}

void MainWindowModel::reportJobInteraction(const QString &reporter, bool busy)
{
    m_jobInteraction->report(reporter, busy);
}

// --- Links and appearance ---------------------------------------------------------------------

bool MainWindowModel::applyLink(const std::optional<DeepLink> &link)
{
    if (!link)
        return false;
    switch (link->kind) {
    case DeepLink::Kind::loop:
        setRoute(AppRoute::loop(link->id));
        break;
    case DeepLink::Kind::person:
        setRoute(AppRoute::person(link->id));
        break;
    case DeepLink::Kind::project:
        setRoute(AppRoute::project(link->id));
        break;
    // These two change no route, yet the link still counts as taken: true is returned and the
    // caller clears it.
    case DeepLink::Kind::routine:
    case DeepLink::Kind::run:
        break;
    }
    return true;
}

void MainWindowModel::appear()
{
    // A job needing approval comes first, then the first open job. With neither, the selection is
    // cleared.
    const QList<Loop> &approval = m_jobs.needsApproval();
    const std::optional<Loop> &first = m_jobs.firstOpen();
    setSelected(!approval.isEmpty() ? std::optional(approval.first().id)
                : first             ? std::optional(first->id)
                                    : std::nullopt);
    // Last, so that the demo's choice stands over the selection just made. On a folder that is not
    // demo data it returns at once.
    demoRoute();
}

} // namespace Corvick

// One row per hosted screen: its QML page and the view-model it is created with. A page starts from
// what the shell keeps (selection, filter, query) and writes the owner's changes back to it.
#include "Corvick/App/Screens.hpp"

#include "Corvick/App/EngineJobActions.hpp"
#include "Corvick/App/EngineRoutineActions.hpp"
#include "Corvick/App/LiveSetup.hpp"
#include "Corvick/Engine/Engine.hpp"
#include "Corvick/UI/AllJobs/AllJobsViewModel.hpp"
#include "Corvick/UI/Job/JobPageModel.hpp"
#include "Corvick/UI/Job/QuestionCardModel.hpp"
#include "Corvick/UI/Learned/LearnedViewModel.hpp"
#include "Corvick/UI/People/PeopleViewModel.hpp"
#include "Corvick/UI/People/ProjectViewModel.hpp"
#include "Corvick/UI/Routines/RoutinesViewModel.hpp"
#include "Corvick/UI/Settings/SettingsViewModel.hpp"
#include "Corvick/UI/Setup/SourceSetupCardModel.hpp"
#include "Corvick/UI/Shell/MainWindowModel.hpp"
#include "Corvick/UI/Shell/ShellDestinations.hpp"
#include "Corvick/UI/Today/TodayViewModel.hpp"
#include "Corvick/UI/WorkApps/WorkAppsViewModel.hpp"
#include "CorvickCore/AgentTasks/LiveTodaySummaryWriter.hpp"
#include "CorvickCore/Connectors/StoreConnectorStates.hpp"
#include "CorvickCore/People/FeatureModel.hpp"
#include "CorvickCore/People/StorePeopleActions.hpp"
#include "CorvickCore/ScreenPorts/ShellActions.hpp"
#include "CorvickCore/Setup/StoreSetupActions.hpp"
#include "CorvickCore/Setup/StoreSourceActions.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Owner.hpp"

#include <QGuiApplication>
#include <QPointer>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Corvick_TodayPlugin)
Q_IMPORT_QML_PLUGIN(Corvick_AllJobsPlugin)
Q_IMPORT_QML_PLUGIN(Corvick_PagesPlugin)
Q_IMPORT_QML_PLUGIN(Corvick_PeoplePlugin)
Q_IMPORT_QML_PLUGIN(Corvick_RoutinesPlugin)
Q_IMPORT_QML_PLUGIN(Corvick_LearnedPlugin)
Q_IMPORT_QML_PLUGIN(Corvick_JobPlugin)
Q_IMPORT_QML_PLUGIN(Corvick_SetupPlugin)
Q_IMPORT_QML_PLUGIN(Corvick_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Corvick_WorkAppsPlugin)

namespace Corvick {

namespace {

QUrl page(const char *path)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Corvick/") + QLatin1String(path));
}

// Saves the step and opens setup there (the Settings and source-card buttons).
std::function<bool(const QString &)> runSetupOf(MainWindowModel &shell)
{
    return [shell = QPointer(&shell)](const QString &step) { return shell && shell->runSetup(step); };
}

// The card over Today that explains the failing sources and fixes them.
Setup::SourceSetupCardModel *makeSourceCard(const ScreenServices &services, MainWindowModel &shell, QObject *parent)
{
    Setup::SourceSetupCardModel::Services card;
    if (Engine *engine = services.engine)
        card.check = [engine] { return engine->cycle(); };
    card.runSetup = runSetupOf(shell);
    card.desktop = services.desktop;
    return new Setup::SourceSetupCardModel(std::move(card), parent);
}

QObject *makeToday(const ScreenServices &services, MainWindowModel &shell)
{
    Store &store = services.store;
    ShellActions &actions = services.actions;
    Today::TodayViewModel::Options options;
    options.writer = std::make_shared<LiveTodaySummaryWriter>(store.home(), store.config());
    options.reevaluate = [&actions](const QString &id, bool force) { actions.queueReevaluation(id, force); };
    options.seen = [&actions] { actions.markTodaySeen(); };
    options.fullName = Owner::fullUserName();
    options.digests = services.todayDigests;
    auto *model = new Today::TodayViewModel(store, std::move(options), &shell);
    Setup::SourceSetupCardModel *card = makeSourceCard(services, shell, model);
    card->setSources(model->failingFreshness());
    QObject::connect(model, &Today::TodayViewModel::textsChanged, card,
                     [model, card] { card->setSources(model->failingFreshness()); });
    model->setSourceCard(card);
    model->setFilter(shell.todayFilterText());
    model->setSelected(shell.selectedText());
    // Beside the open chat there is no room for a job's pane: the list takes the whole width and a
    // row opens the job's own page.
    model->setCompact(shell.chatOpen());
    QObject::connect(&shell, &MainWindowModel::chatChanged, model,
                     [model, &shell] { model->setCompact(shell.chatOpen()); });
    // The shell's selection also moves by keys; the two follow each other.
    QObject::connect(model, &Today::TodayViewModel::selectedChanged, &shell,
                     [model, &shell] { shell.setSelectedText(model->selected()); });
    QObject::connect(model, &Today::TodayViewModel::filterChanged, &shell,
                     [model, &shell] { shell.setTodayFilterText(model->filter()); });
    QObject::connect(&shell, &MainWindowModel::selectionChanged, model, [model, &shell] {
        if (model->filter() != shell.todayFilterText())
            model->setFilter(shell.todayFilterText());
        if (model->selected() != shell.selectedText())
            model->setSelected(shell.selectedText());
    });
    QObject::connect(model, &Today::TodayViewModel::showAllRequested, &shell, &MainWindowModel::showAll);
    QObject::connect(model, &Today::TodayViewModel::openFullRequested, &shell, &MainWindowModel::open);
    QObject::connect(model, &Today::TodayViewModel::composerRequested, &shell, [&shell] { shell.composer(false); });
    QObject::connect(model, &Today::TodayViewModel::composerVoiceRequested, &shell, [&shell] { shell.composer(true); });
    QObject::connect(model, &Today::TodayViewModel::reviewLearnedRequested, &shell, &MainWindowModel::reviewLearned);
    QObject::connect(model, &Today::TodayViewModel::chatToggleRequested, &shell, &MainWindowModel::toggleChat);
    return model;
}

QObject *makeAllJobs(Store &store, MainWindowModel &shell)
{
    auto *model = new AllJobs::AllJobsViewModel(store, QTimeZone::systemTimeZone(), &shell);
    model->setQuery(shell.query());
    QObject::connect(model, &AllJobs::AllJobsViewModel::queryChanged, &shell,
                     [model, &shell] { shell.setQuery(model->query()); });
    QObject::connect(model, &AllJobs::AllJobsViewModel::openRequested, &shell, &MainWindowModel::open);
    return model;
}

// The People screen; on a person's route it selects that person.
QObject *makePeople(const ScreenServices &services, MainWindowModel &shell, const QString &personID)
{
    auto *model = new People::PeopleViewModel(services.store, *services.people, *services.features,
                                              std::make_shared<StorePeopleActions>(services.store),
                                              QTimeZone::systemTimeZone(), &shell);
    model->setSelection(shell.peopleSelectionText());
    model->setRequestedID(personID);
    QObject::connect(model, &People::PeopleViewModel::selectionChanged, &shell,
                     [model, &shell] { shell.setPeopleSelectionText(model->selection()); });
    QObject::connect(&shell, &MainWindowModel::selectionChanged, model, [model, &shell] {
        if (model->selection() != shell.peopleSelectionText())
            model->setSelection(shell.peopleSelectionText());
    });
    QObject::connect(model, &People::PeopleViewModel::openRequested, &shell, &MainWindowModel::open);
    QObject::connect(model, &People::PeopleViewModel::handOffRequested, &shell, &MainWindowModel::handOffPerson);
    QObject::connect(model, &People::PeopleViewModel::learnedRequested, &shell, &MainWindowModel::reviewLearned);
    return model;
}

QObject *makeProject(const ScreenServices &services, MainWindowModel &shell, const QString &projectID)
{
    auto *model = new People::ProjectViewModel(services.store, *services.features,
                                               std::make_shared<StorePeopleActions>(services.store), projectID, &shell);
    QObject::connect(model, &People::ProjectViewModel::openRequested, &shell, &MainWindowModel::open);
    QObject::connect(model, &People::ProjectViewModel::handOffRequested, &shell, &MainWindowModel::handOffProject);
    return model;
}

QObject *makeRoutines(const ScreenServices &services, MainWindowModel &shell)
{
    Routines::RoutinesViewModel::Options options;
    if (Engine *engine = services.engine)
        options.actions = std::make_shared<EngineRoutineActions>(*engine);
    return new Routines::RoutinesViewModel(*services.features, services.store, *services.approvals, std::move(options),
                                           &shell);
}

// The work-apps panel of Settings and of setup's accounts page.
WorkAppsUI::WorkAppsViewModel *makeWorkApps(const ScreenServices &services, QObject *parent)
{
    WorkAppsUI::WorkAppsViewModel::Services apps = services.workApps();
    apps.sources = std::make_shared<StoreSourceActions>(services.store);
    return new WorkAppsUI::WorkAppsViewModel(services.store, std::move(apps), parent);
}

// The connectors Settings lists: the data folder's recipes, or the demo's sample rows.
QList<Settings::ConnectorRow> listConnectors(Store &store, const FeatureModel &features)
{
    if (!features.live())
        return Settings::connectorRows(features.provider().connectors());
    StoreConnectorStates states(store);
    return Settings::connectorRows(ConnectorManager(states).list());
}

QObject *makeSettings(const ScreenServices &services, MainWindowModel &shell)
{
    Settings::SettingsViewModel::Services settings;
    settings.connectors = [store = &services.store, features = services.features] {
        return listConnectors(*store, *features);
    };
    settings.runSetup = runSetupOf(shell);
    settings.desktop = services.desktop;
    settings.secrets = services.secrets;
    if (services.agents)
        settings.agents = services.agents;
    auto *model = new Settings::SettingsViewModel(services.store, std::move(settings), &shell);
    if (services.workApps)
        model->setWorkApps(makeWorkApps(services, model));
    return model;
}

QObject *makeSetup(const ScreenServices &services, MainWindowModel &shell, const QString &demoStep)
{
    std::function<void()> startEngine;
    std::function<void()> reloadVault;
    if (Engine *engine = services.engine) {
        startEngine = [engine] { engine->start(); };
        reloadVault = [engine] { engine->reloadVault(); };
    }
    Setup::SetupViewModel::Services live =
        Setup::liveServices(services.desktop, services.secrets, services.store.config().quoWebURL,
                            std::move(startEngine), std::move(reloadVault));
    if (services.agents)
        live.agents = services.agents;
    live.sources = std::make_shared<StoreSourceActions>(services.store);
    live.setup = std::make_shared<StoreSetupActions>(services.store);
    auto *model = new Setup::SetupViewModel(services.store, std::move(live), setupStepFromWord(demoStep), &shell);
    if (services.workApps)
        model->setWorkApps(makeWorkApps(services, model));
    QObject::connect(model, &Setup::SetupViewModel::finished, &shell, &MainWindowModel::setupFinished);
    // The folder picker answers later, perhaps after the flow went away.
    QObject::connect(model, &Setup::SetupViewModel::pickFolder, model, [pick = services.pickFolder, model] {
        if (!pick)
            return;
        pick([model = QPointer(model)](const QString &path) {
            if (model)
                model->folderChosen(path);
        });
    });
    // Back from the desktop's settings: the checks run again.
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, model, [model](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            model->applicationActivated();
    });
    return model;
}

// A job's page: the full window's for the route's job, or the pane Today embeds for its selected
// job (made with no job; Today sets it and asks for "Open full window").
QObject *makeJobPage(const ScreenServices &services, MainWindowModel &shell, const QString &loopID)
{
    Job::JobPageModel::Options options;
    options.ownerName = Owner::fullUserName();
    options.interaction = shell.jobInteractionState();
    options.approve.arguments = services.arguments;
    ShellActions &actions = services.actions;
    options.reevaluate = [&actions](const QString &id, bool force) { actions.queueReevaluation(id, force); };
    auto *jobActions = new EngineJobActions(*services.engine, &shell);
    auto *model = new Job::JobPageModel(*jobActions, std::move(options), &shell);
    jobActions->setParent(model);
    model->setLoopId(loopID);
    QObject::connect(model, &Job::JobPageModel::openFullRequested, &shell, &MainWindowModel::open);
    QObject::connect(model, &Job::JobPageModel::openProfileRequested, &shell, &MainWindowModel::openPerson);
    return model;
}

} // namespace

void registerScreens(const ScreenServices &services)
{
    using Kind = AppRoute::Kind;
    Store *store = &services.store;
    ShellDestinations::add(Kind::today, page("Today/TodayPage.qml"),
                           [services](MainWindowModel &shell, const QString &) { return makeToday(services, shell); });
    ShellDestinations::add(Kind::loops, page("AllJobs/AllJobsPage.qml"),
                           [store](MainWindowModel &shell, const QString &) { return makeAllJobs(*store, shell); });
    const auto people = [services](MainWindowModel &shell, const QString &personID) {
        return makePeople(services, shell, personID);
    };
    ShellDestinations::add(Kind::people, page("Pages/PeoplePage.qml"), people);
    ShellDestinations::add(Kind::person, page("Pages/PeoplePage.qml"), people);
    ShellDestinations::add(Kind::project, page("Pages/ProjectPage.qml"),
                           [services](MainWindowModel &shell, const QString &projectID) {
                               return makeProject(services, shell, projectID);
                           });
    ShellDestinations::add(
        Kind::routines, page("Pages/RoutinesPage.qml"),
        [services](MainWindowModel &shell, const QString &) { return makeRoutines(services, shell); });
    ShellDestinations::add(Kind::learned, page("Pages/LearnedPage.qml"),
                           [services](MainWindowModel &shell, const QString &) -> QObject * {
                               auto *model = new Learned::LearnedViewModel(*services.features, &services.store, &shell);
                               if (services.engine)
                                   model->setRuleActions(new EngineJobActions(*services.engine, model));
                               return model;
                           });
    ShellDestinations::add(
        Kind::settings, page("Pages/SettingsPage.qml"),
        [services](MainWindowModel &shell, const QString &) { return makeSettings(services, shell); });
    ShellDestinations::setSetupScreen(
        page("Pages/SetupPage.qml"),
        [services](MainWindowModel &shell, const QString &demoStep) { return makeSetup(services, shell, demoStep); });
    if (services.engine) {
        ShellDestinations::add(
            Kind::loop, page("Job/LoopDetailPage.qml"),
            [services](MainWindowModel &shell, const QString &loopID) { return makeJobPage(services, shell, loopID); });
    }
}

TrayApproveButton trayApproveButton(Engine &engine, Job::ApproveButtonController::Options options)
{
    return {page("Job/ApproveButton.qml"), page("Job/GuideButton.qml"),
            [&engine, options](const QString &loopID, const QString &stepID, QObject *parent) -> QObject * {
                auto *actions = new EngineJobActions(engine, parent);
                auto *button = new Job::ApproveButtonController(*actions, options, parent);
                actions->setParent(button);
                button->setStep(loopID, stepID);
                button->setCompact(true);
                button->setKeyboardTarget(false);
                return button;
            }};
}

TrayQuestionCard trayQuestionCard(Engine &engine)
{
    return {page("Job/QuestionCard.qml"), [&engine](const QString &loopID, QObject *parent) -> QObject * {
                auto *card = new Job::QuestionCardModel(parent);
                card->attach(*new EngineJobActions(engine, card), loopID);
                return card;
            }};
}

} // namespace Corvick

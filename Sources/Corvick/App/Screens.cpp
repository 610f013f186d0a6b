// One row per hosted screen: its QML page and the view-model it is created with. A page starts from
// what the shell keeps (selection, filter, query) and writes the owner's changes back to it.
#include "Corvick/App/Screens.hpp"

#include "Corvick/UI/AllJobs/AllJobsViewModel.hpp"
#include "Corvick/UI/Job/JobPageModel.hpp"
#include "Corvick/UI/Shell/MainWindowModel.hpp"
#include "Corvick/UI/Shell/ShellActions.hpp"
#include "Corvick/UI/Shell/ShellDestinations.hpp"
#include "Corvick/UI/Today/TodayViewModel.hpp"
#include "CorvickCore/Presenters/LiveTodaySummaryWriter.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Owner.hpp"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Corvick_TodayPlugin)
Q_IMPORT_QML_PLUGIN(Corvick_AllJobsPlugin)
Q_IMPORT_QML_PLUGIN(Corvick_JobPlugin)

namespace Corvick {

namespace {

QUrl page(const char *path)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Corvick/") + QLatin1String(path));
}

QObject *makeToday(Store &store, ShellActions &actions, MainWindowModel &shell)
{
    Today::TodayViewModel::Options options;
    options.writer = std::make_shared<LiveTodaySummaryWriter>(store.home(), store.config());
    options.reevaluate = [&actions](const QString &id, bool force) { actions.queueReevaluation(id, force); };
    options.fullName = Owner::fullUserName();
    auto *model = new Today::TodayViewModel(store, std::move(options), &shell);
    model->setFilter(shell.todayFilterText());
    model->setSelected(shell.selectedText());
    // The shell's selection also moves by keys; the two follow each other.
    QObject::connect(model, &Today::TodayViewModel::selectedChanged, &shell,
                     [model, &shell] { shell.setSelectedText(model->selected()); });
    QObject::connect(model, &Today::TodayViewModel::filterChanged, &shell,
                     [model, &shell] { shell.setTodayFilterText(model->filter()); });
    QObject::connect(&shell, &MainWindowModel::selectionChanged, model, [model, &shell] {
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
    auto *model = new Job::JobPageModel(services.store, *services.engine, std::move(options), &shell);
    model->setLoopId(loopID);
    QObject::connect(model, &Job::JobPageModel::openFullRequested, &shell, &MainWindowModel::open);
    QObject::connect(model, &Job::JobPageModel::openProfileRequested, &shell, &MainWindowModel::openPerson);
    return model;
}

} // namespace

void registerScreens(const ScreenServices &services)
{
    using Kind = AppRoute::Kind;
    Store &store = services.store;
    ShellActions &actions = services.actions;
    ShellDestinations::add(
        Kind::today, page("Today/TodayPage.qml"),
        [&store, &actions](MainWindowModel &shell, const QString &) { return makeToday(store, actions, shell); });
    ShellDestinations::add(Kind::loops, page("AllJobs/AllJobsPage.qml"),
                           [&store](MainWindowModel &shell, const QString &) { return makeAllJobs(store, shell); });
    if (services.engine) {
        ShellDestinations::add(
            Kind::loop, page("Job/LoopDetailPage.qml"),
            [services](MainWindowModel &shell, const QString &loopID) { return makeJobPage(services, shell, loopID); });
    }
}

} // namespace Corvick

// The screens the main window hosts, each with the maker of its view-model.
#pragma once

#include "Corvick/UI/Job/ApproveButtonController.hpp"
#include "Corvick/UI/Shell/TrayModel.hpp"
#include "Corvick/UI/WorkApps/WorkAppsViewModel.hpp"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace Corvick {

class AgentDetecting;
class Engine;
class FeatureModel;
class SecretStore;
class ShellActions;
class Store;
class TodayDigestSource;

namespace People {
class PeopleModel;
}
namespace Routines {
class BatchApprovals;
}
namespace Setup {
class SetupDesktop;
}

// What the screens' view-models are made over. Everything named here outlives the main window.
// Made over the store and the shell's actions; the other services are set one by one.
struct ScreenServices
{
    ScreenServices(Store &store, ShellActions &actions)
        : store(store)
        , actions(actions)
    {
    }

    Store &store;
    ShellActions &actions;
    // The engine: the job page (without one it has no row), routines' batch sends, setup's start
    // and vault reload, the source card's check. None in tests that run without one.
    Engine *engine = nullptr;
    // The process's arguments, read once at start (the demo words).
    QStringList arguments;
    // The window's own models, one each for its whole life.
    FeatureModel *features = nullptr;
    People::PeopleModel *people = nullptr;
    Routines::BatchApprovals *approvals = nullptr;
    // The program's secret store (the phone-line key) and the desktop (reveal, open, copy).
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<Setup::SetupDesktop> desktop;
    // Where setup and Settings look for the agent tools; none: the live search.
    std::shared_ptr<const AgentDetecting> agents;
    // The work-apps panel's services (Settings and setup's accounts step); none: no panel.
    std::function<WorkAppsUI::WorkAppsViewModel::Services()> workApps;
    // Asks the owner for a folder and calls back with the chosen path; never with a cancel.
    std::function<void(std::function<void(const QString &)>)> pickFolder;
    // Today's digest as the window takes it for all its readers; none: Today builds its own.
    TodayDigestSource *todayDigests = nullptr;
};

// Fills the shell's table of screens and the setup flow's. The makers keep what `services` names,
// not `services`.
void registerScreens(const ScreenServices &services);

// The job page's approve button as the tray window's ready rows host it: compact, never the
// keyboard target, over the engine and its store, with the job page's guide button as its "Edit".
// `options` start at the button's defaults.
TrayApproveButton trayApproveButton(Engine &engine, Job::ApproveButtonController::Options options = {});

// The job page's question card as the tray window's waiting rows host it, over the engine and its
// store.
TrayQuestionCard trayQuestionCard(Engine &engine);

} // namespace Corvick

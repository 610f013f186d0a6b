// The windowed program's launch and life, in named phases: the settings file's check, the
// hand-off to a launch already running, the warm-ups and the store's opening, the launch's plan,
// the engine, the window's models and screens, the hand-off server, the start, and the event loop.
#pragma once

#include "Corvick/App/ChatHosting.hpp"
#include "Corvick/App/EngineChatHost.hpp"
#include "Corvick/App/EngineShellActions.hpp"
#include "Corvick/App/HandOff.hpp"
#include "Corvick/App/LaunchPlan.hpp"
#include "Corvick/App/MainWindowController.hpp"
#include "Corvick/App/PeopleRefresh.hpp"
#include "Corvick/App/Screens.hpp"
#include "Corvick/App/ShellPreload.hpp"
#include "Corvick/App/StoreOpening.hpp"
#include "Corvick/App/TrayItem.hpp"
#include "Corvick/Engine/Engine.hpp"
#include "Corvick/Platform/DesktopAppearance.hpp"
#include "Corvick/Platform/FreedesktopNotifier.hpp"
#include "Corvick/Platform/KeychainSecretStore.hpp"
#include "Corvick/UI/People/PeopleModel.hpp"
#include "Corvick/UI/Routines/BatchApprovals.hpp"
#include "Corvick/UI/Shell/MainWindowModel.hpp"
#include "Corvick/UI/Shell/OpenJobsSnapshot.hpp"
#include "Corvick/UI/Shell/Router.hpp"
#include "Corvick/UI/Shell/SidebarModel.hpp"
#include "Corvick/UI/Shell/TrayModel.hpp"
#include "CorvickCore/People/FeatureModel.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QApplication>
#include <QSettings>

#include <memory>
#include <optional>
#include <thread>

namespace Corvick {

class WindowLaunch
{
public:
    // `relaunch` is set when the owner asks for a fresh copy of the program; it is started once
    // this object, with the store and the hand-off server, is gone. `fontconfig` is fontconfig's
    // set-up, started before the application object (see warmUpFontconfig).
    WindowLaunch(QApplication &app, bool &relaunch, std::jthread fontconfig);
    WindowLaunch(const WindowLaunch &) = delete;
    WindowLaunch &operator=(const WindowLaunch &) = delete;

    // The window's whole life; the program's exit status.
    int run();

private:
    // The locale, and the names and icon the desktop and QSettings go by.
    void nameApplication();
    // False, with the reason printed, when a settings file would hold the launch.
    bool settingsReadable();
    // True when another launch on this data folder took the arguments over.
    bool handedOff();
    void openStore();
    void planStart();
    void makeEngine();
    void followAppearance();
    void makeScreens();
    void wireWindow();
    void listenForLaunches();
    void start();
    int runEventLoop();

    // The tray item, once (and only when the plan has one).
    void makeTray();

    QApplication &m_app;
    bool &m_relaunch;
    QStringList m_arguments;
    bool m_demo = false;

    // Each member is made in its phase, in this order, and they go in the reverse one when the
    // launch ends: the window before its models, the models before the engine, the engine before
    // the store, and the warm-up threads joined last.
    std::jthread m_fontconfig;
    std::optional<StoreOpening> m_opening;
    std::jthread m_fonts;
    std::jthread m_relativeTime;
    std::jthread m_symbols;
    std::unique_ptr<ShellPreload> m_preload;
    std::unique_ptr<Store> m_store;
    LaunchPlan m_plan;

    std::optional<Router> m_router;
    // The activation token for the window's next show, while a notice's click opens its page.
    QString m_showToken;
    std::optional<FreedesktopNotifier> m_notifier;
    std::shared_ptr<KeychainSecretStore> m_secrets;
    std::optional<Engine> m_engine;
    std::optional<EngineShellActions> m_actions;
    std::optional<DesktopAppearance> m_appearance;

    // The window's models, shared by its screens for the window's whole life.
    std::optional<FeatureModel> m_features;
    std::optional<People::PeopleModel> m_people;
    std::optional<Routines::BatchApprovals> m_approvals;
    std::optional<PeopleRefresh> m_peopleRefresh;
    std::optional<ScreenServices> m_services;
    std::optional<QSettings> m_settings;
    MainWindowModel::Options m_options;
    // The chat is made after the window's model, which its demo installer reaches through this.
    ChatHosting *m_chat = nullptr;
    std::optional<OpenJobsSnapshot> m_openJobs;
    std::optional<MainWindowModel> m_model;
    std::optional<EngineChatHost> m_chatHost;
    std::optional<ChatHosting> m_chatHosting;
    std::optional<SidebarModel> m_sidebar;
    std::optional<TrayModel> m_trayModel;
    std::optional<MainWindowController> m_window;
    std::optional<TrayItem> m_tray;
    std::optional<HandOffServer> m_server;
};

} // namespace Corvick

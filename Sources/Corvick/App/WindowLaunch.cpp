#include "Corvick/App/WindowLaunch.hpp"

#include "Corvick/App/FolderPicker.hpp"
#include "Corvick/App/FontconfigWarmUp.hpp"
#include "Corvick/App/ProgramIcon.hpp"
#include "Corvick/App/RelativeTimeWarmUp.hpp"
#include "Corvick/App/SceneGraphChoice.hpp"
#include "Corvick/App/SymbolWarmUp.hpp"
#include "Corvick/App/TextWarmUp.hpp"
#include "Corvick/App/UpdateOffer.hpp"
#include "Corvick/CommandLine/CommandFrame.hpp"
#include "Corvick/Engine/EngineWiring.hpp"
#include "Corvick/Platform/QuitOnTerminate.hpp"
#include "Corvick/Platform/SettingsFile.hpp"
#include "Corvick/Readers/LocalPeopleLookup.hpp"
#include "Corvick/UI/Kit/Theme.hpp"
#include "Corvick/UI/Setup/DesktopServices.hpp"
#include "Corvick/UI/Voice/VoiceInput.hpp"
#include "Corvick/UI/WorkApps/LiveWorkApps.hpp"
#include "Corvick/Updates/Updates.hpp"
#include "CorvickCore/Agent/LocalAgentDetector.hpp"
#include "CorvickCore/Demo/DemoPeople.hpp"
#include "CorvickCore/Demo/FaucetFixture.hpp"
#include "CorvickCore/Demo/InvoiceFixture.hpp"
#include "CorvickCore/Demo/PreviewDataset.hpp"
#include "CorvickCore/Demo/ScheduledPreview.hpp"
#include "CorvickCore/Persistence/DataFolder.hpp"
#include "CorvickCore/Presenters/SetupProgress.hpp"
#include "CorvickCore/Presenters/VoiceVocabulary.hpp"
#include "CorvickCore/Setup/StoreSetupActions.hpp"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonObject>

#include <clocale>

namespace Corvick {

namespace {

QString activationToken()
{
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    return QString::fromUtf8(token.isEmpty() ? qgetenv("DESKTOP_STARTUP_ID") : token);
}

// Dictation's hints: people, projects, then the places' addresses and aliases.
QStringList voiceVocabulary(const Store &store)
{
    QStringList people;
    QStringList projects;
    QStringList addresses;
    for (const Project &project : store.projects().projects) {
        projects.append(project.name);
        for (const Person &person : project.people)
            people.append(person.name);
        for (const Place &place : project.places) {
            addresses.append(place.address);
            addresses.append(place.aliases);
        }
    }
    return VoiceVocabulary::build(people, projects, addresses, 100);
}

// The demo dataset's names the demo screens use.
DemoFixtures demoFixtures()
{
    DemoFixtures demo;
    demo.faucetLoopID = FaucetFixture::loopID();
    demo.invoiceLoopID = InvoiceFixture::loopID();
    demo.installScheduledPreview = [](Store &store) { ScheduledPreview::install(store); };
    demo.featuredTenantID = DemoPeople::featuredID();
    demo.featuredTenantFirstName = DemoPeople::featuredName().section(QLatin1Char(' '), 0, 0);
    const QJsonArray drafts = PreviewDataset::previewScenario().value(QStringLiteral("drafts")).toArray();
    if (drafts.size() > 2)
        demo.thirdDraftFirstName = drafts.at(2).toObject().value(QStringLiteral("toShort")).toString();
    return demo;
}

// The links among the arguments, in order; none means "open again".
QList<DeepLink> linksIn(const QStringList &arguments)
{
    QList<DeepLink> links;
    for (const QString &argument : arguments)
        if (const std::optional<DeepLink> link = DeepLink::parse(argument))
            links.append(*link);
    return links;
}

} // namespace

WindowLaunch::WindowLaunch(QApplication &app, bool &relaunch, std::jthread fontconfig)
    : m_app(app)
    , m_relaunch(relaunch)
    , m_fontconfig(std::move(fontconfig))
{
}

int WindowLaunch::run()
{
    nameApplication();
    if (!settingsReadable())
        return 1;
    m_arguments = QCoreApplication::arguments();
    if (handedOff())
        return 0;
    openStore();
    planStart();
    makeEngine();
    followAppearance();
    makeScreens();
    wireWindow();
    listenForLaunches();
    start();
    return runEventLoop();
}

void WindowLaunch::nameApplication()
{
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setQuitOnLastWindowClosed(false);
    // The desktop entry's name (the Wayland app id, which panels match to the entry) and the icon
    // the title bar and the task list show.
    QApplication::setDesktopFileName(QStringLiteral("corvick"));
    QApplication::setWindowIcon(ProgramIcon::icon());
    QApplication::setOrganizationName(QStringLiteral("Corvick"));
    QApplication::setApplicationName(QStringLiteral("Corvick"));
}

bool WindowLaunch::settingsReadable()
{
    // QSettings reads its files whole while it is made: one that is no regular file (a FIFO)
    // would hold the launch for good, so it is named instead and the window doesn't start.
    const QStringList settingsFiles = SettingsFile::userFiles();
    if (const std::optional<QString> problem = SettingsFile::unreadable(settingsFiles)) {
        printLine(*problem);
        return false;
    }
    SettingsFile::secure(settingsFiles.first());
    return true;
}

bool WindowLaunch::handedOff()
{
    const QString home = DataFolder::resolve(std::nullopt, qgetenv("CORVICK_HOME"));
    return HandOff::send(HandOff::socketPath(home), HandOffRequest{m_arguments.mid(1), activationToken()});
}

void WindowLaunch::openStore()
{
    installCommandMessageHandler();
    SceneGraphChoice::choose();
    // The store opens on a thread of its own, the shell's QML loads on the engine's, and the font
    // database (once fontconfig, started before the application object, is set up), the
    // relative-time data and the symbols load on three more, while the main thread makes the QML
    // engine and then, until the store is open, serves the loader and, once the font database is
    // filled, loads the shell's fonts.
    m_opening.emplace();
    m_fonts = warmUpFontDatabase(std::move(m_fontconfig), &m_app, [&app = m_app] { warmUpShellText(&app); });
    m_relativeTime = warmUpRelativeTime();
    m_symbols = warmUpSymbols();
    m_preload = std::make_unique<ShellPreload>();
    m_store = m_opening->take();
    setCommandLogSink([&store = *m_store](const QString &line) { store.log(line); });
    quitOnTerminate(&m_app);
}

void WindowLaunch::planStart()
{
    Store &store = *m_store;
    m_demo = store.isDemoData();
    m_plan = planLaunch(
        LaunchState{m_demo, SetupProgress::needsSetup(store), store.setupCompletedAt().has_value(), store.readOnly()},
        m_arguments);
    if (m_plan.pauseStore)
        store.setPaused(true);
}

void WindowLaunch::makeEngine()
{
    // The desktop's notification service. A demo folder gives the engine none, so nothing is
    // posted, and sets up no answers.
    m_router.emplace();
    m_notifier.emplace();
    m_secrets = std::make_shared<KeychainSecretStore>();
    m_engine.emplace(*m_store, m_demo ? nullptr : &*m_notifier, true, applicationEngineParts(*m_store, m_secrets));
    m_actions.emplace(*m_engine);
    if (m_demo)
        return;
    // A click on the notice opens the job's page as the owner's own look, and so does "Open": the
    // job, not the conversation's outside link (that one is the page's own "Open" to choose); the
    // other buttons go to the engine.
    m_notifier->onAction = [this](const QString &loopID, const QString &action, const QString &token) {
        if (action == QLatin1String("LINK") || action == QLatin1String("OPEN")) {
            // The server's token lets the window come forward on Wayland as the page opens.
            m_showToken = token;
            m_router->open(DeepLink{DeepLink::Kind::loop, loopID}, *m_actions, Router::Origin::owner);
            m_showToken.clear();
        }
        if (action != QLatin1String("LINK") && action != QLatin1String("OPEN"))
            m_actions->handle(loopID, action);
    };
    m_notifier->setup();
}

void WindowLaunch::followAppearance()
{
    m_appearance.emplace(QDBusConnection::sessionBus());
    Kit::Theme::instance()->follow(&*m_appearance);
    m_appearance->start();
}

void WindowLaunch::makeScreens()
{
    Store &store = *m_store;
    m_features.emplace(store);
    m_people.emplace(&LocalPeopleLookup::read);
    m_approvals.emplace();
    m_peopleRefresh.emplace(store, *m_people);
    ScreenServices &services = m_services.emplace(store, *m_actions);
    services.engine = &*m_engine;
    services.arguments = m_arguments;
    services.features = &*m_features;
    services.people = &*m_people;
    services.approvals = &*m_approvals;
    services.secrets = m_secrets;
    services.desktop = std::make_shared<Setup::DesktopServices>([&relaunch = m_relaunch] {
        relaunch = true;
        QCoreApplication::quit();
    });
    services.pickFolder = &pickFolder;
    m_openJobs.emplace(store);
    services.todayDigests = &*m_openJobs;
    services.workApps = [secrets = m_secrets, desktop = services.desktop] {
        return WorkAppsUI::liveServices(secrets, [desktop](const QString &text) { desktop->copy(text); });
    };
    registerScreens(services);
    m_settings.emplace();
    m_options.arguments = m_arguments;
    m_options.settings = &*m_settings;
    m_options.setup = std::make_shared<StoreSetupActions>(store);
    if (m_demo) {
        m_options.demo = demoFixtures();
        m_options.demo.installChatDemo = [this] {
            if (m_chat)
                m_chat->chat().installDemo();
        };
        m_options.demo.installVoiceDemo = [] { Voice::VoiceInput::shared().installDemo(); };
        m_options.demo.installUpdateDemo = [] { Updates::shared().installDemo(); };
    }
    Voice::VoiceInput::shared().setVocabulary([&store] { return voiceVocabulary(store); });
    m_model.emplace(*m_openJobs, *m_actions, m_options);
    m_chatHost.emplace(*m_engine);
    m_chatHosting.emplace(
        store, &*m_chatHost,
        [&engine = *m_engine](QString text, QString runner, std::optional<QDateTime> at, QString mode) {
            return engine.compose(std::move(text), std::move(runner), std::move(at), std::move(mode));
        },
        *m_model, *m_people, &*m_settings, m_demo && m_arguments.contains(QStringLiteral("chat-drop")));
    m_chat = &*m_chatHosting;
    m_sidebar.emplace(*m_openJobs);
    m_sidebar->watchAgents(std::make_shared<LocalAgentDetector>());
    followUpdates(Updates::shared(), *m_sidebar);
    m_trayModel.emplace(*m_openJobs, *m_actions);
    m_trayModel->setApproveButton(trayApproveButton(*m_engine));
    m_trayModel->setQuestionCard(trayQuestionCard(*m_engine));
    m_window.emplace(store, *m_model, *m_sidebar, m_arguments);
    m_window->usePreload(std::move(m_preload));
}

// The tray item registers with the desktop's tray and draws its label at every panel size, which
// on a desktop with a tray takes the main thread 15-22 ms: it is made once the window has drawn
// with its screens, or at once when the window is not shown, or when the window is closed before
// then.
void WindowLaunch::makeTray()
{
    if (m_tray || !m_plan.tray)
        return;
    m_tray.emplace(*m_trayModel);
    QObject::connect(&*m_tray, &TrayItem::openRequested, &*m_window, [this] { m_window->show(); });
    QObject::connect(&*m_tray, &TrayItem::quitRequested, &m_app, &QCoreApplication::quit);
}

void WindowLaunch::wireWindow()
{
    // The window applies each published link, then clears it unless a newer one came meanwhile.
    QObject::connect(&*m_router, &Router::pendingLinkChanged, &*m_model, [this] {
        if (m_model->applyLink(m_router->pendingLink()))
            m_router->clearLater(*m_router->pendingLink());
    });
    QObject::connect(&*m_router, &Router::showRequested, &*m_window, [this] { m_window->show(m_showToken); });

    // Without a tray there is no way back to a hidden window but another launch: closing quits.
    m_window->setCloseQuits([this] {
        makeTray();
        return !m_tray || !m_tray->available();
    });
    if (!m_plan.tray)
        qInfo().noquote()
            << "Launch: the data folder is held by another Corvick: no tray, and closing the window quits";
    QObject::connect(&*m_window, &MainWindowController::quitRequested, &m_app, &QCoreApplication::quit);
    QObject::connect(&*m_trayModel, &TrayModel::showRequested, &*m_window, [this] { m_window->show(); });
    QObject::connect(&*m_trayModel, &TrayModel::openJobRequested, &*m_router, [this](const QString &id) {
        m_router->open(DeepLink{DeepLink::Kind::loop, id}, *m_actions, Router::Origin::owner);
    });
}

// Named once the folder exists, so later launches through any link to it find the socket.
void WindowLaunch::listenForLaunches()
{
    m_server.emplace();
    if (m_store->readOnly() || !m_server->listen(HandOff::socketPath(m_store->home())))
        return;
    QObject::connect(&*m_server, &HandOffServer::received, &*m_window, [this](const HandOffRequest &request) {
        const QList<DeepLink> links = linksIn(request.arguments);
        if (links.isEmpty()) {
            qInfo().noquote() << "Opened from another launch: reopen";
            m_router->setPendingLink(std::nullopt);
            m_window->show(request.activationToken);
            return;
        }
        QStringList urls;
        for (const DeepLink &link : links)
            urls.append(link.url());
        qInfo().noquote() << "Opened from another launch:" << urls.join(QLatin1Char(' '));
        // A link from outside opens its page but marks nothing as seen.
        for (const DeepLink &link : links)
            m_router->open(link, *m_actions, Router::Origin::outside);
        m_window->show(request.activationToken);
    });
}

void WindowLaunch::start()
{
    if (m_plan.startEngine)
        m_engine->start();
    // The daily update check (nothing without a feed host in the build).
    Updates::shared().start();
    m_peopleRefresh->start();
    if (m_plan.showWindow) {
        // The first frame is painted in the desktop's appearance: the window is made once the
        // settings portal has answered (a few milliseconds), or after a short wait without one.
        m_appearance->whenSettled(&*m_window, std::chrono::milliseconds(250), [this] {
            m_router->setPendingLink(std::nullopt);
            m_window->show();
            qInfo().noquote() << "Launch: window shown";
            QObject::connect(
                &*m_window, &MainWindowController::screensDrawn, &*m_window, [this] { makeTray(); },
                Qt::SingleShotConnection);
        });
    } else {
        qInfo().noquote() << "Launch: in the background";
        makeTray();
    }
    // Links given to this first launch open like handed-over ones.
    for (const DeepLink &link : linksIn(m_arguments.mid(1)))
        m_router->open(link, *m_actions, Router::Origin::outside);
}

int WindowLaunch::runEventLoop()
{
    const int status = m_app.exec();
    m_window->saveFrame();
    return status;
}

} // namespace Corvick

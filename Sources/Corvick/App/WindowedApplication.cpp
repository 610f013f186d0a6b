// The windowed face of the program: one store, one engine, the main window, the tray item and
// the hand-off from later launches.
#include "Corvick/App/ChatHosting.hpp"
#include "Corvick/App/EngineChatHost.hpp"
#include "Corvick/App/EngineShellActions.hpp"
#include "Corvick/App/FolderPicker.hpp"
#include "Corvick/App/FontconfigWarmUp.hpp"
#include "Corvick/App/HandOff.hpp"
#include "Corvick/App/LaunchPlan.hpp"
#include "Corvick/App/MainWindowController.hpp"
#include "Corvick/App/PeopleRefresh.hpp"
#include "Corvick/App/ProgramEntry.hpp"
#include "Corvick/App/ProgramIcon.hpp"
#include "Corvick/App/RelativeTimeWarmUp.hpp"
#include "Corvick/App/SceneGraphChoice.hpp"
#include "Corvick/App/Screens.hpp"
#include "Corvick/App/ShellPreload.hpp"
#include "Corvick/App/StoreOpening.hpp"
#include "Corvick/App/SymbolWarmUp.hpp"
#include "Corvick/App/TextWarmUp.hpp"
#include "Corvick/App/TrayItem.hpp"
#include "Corvick/App/UpdateOffer.hpp"
#include "Corvick/CommandLine/CommandFrame.hpp"
#include "Corvick/Engine/Engine.hpp"
#include "Corvick/Engine/EngineWiring.hpp"
#include "Corvick/Platform/DesktopAppearance.hpp"
#include "Corvick/Platform/FreedesktopNotifier.hpp"
#include "Corvick/Platform/KeychainSecretStore.hpp"
#include "Corvick/Platform/QuitOnTerminate.hpp"
#include "Corvick/Platform/Relaunch.hpp"
#include "Corvick/Platform/SettingsFile.hpp"
#include "Corvick/Readers/LocalPeopleLookup.hpp"
#include "Corvick/UI/Kit/Theme.hpp"
#include "Corvick/UI/People/PeopleModel.hpp"
#include "Corvick/UI/Routines/BatchApprovals.hpp"
#include "Corvick/UI/Setup/DesktopServices.hpp"
#include "Corvick/UI/Shell/MainWindowModel.hpp"
#include "Corvick/UI/Shell/OpenJobsSnapshot.hpp"
#include "Corvick/UI/Shell/Router.hpp"
#include "Corvick/UI/Shell/SidebarModel.hpp"
#include "Corvick/UI/Shell/TrayModel.hpp"
#include "Corvick/UI/Voice/VoiceInput.hpp"
#include "Corvick/UI/WorkApps/LiveWorkApps.hpp"
#include "Corvick/Updates/Updates.hpp"
#include "CorvickCore/Agent/LocalAgentDetector.hpp"
#include "CorvickCore/Demo/DemoPeople.hpp"
#include "CorvickCore/Demo/FaucetFixture.hpp"
#include "CorvickCore/Demo/InvoiceFixture.hpp"
#include "CorvickCore/Demo/PreviewDataset.hpp"
#include "CorvickCore/Demo/ScheduledPreview.hpp"
#include "CorvickCore/People/FeatureModel.hpp"
#include "CorvickCore/Persistence/DataFolder.hpp"
#include "CorvickCore/Presenters/SetupProgress.hpp"
#include "CorvickCore/Presenters/VoiceVocabulary.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <clocale>
#include <optional>

Q_IMPORT_QML_PLUGIN(Corvick_KitPlugin)
Q_IMPORT_QML_PLUGIN(Corvick_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Corvick_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Corvick_VoicePlugin)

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

namespace {

// The window's whole life. `relaunch` is set when the owner asked for a fresh copy of the program.
int runWindow(QApplication &app, bool &relaunch)
{
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setQuitOnLastWindowClosed(false);
    // The desktop entry's name (the Wayland app id, which panels match to the entry) and the icon
    // the title bar and the task list show.
    QApplication::setDesktopFileName(QStringLiteral("corvick"));
    QApplication::setWindowIcon(ProgramIcon::icon());
    QApplication::setOrganizationName(QStringLiteral("Corvick"));
    QApplication::setApplicationName(QStringLiteral("Corvick"));
    // QSettings reads its files whole while it is made: one that is no regular file (a FIFO)
    // would hold the launch for good, so it is named instead and the window doesn't start.
    const QStringList settingsFiles = SettingsFile::userFiles();
    if (const std::optional<QString> problem = SettingsFile::unreadable(settingsFiles)) {
        printLine(*problem);
        return 1;
    }
    SettingsFile::secure(settingsFiles.first());
    const QStringList arguments = QCoreApplication::arguments();

    // Another launch already runs on this data folder: hand over and leave.
    const QString home = DataFolder::resolve(std::nullopt, qgetenv("CORVICK_HOME"));
    if (HandOff::send(HandOff::socketPath(home), HandOffRequest{arguments.mid(1), activationToken()}))
        return 0;

    installCommandMessageHandler();
    SceneGraphChoice::choose();
    // The store opens on a thread of its own, the shell's QML loads on the engine's, and the
    // fonts' set-up, the relative-time data and the symbols load on three more, while the main
    // thread makes the engine and then, until the store is open, serves the loader and loads the
    // shell's fonts.
    StoreOpening opening;
    const std::jthread fonts = warmUpFontconfig();
    const std::jthread relativeTime = warmUpRelativeTime();
    const std::jthread symbols = warmUpSymbols();
    auto preload = std::make_unique<ShellPreload>();
    warmUpShellText(&app);
    const std::unique_ptr<Store> opened = opening.take();
    Store &store = *opened;
    setCommandLogSink([&store](const QString &line) { store.log(line); });
    quitOnTerminate(&app);

    const bool demo = store.isDemoData();
    const LaunchPlan plan = planLaunch(
        LaunchState{demo, SetupProgress::needsSetup(store), store.setupCompletedAt().has_value(), store.readOnly()},
        arguments);
    if (plan.pauseStore)
        store.setPaused(true);

    // The desktop's notification service. A demo folder gives the engine none, so nothing is
    // posted, and sets up no answers.
    Router router;
    // The activation token for the window's next show, while a notice's click opens its page.
    QString showToken;
    FreedesktopNotifier notifier;
    const auto secrets = std::make_shared<KeychainSecretStore>();
    Engine engine(store, demo ? nullptr : &notifier, true, applicationEngineParts(store, secrets));
    EngineShellActions actions(engine);
    if (!demo) {
        // A click on the notice opens the job's page as the owner's own look; the buttons go to
        // the engine.
        notifier.onAction = [&](const QString &loopID, const QString &action, const QString &token) {
            if (action == QLatin1String("LINK")) {
                // The server's token lets the window come forward on Wayland as the page opens.
                showToken = token;
                router.open(DeepLink{DeepLink::Kind::loop, loopID}, store, Router::Origin::owner);
                showToken.clear();
            } else {
                actions.handle(loopID, action);
            }
        };
        notifier.setup();
    }

    DesktopAppearance appearance(QDBusConnection::sessionBus());
    Kit::Theme::instance()->follow(&appearance);
    appearance.start();

    // The window's models, shared by its screens for the window's whole life.
    FeatureModel features(store);
    People::PeopleModel people(&LocalPeopleLookup::read);
    Routines::BatchApprovals approvals;
    PeopleRefresh peopleRefresh(store, people);
    ScreenServices services(store, actions);
    services.engine = &engine;
    services.arguments = arguments;
    services.features = &features;
    services.people = &people;
    services.approvals = &approvals;
    services.secrets = secrets;
    services.desktop = std::make_shared<Setup::DesktopServices>([&relaunch] {
        relaunch = true;
        QCoreApplication::quit();
    });
    services.pickFolder = &pickFolder;
    services.workApps = [secrets, desktop = services.desktop] {
        return WorkAppsUI::liveServices(secrets, [desktop](const QString &text) { desktop->copy(text); });
    };
    registerScreens(services);
    QSettings settings;
    MainWindowModel::Options options;
    options.arguments = arguments;
    options.settings = &settings;
    // The chat is made after the window's model, which its demo installer reaches through this.
    ChatHosting *chat = nullptr;
    if (demo) {
        options.demo = demoFixtures();
        options.demo.installChatDemo = [&chat] {
            if (chat)
                chat->chat().installDemo();
        };
        options.demo.installVoiceDemo = [] { Voice::VoiceInput::shared().installDemo(); };
        options.demo.installUpdateDemo = [] { Updates::shared().installDemo(); };
    }
    Voice::VoiceInput::shared().setVocabulary([&store] { return voiceVocabulary(store); });
    OpenJobsSnapshot openJobs(store);
    MainWindowModel model(openJobs, actions, options);
    EngineChatHost chatHost(engine);
    ChatHosting chatHosting(
        store, &chatHost,
        [&engine](QString text, QString runner, std::optional<QDateTime> at, QString mode) {
            return engine.compose(std::move(text), std::move(runner), std::move(at), std::move(mode));
        },
        model, people, &settings, demo && arguments.contains(QStringLiteral("chat-drop")));
    chat = &chatHosting;
    SidebarModel sidebar(openJobs);
    sidebar.watchAgents(std::make_shared<LocalAgentDetector>());
    followUpdates(Updates::shared(), sidebar);
    TrayModel trayModel(openJobs, actions);
    trayModel.setApproveButton(trayApproveButton(engine));
    MainWindowController window(store, model, sidebar, arguments);
    window.usePreload(std::move(preload));

    // The window applies each published link, then clears it unless a newer one came meanwhile.
    QObject::connect(&router, &Router::pendingLinkChanged, &model, [&] {
        if (model.applyLink(router.pendingLink()))
            router.clearLater(*router.pendingLink());
    });
    QObject::connect(&router, &Router::showRequested, &window, [&] { window.show(showToken); });

    // The tray item registers with the desktop's tray and draws its label at every panel size,
    // which on a desktop with a tray takes the main thread 15-22 ms: it is made once the window
    // has drawn with its screens, or at once when the window is not shown, or when the window is
    // closed before then.
    std::optional<TrayItem> tray;
    const auto makeTray = [&] {
        if (tray || !plan.tray)
            return;
        tray.emplace(trayModel);
        QObject::connect(&*tray, &TrayItem::openRequested, &window, [&] { window.show(); });
        QObject::connect(&*tray, &TrayItem::quitRequested, &app, &QCoreApplication::quit);
    };
    // Without a tray there is no way back to a hidden window but another launch: closing quits.
    window.setCloseQuits([&] {
        makeTray();
        return !tray || !tray->available();
    });
    if (!plan.tray)
        qInfo().noquote()
            << "Launch: the data folder is held by another Corvick: no tray, and closing the window quits";
    QObject::connect(&window, &MainWindowController::quitRequested, &app, &QCoreApplication::quit);
    QObject::connect(&trayModel, &TrayModel::showRequested, &window, [&] { window.show(); });
    QObject::connect(&trayModel, &TrayModel::openJobRequested, &router, [&](const QString &id) {
        router.open(DeepLink{DeepLink::Kind::loop, id}, store, Router::Origin::owner);
    });

    // Named once the folder exists, so later launches through any link to it find the socket.
    HandOffServer server;
    if (!store.readOnly() && server.listen(HandOff::socketPath(store.home()))) {
        QObject::connect(&server, &HandOffServer::received, &window, [&](const HandOffRequest &request) {
            const QList<DeepLink> links = linksIn(request.arguments);
            if (links.isEmpty()) {
                qInfo().noquote() << "Opened from another launch: reopen";
                router.setPendingLink(std::nullopt);
                window.show(request.activationToken);
                return;
            }
            QStringList urls;
            for (const DeepLink &link : links)
                urls.append(link.url());
            qInfo().noquote() << "Opened from another launch:" << urls.join(QLatin1Char(' '));
            // A link from outside opens its page but marks nothing as seen.
            for (const DeepLink &link : links)
                router.open(link, store, Router::Origin::outside);
            window.show(request.activationToken);
        });
    }

    if (plan.startEngine)
        engine.start();
    // The daily update check (nothing without a feed host in the build).
    Updates::shared().start();
    peopleRefresh.start();
    if (plan.showWindow) {
        // The first frame is painted in the desktop's appearance: the window is made once the
        // settings portal has answered (a few milliseconds), or after a short wait without one.
        appearance.whenSettled(&window, std::chrono::milliseconds(250), [&] {
            router.setPendingLink(std::nullopt);
            window.show();
            qInfo().noquote() << "Launch: window shown";
            QObject::connect(&window, &MainWindowController::screensDrawn, &window, makeTray, Qt::SingleShotConnection);
        });
    } else {
        qInfo().noquote() << "Launch: in the background";
        makeTray();
    }
    // Links given to this first launch open like handed-over ones.
    for (const DeepLink &link : linksIn(arguments.mid(1)))
        router.open(link, store, Router::Origin::outside);

    const int status = app.exec();
    window.saveFrame();
    return status;
}

} // namespace

int runWindowedApplication(int &argc, char **argv)
{
    QApplication app(argc, argv);
    bool relaunch = false;
    const int status = runWindow(app, relaunch);
    // The store and the single-instance server are gone: the new copy finds the folder free.
    if (relaunch)
        Relaunch::run(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1), {}, {});
    return status;
}

} // namespace Corvick

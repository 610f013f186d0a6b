// The main window's routes, history, setup flow, palette, callbacks, links and demo start-up.
#include "Corvick/UI/Shell/MainWindowModel.hpp"

#include "Corvick/UI/Shell/OpenJobsSnapshot.hpp"
#include "Corvick/UI/Shell/ShellDestinations.hpp"
#include "Corvick/UI/Shell/ShellLog.hpp"
#include "CorvickCore/Presenters/SetupProgress.hpp"
#include "CorvickCore/ScreenPorts/ShellActions.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QDir>
#include <QSettings>
#include <QTimer>

#include <cmath>

namespace Corvick {

namespace {

const QString chatOpenKey = QStringLiteral("chatPanelOpen");
const QString chatWidthKey = QStringLiteral("chatPanelWidth");
constexpr double defaultChatWidth = 380;

// A stored width that is no finite positive number is junk: the default stands.
double readWidth(QSettings *settings)
{
    if (!settings)
        return defaultChatWidth;
    bool ok = false;
    const double value = settings->value(chatWidthKey).toDouble(&ok);
    return ok && std::isfinite(value) && value > 0 ? value : defaultChatWidth;
}

bool readOpen(QSettings *settings)
{
    if (!settings)
        return false;
    const QVariant value = settings->value(chatOpenKey);
    const QString text = value.toString();
    return value.typeId() == QMetaType::Bool ? value.toBool() : text == QLatin1String("true");
}

// The argument right after the first `word`; none when it is missing or last.
std::optional<QString> argumentAfter(const QStringList &arguments, const QString &word)
{
    const qsizetype at = arguments.indexOf(word);
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(at + 1);
}

} // namespace

MainWindowModel::MainWindowModel(OpenJobsSnapshot &jobs, ShellActions &actions, Options options, QObject *parent)
    : QObject(parent)
    , m_jobs(jobs)
    , m_store(jobs.store())
    , m_actions(actions)
    , m_options(std::move(options))
    , m_jobInteraction(new JobInteraction(this))
{
    connect(m_jobInteraction, &JobInteraction::activeChanged, this, &MainWindowModel::jobInteractionChanged);
    m_chatOpen = readOpen(m_options.settings);
    m_chatWidth = readWidth(m_options.settings);
    if (const auto screen = demoScreen(); screen && screen->startsWith(QLatin1String("setup-")))
        m_demoSetupStep = setupStepFromWord(QStringView(*screen).mid(6));
    if (m_store.readOnly())
        m_heldReason = m_store.readOnlyReason().value_or(QString());
    // A folder held elsewhere loads nothing: it only looks new, and setup could save nothing.
    m_showSetup = m_demoSetupStep.has_value() || (!m_store.readOnly() && SetupProgress::needsSetup(m_store));
}

MainWindowModel::~MainWindowModel() = default;

std::optional<QString> MainWindowModel::demoScreen() const
{
    if (!m_store.isDemoData())
        return std::nullopt;
    return argumentAfter(m_options.arguments, QStringLiteral("--demo-screen"));
}

// --- Routes and history ---------------------------------------------------------------------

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
    // A route change leaves nothing focused and closes the job page's chat.
    m_jobChatOpen = false;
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

// --- Side chat --------------------------------------------------------------------------------

bool MainWindowModel::sideChatShown() const
{
    if (m_route && m_route->kind == AppRoute::Kind::chat)
        return false;
    if (m_route && m_route->kind == AppRoute::Kind::loop)
        return m_jobChatOpen;
    return m_chatOpen;
}

void MainWindowModel::setChatOpen(bool open)
{
    if (open == m_chatOpen)
        return;
    m_chatOpen = open;
    if (m_options.settings)
        m_options.settings->setValue(chatOpenKey, open);
    Q_EMIT chatChanged();
}

void MainWindowModel::setJobChatOpen(bool open)
{
    if (open == m_jobChatOpen)
        return;
    m_jobChatOpen = open;
    Q_EMIT chatChanged();
}

void MainWindowModel::setChatWidth(double width)
{
    if (!std::isfinite(width) || width <= 0 || width == m_chatWidth)
        return;
    m_chatWidth = width;
    if (m_options.settings)
        m_options.settings->setValue(chatWidthKey, width);
    Q_EMIT chatChanged();
}

double MainWindowModel::chatWidthBound(std::optional<double> windowWidth, std::optional<double> screenWidth)
{
    if (windowWidth)
        return std::max(0.6 * *windowWidth, 300.0);
    if (screenWidth)
        return std::max(0.6 * *screenWidth, 300.0);
    return 864;
}

namespace {

std::optional<double> given(double width)
{
    return width > 0 && std::isfinite(width) ? std::optional(width) : std::nullopt;
}

} // namespace

double MainWindowModel::shownChatWidth(double windowWidth, double screenWidth) const
{
    const double wanted = m_chatLiveWidth.value_or(m_chatWidth);
    return std::max(std::min(wanted, chatWidthBound(given(windowWidth), given(screenWidth))), 300.0);
}

void MainWindowModel::resizeMoved(double translationX, double windowWidth, double screenWidth)
{
    if (!m_dragStart)
        m_dragStart = m_chatWidth;
    const double bound = chatWidthBound(given(windowWidth), given(screenWidth));
    // Dragging to the left widens the panel.
    m_chatLiveWidth = std::max(std::min(*m_dragStart - translationX, bound), 300.0);
    Q_EMIT chatChanged();
}

void MainWindowModel::resizeEnded()
{
    if (m_chatLiveWidth)
        setChatWidth(*m_chatLiveWidth);
    m_dragStart.reset();
    m_chatLiveWidth.reset();
    Q_EMIT chatChanged();
}

void MainWindowModel::resizeReset()
{
    setChatWidth(defaultChatWidth);
}

void MainWindowModel::toggleChat()
{
    if (m_route && m_route->kind == AppRoute::Kind::loop)
        setJobChatOpen(!m_jobChatOpen);
    else
        setChatOpen(!m_chatOpen);
}

// --- Selections -------------------------------------------------------------------------------

void MainWindowModel::setSelected(std::optional<QString> id)
{
    if (id == m_selected)
        return;
    m_selected = std::move(id);
    Q_EMIT selectionChanged();
}

void MainWindowModel::setPeopleSelection(std::optional<QString> id)
{
    if (id == m_peopleSelection)
        return;
    m_peopleSelection = std::move(id);
    Q_EMIT selectionChanged();
}

void MainWindowModel::setTodayFilter(std::optional<QString> queue)
{
    if (queue == m_todayFilter)
        return;
    m_todayFilter = std::move(queue);
    Q_EMIT selectionChanged();
}

// --- Setup flow -------------------------------------------------------------------------------

void MainWindowModel::setShowSetup(bool shown)
{
    if (shown == m_showSetup)
        return;
    m_showSetup = shown;
    Q_EMIT setupChanged();
}

bool MainWindowModel::runSetup(const QString &step)
{
    const std::optional<SetupStep> before = m_store.setupStep();
    const SetupStep target = setupStepFromWord(step).value_or(SetupStep::welcome);
    if (!SetupProgress::setSetupStep(m_store, target))
        return false;
    // A second request while the rerun shows keeps the step from before the first.
    if (!m_showSetup)
        m_stepBeforeRerun = before;
    m_setupRerun = true;
    Q_EMIT setupChanged();
    setShowSetup(true);
    return true;
}

void MainWindowModel::setupFinished()
{
    setShowSetup(false);
}

void MainWindowModel::setupBack()
{
    if (!m_setupRerun)
        return;
    // Leaving the rerun must not leave "welcome" stored, or the next launch reopens setup.
    if (m_store.setupStep() != m_stepBeforeRerun && !SetupProgress::setSetupStep(m_store, m_stepBeforeRerun))
        qCWarning(shellLog) << "Setup step not restored:" << m_store.lastError().value_or(QString());
    setShowSetup(false);
}

// --- Palette ----------------------------------------------------------------------------------

void MainWindowModel::setPalette(bool shown)
{
    if (shown == m_palette)
        return;
    m_palette = shown;
    // Every dismissal clears the start-dictation flag.
    if (!shown)
        m_paletteVoice = false;
    Q_EMIT paletteChanged();
}

void MainWindowModel::setPaletteText(const QString &text)
{
    if (text == m_paletteText)
        return;
    m_paletteText = text;
    Q_EMIT paletteChanged();
}

void MainWindowModel::openPalette(const QString &text)
{
    setPaletteText(text);
    setPalette(true);
}

void MainWindowModel::choosePalette(const PaletteChoice &choice)
{
    if (choice.kind == PaletteChoice::Kind::person)
        setRoute(AppRoute::person(choice.recordID));
    else if (choice.kind == PaletteChoice::Kind::project)
        setRoute(AppRoute::project(choice.recordID));
    setPalette(false);
    m_paletteVoice = false;
    Q_EMIT paletteChanged();
}

// --- Callbacks --------------------------------------------------------------------------------

void MainWindowModel::checkNow()
{
    m_actions.checkNow();
}

void MainWindowModel::composer(bool voice)
{
    m_paletteText.clear();
    m_paletteVoice = voice;
    m_palette = true;
    Q_EMIT paletteChanged();
}

void MainWindowModel::showAll(const QString &section)
{
    AllLoopsQuery query;
    query.todaySection = section;
    m_query = query;
    setRoute(AppRoute::of(AppRoute::Kind::loops));
}

void MainWindowModel::handOffPerson(const QString &name)
{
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
    case DeepLink::Kind::routine:
    case DeepLink::Kind::run:
        break;
    }
    return true;
}

void MainWindowModel::appear()
{
    const QList<Loop> &approval = m_jobs.needsApproval();
    const QList<Loop> &open = m_jobs.open();
    setSelected(!approval.isEmpty() ? std::optional(approval.first().id)
                : !open.isEmpty()   ? std::optional(open.first().id)
                                    : std::nullopt);
    demoRoute();
}

void MainWindowModel::demoRoute()
{
    if (!m_store.isDemoData())
        return;
    const DemoFixtures &demo = m_options.demo;
    const std::optional<QString> screen = demoScreen();
    if (!screen) {
        setSelected(demo.faucetLoopID);
        return;
    }
    const QString &name = *screen;
    const auto go = [this](AppRoute::Kind kind) { setRoute(AppRoute::of(kind)); };
    const auto callIf = [](const std::function<void()> &f) {
        if (f)
            f();
    };
    if (name == QLatin1String("scheduled")) {
        if (demo.installScheduledPreview) {
            try {
                demo.installScheduledPreview(m_store);
            } catch (const std::exception &error) {
                qCWarning(shellLog) << "Scheduled preview not installed:" << error.what();
            }
        }
        go(AppRoute::Kind::today);
        setTodayFilter(QStringLiteral("coming"));
        std::optional<QString> pick;
        for (const HeldSend &held : m_store.heldSends()) {
            if (held.kind() != HeldSend::Kind::scheduled)
                continue;
            for (const Step &step : m_store.steps())
                if (step.id == held.stepID) {
                    pick = step.loopID;
                    break;
                }
            break;
        }
        setSelected(pick);
    } else if (name == QLatin1String("job") || name == QLatin1String("job-chat") ||
               name == QLatin1String("chat-drop")) {
        setRoute(AppRoute::loop(QStringLiteral("draft0")));
        const bool open = name != QLatin1String("job");
        // After the route change has closed the job chat.
        QTimer::singleShot(0, this, [this, open] { setJobChatOpen(open); });
    } else if (name == QLatin1String("job-composer")) {
        QString target = QStringLiteral("draft0");
        const QList<Step> steps = m_store.steps();
        for (const Loop &loop : m_store.loops()) {
            if (loop.state == LoopState::done)
                continue;
            const bool awaiting = std::any_of(steps.begin(), steps.end(),
                                              [&](const Step &s) { return s.loopID == loop.id && s.awaitsApproval(); });
            if (!awaiting) {
                target = loop.id;
                break;
            }
        }
        setRoute(AppRoute::loop(target));
    } else if (name == QLatin1String("voice") || name == QLatin1String("chat")) {
        go(AppRoute::Kind::today);
        setChatOpen(true);
        callIf(demo.installChatDemo);
        if (name == QLatin1String("voice"))
            callIf(demo.installVoiceDemo);
    } else if (name == QLatin1String("faucet")) {
        setSelected(demo.faucetLoopID);
    } else if (name == QLatin1String("setup")) {
        go(AppRoute::Kind::today);
        const QString home = QDir::homePath();
        // The readers' own sentences on this system.
        m_store.recordFreshness(QStringLiteral("calendar"),
                                home + QStringLiteral("/Library/Calendars/Calendar.sqlitedb: file not found"));
        m_store.recordFreshness(QStringLiteral("imessage"),
                                home + QStringLiteral("/Library/Messages/chat.db: file not found"));
        m_store.recordFreshness(QStringLiteral("mail"), home + QStringLiteral("/Library/Mail: file not found"));
    } else if (name == QLatin1String("invoice")) {
        setSelected(demo.invoiceLoopID);
    } else if (name == QLatin1String("invoice-loop") || name == QLatin1String("guide")) {
        setRoute(AppRoute::loop(demo.invoiceLoopID));
    } else if (name == QLatin1String("people")) {
        go(AppRoute::Kind::people);
    } else if (name == QLatin1String("person")) {
        setRoute(AppRoute::person(demo.featuredTenantID));
    } else if (name == QLatin1String("project")) {
        setRoute(AppRoute::project(QStringLiteral("pmg")));
    } else if (name == QLatin1String("today")) {
        go(AppRoute::Kind::today);
    } else if (name == QLatin1String("update")) {
        go(AppRoute::Kind::today);
        callIf(demo.installUpdateDemo);
    } else if (name == QLatin1String("routines") || name == QLatin1String("learned") ||
               name == QLatin1String("loops") || name == QLatin1String("settings")) {
        go(*AppRoute::kindFromWord(name));
    } else if (name == QLatin1String("loop") || name == QLatin1String("run")) {
        setRoute(AppRoute::loop(QStringLiteral("draft0")));
    } else if (name == QLatin1String("palette")) {
        openPalette(QStringLiteral("call ") + demo.featuredTenantFirstName);
    } else if (name == QLatin1String("leak")) {
        setSelected(QStringLiteral("emergency"));
    } else if (!demo.featuredTenantFirstName.isEmpty() && name == demo.featuredTenantFirstName.toLower()) {
        setSelected(QStringLiteral("draft1"));
    } else if (!demo.thirdDraftFirstName.isEmpty() && name == demo.thirdDraftFirstName.toLower()) {
        setSelected(QStringLiteral("draft2"));
    } else if (name == QLatin1String("waiting")) {
        setTodayFilter(QStringLiteral("waiting"));
        setSelected(QStringLiteral("waiting0"));
    } else if (name == QLatin1String("warning")) {
        QList<SourceFreshness> freshness = m_store.freshness();
        for (SourceFreshness &entry : freshness)
            if (entry.id == QLatin1String("Mail"))
                entry.lastError = QStringLiteral("Mail stopped syncing. Check that Corvick can read the Mail folder.");
        m_store.setFreshness(std::move(freshness));
    }
}

} // namespace Corvick

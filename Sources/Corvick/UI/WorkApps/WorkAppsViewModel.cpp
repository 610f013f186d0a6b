// The work-apps panel.
#include "Corvick/UI/WorkApps/WorkAppsViewModel.hpp"

#include "CorvickCore/BasecampAuth/BasecampAuth.hpp"
#include "CorvickCore/SlackConnector/SlackConnector.hpp"
#include "CorvickCore/SourceConnector/SourceConnector.hpp"
#include "CorvickCore/SourceConnector/WorkAppRowModel.hpp"
#include "CorvickCore/SourceConnector/WorkAppSecrets.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"

#include <QPointer>

namespace Corvick::WorkAppsUI {

namespace {
// Connects and disconnects Slack workspaces and Basecamp accounts, and turns the configuration
// into rows, statuses and button states for QML. A button's call goes to run(), which takes the
// busy flag and starts runAction(); that awaits the action's own task, words a failure, frees the
// flag and reads the configuration again. The tasks change the configuration through
// m_services.sources, never through m_config, which is a cached copy for display. After each wait
// a task checks that the view model still exists before it touches a member.
const QString kGeneric = QStringLiteral("Couldn't connect. Check your app settings and try again.");
} // namespace

WorkAppsViewModel::WorkAppsViewModel(Store &store, Services services, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_services(std::move(services))
{
    // A caller that sets its own base keeps it; only an empty one is replaced.
    if (m_services.slackBase.isEmpty())
        m_services.slackBase = SlackConnector::apiBase;
    // The configuration is read per change of the store, not per binding.
    connect(&m_store, &Store::aboutToChange, this,
            [this] { QMetaObject::invokeMethod(this, &WorkAppsViewModel::readConfig, Qt::QueuedConnection); });
    readConfig();
}

WorkAppsViewModel::~WorkAppsViewModel() = default;

// The store signals before it changes, so the constructor queues this call: it runs from the event
// loop after the signal has returned, not in the middle of it. The changed() here also makes QML
// ask again for the two statuses, which read the store's state directly.
void WorkAppsViewModel::readConfig()
{
    m_config = m_store.config();
    Q_EMIT changed();
}

void WorkAppsViewModel::appear()
{
    // Nothing is built into this program: the client id comes from the configuration, the secret
    // and the e-mail from the owner.
    m_clientID = m_config.workApps ? m_config.workApps->basecampClientID.value_or(QString()) : QString();
    m_clientSecret.clear();
    m_contactEmail.clear();
    // Its changed() also covers the three fields assigned directly above, which therefore send no
    // signal of their own.
    readConfig();
}

#define CORVICK_SETTER(name, member)                                                                                   \
    void WorkAppsViewModel::name(const QString &text)                                                                  \
    {                                                                                                                  \
        if (member == text)                                                                                            \
            return;                                                                                                    \
        member = text;                                                                                                 \
        Q_EMIT changed();                                                                                              \
    }
// The setters return early on equal text, so a text field bound both ways does not echo its own
// value round and round. They share changed() with the derived button states, so typing one
// character also updates slackSaveEnabled and basecampConnectEnabled.
CORVICK_SETTER(setSlackToken, m_slackToken)
CORVICK_SETTER(setClientID, m_clientID)
CORVICK_SETTER(setClientSecret, m_clientSecret)
CORVICK_SETTER(setContactEmail, m_contactEmail)
#undef CORVICK_SETTER

void WorkAppsViewModel::setShowSlack(bool shown)
{
    if (shown == m_showSlack)
        return;
    m_showSlack = shown;
    Q_EMIT changed();
}

bool WorkAppsViewModel::demo() const
{
    return const_cast<Store &>(m_store).isDemoData();
}

QString WorkAppsViewModel::slackStatus() const
{
    // The configuration is the cached copy, but the state is taken from the store at the moment of
    // the call.
    return WorkAppRowModel(Source::slack, m_config, m_store.state()).status();
}

QString WorkAppsViewModel::basecampStatus() const
{
    return WorkAppRowModel(Source::basecamp, m_config, m_store.state()).status();
}

QVariantList WorkAppsViewModel::slackRows() const
{
    QVariantList rows;
    if (m_config.workApps) {
        for (const SlackWorkspace &workspace : m_config.workApps->slack)
            rows.append(QVariantMap{{QStringLiteral("id"), workspace.id},
                                    {QStringLiteral("text"), QStringLiteral("Connected to ") + workspace.name +
                                                                 QStringLiteral(" as ") + workspace.userName}});
    }
    return rows;
}

QVariantList WorkAppsViewModel::basecampRows() const
{
    QVariantList rows;
    if (m_config.workApps) {
        for (const BasecampAccount &account : m_config.workApps->basecamp)
            rows.append(QVariantMap{{QStringLiteral("id"), account.id}, {QStringLiteral("name"), account.name}});
    }
    return rows;
}

QVariantList WorkAppsViewModel::accountChoices() const
{
    QVariantList choices;
    for (const BasecampAccount &account : m_accounts)
        choices.append(QVariantMap{{QStringLiteral("id"), account.id},
                                   {QStringLiteral("label"), QStringLiteral("Use ") + account.name}});
    return choices;
}

bool WorkAppsViewModel::slackSaveEnabled() const
{
    // Repeats the two conditions on which run() refuses, so the button is not offered when a click
    // would do nothing.
    return !m_busy && !demo() && !m_slackToken.isEmpty();
}

bool WorkAppsViewModel::basecampConnectEnabled() const
{
    // The e-mail counts as filled once it holds an '@'; nothing more of its form is tested here.
    return !m_busy && !demo() && !m_clientID.isEmpty() && !m_clientSecret.isEmpty() &&
           m_contactEmail.contains(QLatin1Char('@'));
}

QString WorkAppsViewModel::registrationText() const
{
    return QStringLiteral("Register Corvick at launchpad.37signals.com/integrations with this redirect URL.");
}

QString WorkAppsViewModel::redirectURL() const
{
    return BasecampAuth::redirectURL();
}

void WorkAppsViewModel::openSlackApp(bool fromHeader)
{
    // Demo data stops both callers, but a running action stops only the header's button: a call
    // with fromHeader false can still open the page while busy.
    if (demo() || (fromHeader && m_busy))
        return;
    if (fromHeader)
        setShowSlack(true);
    // The callback may be unset, and calling an empty std::function throws.
    if (m_services.openBrowser)
        m_services.openBrowser(SlackConnector::manifestURL());
}

void WorkAppsViewModel::copyManifest()
{
    if (m_services.copy)
        m_services.copy(QString::fromUtf8(SlackConnector::manifestJSON(true)));
}

void WorkAppsViewModel::copyRedirect()
{
    if (m_services.copy)
        m_services.copy(BasecampAuth::redirectURL());
}

// ---- run ---------------------------------------------------------------------------------------

bool WorkAppsViewModel::run(std::function<QCoro::Task<void>()> action)
{
    if (m_busy || demo())
        return false;
    // Set before the task starts, so two quick clicks cannot start two actions.
    m_busy = true;
    // The last outcome goes away as the next action starts, so a message seen after it ends
    // belongs to that action.
    m_message.reset();
    Q_EMIT changed();
    // A QCoro task starts at once and runs up to its first real wait. An action that never waits,
    // such as chooseAccountTask(), has therefore already ended, finishedAction() included, when
    // run() returns true.
    QCoro::connect(runAction(std::move(action)), this, [] {});
    return true;
}

QCoro::Task<void> WorkAppsViewModel::runAction(std::function<QCoro::Task<void>()> action)
{
    // The guard is taken before the wait because `this` may be deleted during it; a QPointer then
    // becomes null, while the coroutine itself goes on.
    QPointer<WorkAppsViewModel> self(this);
    std::optional<QString> failure;
    try {
        // Calling the action is inside the try as well, so an exception from making the task and
        // one from awaiting it end in the same handlers.
        auto task = action();
        co_await std::move(task);
    } catch (const SourceConnectorError &error) {
        failure = error.description();
    } catch (...) {
        // The listener's, the keychain's and the store's own sentences are not shown here.
        failure = kGeneric;
    }
    if (!self)
        co_return;
    // Only a failure writes the message here; after a success the sentence set by the task itself
    // stays.
    if (failure)
        m_message = *failure;
    // Freed before readConfig(), whose changed() makes the buttons look at m_busy again. In the
    // other order they would stay disabled until some later signal. finishedAction() comes last,
    // when flag, message and configuration are all settled.
    m_busy = false;
    readConfig();
    Q_EMIT finishedAction();
}

void WorkAppsViewModel::updateConfig(const std::function<void(Config &)> &change)
{
    // Throwing, not returning, ends the calling task here, so it cannot go on to report a
    // connection that was never written. The two helpers below do nothing without sources.
    if (!m_services.sources)
        throw CorvickError(QStringLiteral("Settings are read only."));
    m_services.sources->updateConfig(change);
}

void WorkAppsViewModel::forgetConnection(const QString &key, bool reading)
{
    if (m_services.sources)
        m_services.sources->forgetConnection(key, reading);
}

void WorkAppsViewModel::dropFreshness(const QString &id)
{
    if (m_services.sources)
        m_services.sources->dropFreshness(id);
}

// ---- Slack ---------------------------------------------------------------------------------------

void WorkAppsViewModel::connectSlack()
{
    run([this] { return connectSlackTask(); });
}

QCoro::Task<void> WorkAppsViewModel::connectSlackTask()
{
    QPointer<WorkAppsViewModel> self(this);
    // Copied before the wait, since the field can be edited meanwhile; the token that was
    // validated is the one stored.
    const QString token = m_slackToken;
    auto validating = SlackConnector::validate(token, m_services.transport(), m_services.slackBase);
    const SlackWorkspace workspace = co_await std::move(validating);
    if (!self)
        co_return;
    // Stored only after validation and before the configuration names the workspace, so a failure
    // here leaves no row without its token. The key is built from the id, T1 giving "slack:T1",
    // and disconnectSlackTask() has to build the same one.
    auto storing = m_services.secrets->set(token, QStringLiteral("slack:") + workspace.id);
    co_await std::move(storing);
    if (!self)
        co_return;
    updateConfig([&workspace](Config &config) {
        WorkApps apps = config.workApps.value_or(WorkApps());
        // Removing before appending lets a reconnect replace the old entry instead of doubling it.
        // With A and B connected, connecting A again gives B, A.
        apps.slack.removeIf([&workspace](const SlackWorkspace &existing) { return existing.id == workspace.id; });
        apps.slack.append(workspace);
        config.workApps = apps;
    });
    forgetConnection(QStringLiteral("slack:") + workspace.id, false);
    // Reached only when no step above threw, which is why a failed attempt leaves the token in its
    // field.
    m_slackToken.clear();
    m_message = QStringLiteral("Connected to ") + workspace.name + QStringLiteral(" as ") + workspace.userName;
}

void WorkAppsViewModel::disconnectSlack(const QString &id)
{
    run([this, id] { return disconnectSlackTask(id); });
}

QCoro::Task<void> WorkAppsViewModel::disconnectSlackTask(QString id)
{
    QPointer<WorkAppsViewModel> self(this);
    // The token goes first: if its removal throws, the configuration is untouched and the row
    // remains for another try. The id is a by-value parameter, so it lives in the coroutine across
    // this wait.
    auto removing = m_services.secrets->remove(QStringLiteral("slack:") + id);
    co_await std::move(removing);
    if (!self)
        co_return;
    updateConfig([&id](Config &config) {
        if (config.workApps)
            config.workApps->slack.removeIf([&id](const SlackWorkspace &existing) { return existing.id == id; });
    });
    forgetConnection(QStringLiteral("slack:") + id, true);
    // Read from the store because m_config is not refreshed until the action ends. The freshness
    // entry is shared by all workspaces: with two connected, removing one keeps it and removing
    // the second drops it.
    const Config after = m_store.config();
    if (!after.workApps || after.workApps->slack.isEmpty())
        dropFreshness(QStringLiteral("slack"));
}

// ---- Basecamp ------------------------------------------------------------------------------------

void WorkAppsViewModel::connectBasecamp()
{
    run([this] { return connectBasecampTask(); });
}

QCoro::Task<void> WorkAppsViewModel::connectBasecampTask()
{
    QPointer<WorkAppsViewModel> self(this);
    // A local of the coroutine, so the sign-in object lives until the wait on the browser is over.
    BasecampSignIn signIn(m_services.basecamp);
    // The three secrets are stored inside `connect` before it returns: the account buttons only
    // appear once the reader could use them.
    auto connecting = signIn.connect({m_clientID, m_clientSecret, m_contactEmail});
    const BasecampSignIn::Found found = co_await std::move(connecting);
    if (!self)
        co_return;
    // These are only choices for the buttons; an account enters the configuration when
    // chooseAccountTask() writes it. The client secret is cleared now, but the client id stays
    // because that later step saves it.
    m_accounts = found.accounts;
    m_clientSecret.clear();
    m_message = found.message;
}

void WorkAppsViewModel::chooseAccount(const QString &id)
{
    for (const BasecampAccount &account : m_accounts) {
        if (account.id == id) {
            // The account is captured by value, since the task removes the matching entry from
            // m_accounts. An id that is not in the list starts nothing.
            run([this, account] { return chooseAccountTask(account); });
            return;
        }
    }
}

QCoro::Task<void> WorkAppsViewModel::chooseAccountTask(BasecampAccount account)
{
    const QString clientID = m_clientID;
    updateConfig([&](Config &config) {
        WorkApps apps = config.workApps.value_or(WorkApps());
        apps.basecamp.removeIf([&account](const BasecampAccount &existing) { return existing.id == account.id; });
        apps.basecamp.append(account);
        // Saved with the account so that appear() can fill the client id field from the
        // configuration.
        apps.basecampClientID = clientID;
        config.workApps = apps;
    });
    forgetConnection(QStringLiteral("basecamp:") + account.id, false);
    // Only the chosen account leaves the list, so the others from the same sign-in can still be
    // picked one after another.
    m_accounts.removeIf([&account](const BasecampAccount &listed) { return listed.id == account.id; });
    m_message = QStringLiteral("Connected to ") + account.name;
    // Nothing is awaited here; this statement is what makes the function a coroutine, giving the
    // Task that run() expects.
    co_return;
}

void WorkAppsViewModel::disconnectBasecamp(const QString &id)
{
    run([this, id] { return disconnectBasecampTask(id); });
}

QCoro::Task<void> WorkAppsViewModel::disconnectBasecampTask(QString id)
{
    QPointer<WorkAppsViewModel> self(this);
    const Config before = m_store.config();
    // All Basecamp accounts share these three secrets, so they are removed only when a single
    // account is left. With two connected, the first disconnect keeps them for the other.
    if (before.workApps.value_or(WorkApps()).basecamp.size() == 1) {
        for (const char16_t *key :
             {BasecampAuth::tokenKey, BasecampAuth::clientSecretKey, BasecampAuth::contactEmailKey}) {
            auto removing = m_services.secrets->remove(QString::fromUtf16(key));
            co_await std::move(removing);
            // Checked in every round, because the next one uses m_services again.
            if (!self)
                co_return;
        }
    }
    updateConfig([&id](Config &config) {
        if (config.workApps)
            config.workApps->basecamp.removeIf([&id](const BasecampAccount &existing) { return existing.id == id; });
    });
    forgetConnection(QStringLiteral("basecamp:") + id, true);
    const Config after = m_store.config();
    if (!after.workApps || after.workApps->basecamp.isEmpty())
        dropFreshness(QStringLiteral("basecamp"));
}

} // namespace Corvick::WorkAppsUI

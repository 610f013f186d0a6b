// The setup flow: progress, footer, pages and checks.
#include "Corvick/UI/Setup/SetupViewModel.hpp"

#include "CorvickCore/Domain/VaultSettings.hpp"
#include "CorvickCore/Persistence/ConfigFile.hpp"
#include "CorvickCore/Platform/QuoKey.hpp"
#include "CorvickCore/Platform/SecretStore.hpp"
#include "CorvickCore/Presenters/SetupProgress.hpp"
#include "CorvickCore/Setup/SetupChecks.hpp"
#include "CorvickCore/Setup/SetupConfig.hpp"
#include "CorvickCore/Setup/SetupText.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Support/OffMain.hpp"
#include "CorvickCore/Vault/VaultSetup.hpp"

#include "Foundation/BoundedFile.hpp"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <functional>

namespace Corvick::Setup {

namespace {

const QString kSaveFailed = QStringLiteral("Setup couldn't be saved.");
const QString kSettingsFailed = QStringLiteral("Settings couldn’t be saved. Your existing settings were kept.");
const QString kQuoFailed =
    QStringLiteral("Quo couldn’t be checked. Check the API key and your connection, then try again.");
const QString kUnavailable = QStringLiteral("Not available on this computer");
const QStringList kProbed{QStringLiteral("imessage"), QStringLiteral("calendar"), QStringLiteral("contacts"),
                          QStringLiteral("mail")};

qsizetype indexOf(SetupStep step)
{
    return SetupText::steps().indexOf(step);
}

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

SetupViewModel::SetupViewModel(Store &store, Services services, std::optional<SetupStep> demoStep, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_services(std::move(services))
    , m_demoStep(demoStep)
{
    if (m_services.home.isEmpty())
        m_services.home = QDir::homePath();
    if (m_services.obsidianConfig.isEmpty())
        m_services.obsidianConfig = VaultSetup::obsidianConfigURL();
    m_reprobe.setInterval(m_services.reprobeMs);
    connect(&m_reprobe, &QTimer::timeout, this, &SetupViewModel::refresh);
    connect(&m_store, &Store::setupCompletedAtChanged, this, &SetupViewModel::publish);
}

SetupViewModel::~SetupViewModel() = default;

void SetupViewModel::publish()
{
    // One read of config.json per change, not one per row.
    m_config = m_store.config();
    Q_EMIT changed();
    const std::pair<const char *, std::pair<QVariantList, void (SetupViewModel::*)()>> lists[] = {
        {"rail", {computeRail(), &SetupViewModel::railChanged}},
        {"accessCards", {computeAccessCards(), &SetupViewModel::accessCardsChanged}},
        {"accountRows", {computeAccountRows(), &SetupViewModel::accountRowsChanged}},
        {"vaultRows", {computeVaultRows(), &SetupViewModel::vaultRowsChanged}},
        {"rulesChoices", {computeRulesChoices(), &SetupViewModel::rulesChoicesChanged}},
        {"agentCards", {computeAgentCards(), &SetupViewModel::agentCardsChanged}},
        {"readyCards", {computeReadyCards(), &SetupViewModel::readyCardsChanged}},
    };
    for (const auto &[name, list] : lists) {
        const QString key = QString::fromLatin1(name);
        if (m_lists.contains(key) && m_lists.value(key) == list.first)
            continue;
        m_lists.insert(key, list.first);
        Q_EMIT(this->*list.second)();
    }
}

// ---- derived state --------------------------------------------------------------------------

QString SetupViewModel::stepCounter() const
{
    return QStringLiteral("Step ") + QString::number(indexOf(m_step) + 1) + QStringLiteral(" of ") +
           QString::number(SetupText::steps().size());
}

QString SetupViewModel::stepTitle() const
{
    return SetupText::title(m_step);
}

bool SetupViewModel::completed(SetupStep step) const
{
    QList<SourceSetupStatus> access;
    for (const QString &key : kProbed)
        access.append(m_statuses.value(key, SourceSetupStatus::notSetUp));
    return SetupChecks::stepCompleted(step, m_visited, access, !m_paths.isEmpty(),
                                      m_notificationStatus == QLatin1String("On"));
}

QVariantList SetupViewModel::computeRail() const
{
    QVariantList rows;
    for (const SetupStep step : SetupText::steps()) {
        const bool done = completed(step);
        const bool current = step == m_step;
        rows.append(QVariantMap{{QStringLiteral("title"), SetupText::title(step)},
                                {QStringLiteral("icon"), done      ? QStringLiteral("checkmark.circle.fill")
                                                         : current ? QStringLiteral("circle.inset.filled")
                                                                   : QStringLiteral("circle")},
                                {QStringLiteral("current"), current},
                                {QStringLiteral("done"), done}});
    }
    return rows;
}

bool SetupViewModel::showBack() const
{
    return indexOf(m_step) >= 1;
}

bool SetupViewModel::showBackToCorvick() const
{
    return m_store.setupCompletedAt().has_value() && !m_demoStep;
}

bool SetupViewModel::showSkip() const
{
    const qsizetype index = indexOf(m_step);
    return index >= 1 && index <= 5;
}

QString SetupViewModel::primaryLabel() const
{
    return SetupText::primaryLabel(m_step, m_store.setupCompletedAt().has_value());
}

bool SetupViewModel::sourceSwitch(const QString &source) const
{
    const Config &config = m_config;
    if (source == QLatin1String("imessage"))
        return config.imessage;
    if (source == QLatin1String("calendar"))
        return config.calendar;
    if (source == QLatin1String("mail"))
        return config.mail;
    return config.quo;
}

bool SetupViewModel::unavailable(const QString &source) const
{
    if (m_demoStep || !kProbed.contains(source) ||
        m_statuses.value(source, SourceSetupStatus::notSetUp) != SourceSetupStatus::notSetUp)
        return false;
    // Contacts has no switch of its own; the others count as unavailable only while switched off.
    return source == QLatin1String("contacts") || !sourceSwitch(source);
}

SourceSetupStatus SetupViewModel::status(const QString &source) const
{
    if (!m_demoStep && m_step != SetupStep::access && !sourceSwitch(source))
        return SourceSetupStatus::off;
    if (source == QLatin1String("quo"))
        return m_demoStep || m_quoChecked ? SourceSetupStatus::ready : SourceSetupStatus::notSetUp;
    return m_statuses.value(source, SourceSetupStatus::notSetUp);
}

QVariantMap SetupViewModel::statusCard(const QString &source) const
{
    const SourceSetupStatus shown = status(source);
    const bool ready = shown == SourceSetupStatus::ready;
    const QString title = source == QLatin1String("mail") && ready ? SetupText::mailAccountLabel(m_mailAccountCount)
                                                                   : SetupText::name(source);
    return {{QStringLiteral("key"), source},
            {QStringLiteral("title"), title},
            {QStringLiteral("detail"), unavailable(source) ? kUnavailable : toWord(shown)},
            {QStringLiteral("ready"), ready}};
}

QVariantList SetupViewModel::computeAccessCards() const
{
    const SetupPaths paths = m_services.paths();
    const QMap<QString, QString> where{{QStringLiteral("imessage"), paths.messages},
                                       {QStringLiteral("calendar"), paths.calendar},
                                       {QStringLiteral("contacts"), paths.contacts},
                                       {QStringLiteral("mail"), paths.mailBase}};
    QVariantList cards;
    for (const QString &source : kProbed) {
        QVariantMap card = statusCard(source);
        // No path to create for a database this computer doesn't have.
        card.insert(QStringLiteral("path"),
                    unavailable(source) ? QString() : SetupText::shownPath(where.value(source), m_services.home));
        cards.append(card);
    }
    return cards;
}

QVariantList SetupViewModel::computeAccountRows() const
{
    QVariantList rows;
    for (const QString &source : m_sources) {
        QVariantMap row = statusCard(source);
        row.insert(QStringLiteral("on"), m_demoStep ? true : sourceSwitch(source));
        row.insert(QStringLiteral("switchLabel"), QStringLiteral("Use ") + SetupText::name(source));
        rows.append(row);
    }
    return rows;
}

void SetupViewModel::setKey(const QString &key)
{
    if (key == m_key)
        return;
    m_key = key;
    m_quoKeyNote.clear();
    publish();
}

bool SetupViewModel::quoSaveEnabled() const
{
    return !m_checking && !Text::trimWhiteSpace(m_key).isEmpty();
}

QString SetupViewModel::quoSaveLabel() const
{
    return m_checking ? QStringLiteral("Checking…") : QStringLiteral("Save");
}

QVariantList SetupViewModel::computeVaultRows() const
{
    QVariantList rows;
    for (const QString &root : m_vaultRoots) {
        rows.append(QVariantMap{{QStringLiteral("root"), root},
                                {QStringLiteral("name"), SetupText::lastComponent(root)},
                                {QStringLiteral("path"), SetupText::shownPath(root, m_services.home)},
                                {QStringLiteral("on"), m_vaultOn.contains(root)}});
    }
    return rows;
}

QVariantList SetupViewModel::computeRulesChoices() const
{
    QVariantList choices;
    for (const QString &name : SetupText::rulesFolderChoices(m_vaultOn, m_vaultFolders))
        choices.append(
            QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("chosen"), m_vaultRules.contains(name)}});
    return choices;
}

QVariantList SetupViewModel::computeAgentCards() const
{
    struct Tool
    {
        const char *key;
        const char *name;
        const char *package;
        const char *signIn;
    };
    static const Tool tools[] = {
        {"claude", "Claude Code", "@anthropic-ai/claude-code", "Run claude in Terminal to sign in."},
        {"codex", "Codex", "@openai/codex", "Run codex login in Terminal to sign in."},
    };
    QVariantList cards;
    for (const Tool &tool : tools) {
        const QString key = QString::fromLatin1(tool.key);
        cards.append(
            QVariantMap{{QStringLiteral("key"), key},
                        {QStringLiteral("name"), QString::fromLatin1(tool.name)},
                        {QStringLiteral("found"), m_paths.contains(key)},
                        {QStringLiteral("path"), m_paths.value(key)},
                        {QStringLiteral("install"), QStringLiteral("npm install -g ") + QLatin1String(tool.package)},
                        {QStringLiteral("signIn"), QString::fromLatin1(tool.signIn)}});
    }
    return cards;
}

bool SetupViewModel::showNotificationsCheckAgain() const
{
    return m_notificationStatus == QLatin1String("Off on this desktop");
}

bool SetupViewModel::showTurnOnNotifications() const
{
    return m_notificationStatus != QLatin1String("On") && !showNotificationsCheckAgain();
}

bool SetupViewModel::turnOnNotificationsEnabled() const
{
    return m_demoStep || static_cast<bool>(m_services.notificationsOn);
}

QString SetupViewModel::readyHeadline() const
{
    return m_store.setupCompletedAt()
               ? QStringLiteral("Your connections are ready to use. Corvick keeps checking for new work.")
               : QStringLiteral("Your first check looks at the last 48 hours and builds your briefing.");
}

QVariantList SetupViewModel::computeReadyCards() const
{
    QVariantList cards;
    for (const QString &source : m_sources)
        cards.append(statusCard(source));
    QStringList found = m_paths.keys();
    cards.append(QVariantMap{{QStringLiteral("title"), QStringLiteral("Notes")},
                             {QStringLiteral("detail"), SetupText::notesSummary(m_vaultOn)},
                             {QStringLiteral("ready"), !m_vaultOn.isEmpty()}});
    cards.append(QVariantMap{{QStringLiteral("title"), QStringLiteral("Agents")},
                             {QStringLiteral("detail"), SetupText::agentsSummary(found)},
                             {QStringLiteral("ready"), !found.isEmpty()}});
    cards.append(QVariantMap{{QStringLiteral("title"), QStringLiteral("Notifications")},
                             {QStringLiteral("detail"), m_notificationStatus},
                             {QStringLiteral("ready"), m_notificationStatus == QLatin1String("On")}});
    return cards;
}

// ---- lifecycle -------------------------------------------------------------------------------

void SetupViewModel::appear()
{
    m_step = m_demoStep ? *m_demoStep : m_store.setupStep().value_or(SetupStep::welcome);
    m_key.clear();
    refresh();
    detectAgents();
    stepChanged();
    if (m_demoStep || !m_services.secrets)
        return;
    QCoro::connect(QuoKey::current(m_store.filePath(ConfigFile::name), m_services.secrets), this,
                   [this](const std::optional<QString> &saved) {
                       // The owner may have typed already; a late read must not overwrite it.
                       if (saved && m_key.isEmpty()) {
                           m_key = *saved;
                           publish();
                       }
                   });
}

void SetupViewModel::stepChanged()
{
    m_reprobe.stop();
    const quint64 generation = ++m_generation;
    QCoro::connect(stepTask(generation), this, [] {});
    publish();
}

QCoro::Task<void> SetupViewModel::stepTask(quint64 generation)
{
    QPointer<SetupViewModel> self(this);
    // A std::function, not the lambda's own type, which has no linkage: the frame holds it.
    const std::function<bool()> current = [&] { return self && self->m_generation == generation; };
    try {
        const SetupStep step = m_step;
        if (step == SetupStep::notifications || step == SetupStep::ready) {
            auto reading = updateNotifications();
            co_await std::move(reading);
            if (!current())
                co_return;
        }
        if ((step == SetupStep::notes || step == SetupStep::ready) && !m_vaultLoaded)
            loadVault();
        if ((step == SetupStep::accounts || step == SetupStep::ready) && !m_demoStep && !m_quoChecked &&
            m_store.config().quo && m_services.secrets) {
            auto reading = QuoKey::current(m_store.filePath(ConfigFile::name), m_services.secrets);
            const std::optional<QString> saved = co_await std::move(reading);
            if (!current())
                co_return;
            if (saved && !saved->isEmpty()) {
                auto checking = checkQuo(*saved);
                co_await std::move(checking);
                if (!current())
                    co_return;
            }
        }
        if (step == SetupStep::access || step == SetupStep::accounts || step == SetupStep::ready) {
            refresh();
            m_reprobe.start();
        }
    } catch (const std::exception &error) {
        // Every check catches its own failures; this only keeps a surprise from vanishing.
        qWarning("setup step task: %s", error.what());
    }
}

void SetupViewModel::applicationActivated()
{
    if (m_openedPrivacy) {
        refresh();
        m_returnedFromPrivacy = true;
    }
    if (m_step == SetupStep::notifications || m_step == SetupStep::ready)
        QCoro::connect(updateNotifications(), this, [] {});
}

// ---- footer ----------------------------------------------------------------------------------

void SetupViewModel::saveFailed()
{
    m_error = m_store.lastError().value_or(kSaveFailed);
    publish();
}

bool SetupViewModel::move(int by)
{
    const qsizetype target = indexOf(m_step) + by;
    Q_ASSERT(target >= 0 && target < SetupText::steps().size());
    if (target < 0 || target >= SetupText::steps().size())
        return false; // the footer never offers such a move
    const SetupStep next = SetupText::steps().at(target);
    if (!m_demoStep && !SetupProgress::setSetupStep(m_store, next)) {
        saveFailed();
        return false;
    }
    m_visited.insert(m_step);
    m_step = next;
    m_error.reset();
    m_errorDetail.reset();
    stepChanged();
    return true;
}

void SetupViewModel::primary()
{
    if (m_step == SetupStep::ready) {
        if (m_demoStep) {
            Q_EMIT finished();
            return;
        }
        if (!SetupProgress::completeSetup(m_store)) {
            saveFailed();
            return;
        }
        m_reprobe.stop();
        if (m_services.startEngine)
            m_services.startEngine();
        Q_EMIT finished();
        return;
    }
    if (m_step == SetupStep::notes && !saveVault())
        return;
    move(1);
}

void SetupViewModel::backToCorvick()
{
    if (m_demoStep)
        return;
    if (!SetupProgress::completeSetup(m_store)) {
        saveFailed();
        return;
    }
    m_reprobe.stop();
    Q_EMIT finished();
}

void SetupViewModel::showError(const QString &sentence, const QString &detail)
{
    m_error = sentence;
    m_errorDetail = detail;
    publish();
}

void SetupViewModel::keyNotSaved(const QString &detail, const QString &note)
{
    m_quoKeyNote = note;
    showError(kSettingsFailed, detail);
}

// ---- pages -----------------------------------------------------------------------------------

void SetupViewModel::showInFileManager()
{
    if (m_demoStep || !m_services.desktop)
        return;
    m_openedPrivacy = true;
    m_services.desktop->reveal(sourcesFolder(m_services.home));
    publish();
}

void SetupViewModel::setSourceEnabled(const QString &source, bool on)
{
    if (m_demoStep)
        return;
    try {
        SetupConfig::updateConfig(m_store, [&](Config &config) {
            if (source == QLatin1String("imessage"))
                config.imessage = on;
            else if (source == QLatin1String("calendar"))
                config.calendar = on;
            else if (source == QLatin1String("mail"))
                config.mail = on;
            else
                config.quo = on;
        });
    } catch (const Error &error) {
        showError(kSettingsFailed, error.message());
        return;
    }
    m_error.reset();
    refresh();
}

void SetupViewModel::saveQuo()
{
    if (m_demoStep) {
        m_quoChecked = true;
        publish();
        return;
    }
    const QString key = Text::trimWhiteSpace(m_key);
    if (key.isEmpty() || m_checking)
        return;
    m_quoKeyNote.clear();
    if (hasControlCharacter(key)) {
        const QString cause = QStringLiteral("The key holds a control character.");
        keyNotSaved(cause, cause);
        return;
    }
    if (!m_services.secrets) {
        const QString cause = QStringLiteral("No secret store is available.");
        keyNotSaved(cause, cause);
        return;
    }
    QPointer<SetupViewModel> self(this);
    auto saving = [](QPointer<SetupViewModel> self, std::shared_ptr<SecretStore> secrets,
                     QString key) -> QCoro::Task<void> {
        try {
            auto writing = secrets->write(QuoKey::account, key);
            co_await std::move(writing);
        } catch (const SecretStoreUnavailable &error) {
            if (self)
                self->keyNotSaved(error.message(),
                                  QStringLiteral("No keyring is running, so the key can't be kept safely."));
            co_return;
        } catch (const Error &error) {
            if (self)
                self->keyNotSaved(error.message(), error.message());
            co_return;
        }
        if (!self)
            co_return;
        // An older key left in config.json would be moved over the new one on the next read.
        try {
            if (self->m_store.config().quoApiKey)
                SetupConfig::updateConfig(self->m_store, [](Config &config) { config.quoApiKey.reset(); });
        } catch (const Error &error) {
            self->showError(kSettingsFailed, error.message());
            co_return;
        }
        auto checking = self->checkQuo(key);
        co_await std::move(checking);
    };
    QCoro::connect(saving(self, m_services.secrets, key), this, [] {});
}

void SetupViewModel::setVaultOn(const QString &root, bool on)
{
    if (on)
        m_vaultOn.insert(root);
    else
        m_vaultOn.remove(root);
    publish();
}

void SetupViewModel::toggleRule(const QString &name)
{
    if (!m_vaultRules.remove(name))
        m_vaultRules.insert(name);
    publish();
}

void SetupViewModel::chooseVaultFolder()
{
    if (!m_demoStep)
        Q_EMIT pickFolder();
}

void SetupViewModel::folderChosen(const QString &path)
{
    if (m_demoStep || path.isEmpty())
        return;
    if (!m_vaultRoots.contains(path))
        m_vaultRoots.append(path);
    m_vaultOn.insert(path);
    m_vaultFolders.insert(path, VaultSetup::topFolders(path));
    publish();
}

void SetupViewModel::detectAgents()
{
    QCoro::connect(detectAgentsTask(), this, [] {});
}

void SetupViewModel::copyInstallCommand(const QString &tool)
{
    if (!m_services.desktop)
        return;
    for (const QVariant &card : computeAgentCards()) {
        const QVariantMap map = card.toMap();
        if (map.value(QStringLiteral("key")).toString() == tool)
            m_services.desktop->copy(map.value(QStringLiteral("install")).toString());
    }
}

void SetupViewModel::turnOnNotifications()
{
    if (m_demoStep) {
        m_notificationStatus = QStringLiteral("On");
        publish();
        return;
    }
    // There is no permission to ask for on this desktop: asking reads the state again.
    QCoro::connect(updateNotifications(), this, [] {});
}

// ---- checks ----------------------------------------------------------------------------------

void SetupViewModel::refresh()
{
    const bool mailWasReady = m_statuses.value(QStringLiteral("mail")) == SourceSetupStatus::ready;
    if (m_demoStep) {
        for (const QString &key : kProbed)
            m_statuses.insert(key,
                              key == QLatin1String("mail") ? SourceSetupStatus::notSetUp : SourceSetupStatus::ready);
        m_lines = {QStringLiteral("Office"), QStringLiteral("Property management")};
    } else {
        const SetupPaths paths = m_services.paths();
        for (const QString &key : kProbed)
            m_statuses.insert(key, SetupChecks::status(key, true, paths, *m_services.probe));
        // Mail's database is opened once, when it turns readable.
        if (!mailWasReady && m_statuses.value(QStringLiteral("mail")) == SourceSetupStatus::ready)
            m_mailAccountCount = m_services.mailAccountCount ? m_services.mailAccountCount() : 0;
    }
    publish();
}

QCoro::Task<void> SetupViewModel::detectAgentsTask()
{
    if (m_detecting)
        co_return;
    m_paths.clear();
    if (m_demoStep) {
        m_paths.insert(QStringLiteral("claude"), QStringLiteral("/usr/local/bin/claude"));
        publish();
        co_return;
    }
    m_detecting = true;
    const Config config = m_store.config();
    std::shared_ptr<const AgentDetecting> agents = m_services.agents;
    const std::optional<QString> claude = config.claudePath;
    const std::optional<QString> codex = config.codexPath;
    QPointer<SetupViewModel> self(this);
    // The search may ask the login shell: off the main thread.
    auto searching = offMain([agents, claude, codex] {
        QMap<QString, QString> found;
        if (const auto path = agents->path(QStringLiteral("claude"), claude))
            found.insert(QStringLiteral("claude"), *path);
        if (const auto path = agents->path(QStringLiteral("codex"), codex))
            found.insert(QStringLiteral("codex"), *path);
        return found;
    });
    QMap<QString, QString> found;
    try {
        found = co_await std::move(searching);
    } catch (const std::exception &) {
        // A search that fails finds nothing.
    }
    if (!self)
        co_return;
    m_detecting = false;
    m_paths = found;
    publish();
}

QCoro::Task<void> SetupViewModel::updateNotifications()
{
    QString status;
    if (m_demoStep) {
        status = QStringLiteral("Not requested");
    } else if (!m_services.notificationsOn) {
        status = QStringLiteral("Not available in this build");
    } else {
        QPointer<SetupViewModel> self(this);
        auto asking = m_services.notificationsOn();
        const std::optional<bool> on = co_await std::move(asking);
        if (!self)
            co_return;
        status = !on   ? QStringLiteral("Not available in this build")
                 : *on ? QStringLiteral("On")
                       : QStringLiteral("Off on this desktop");
    }
    m_notificationStatus = status;
    publish();
}

void SetupViewModel::loadVault()
{
    m_vaultLoaded = true;
    if (m_demoStep) {
        const QString root = QStringLiteral("/home/demo/Notes");
        m_vaultRoots = {root};
        m_vaultOn = {root};
        m_vaultRules = {QStringLiteral("About"), QStringLiteral("Businesses")};
        m_vaultFolders = {{root, {"About", "Businesses", "Daily", "Playbooks", "Research"}}};
        publish();
        return;
    }
    std::optional<VaultSettings> saved;
    try {
        saved = m_store.savedVaultSettings();
    } catch (const Error &error) {
        m_error = error.message();
    }
    std::optional<QByteArray> obsidian;
    try {
        obsidian = Foundation::BoundedFile::read(m_services.obsidianConfig, 4 * 1024 * 1024,
                                                 Foundation::BoundedFile::Links::follow);
    } catch (const Error &) {
    }
    const QStringList listed =
        VaultSetup::obsidianVaults(obsidian, [](const QString &path) { return QFileInfo::exists(path); });
    m_vaultRoots = saved ? saved->folders : QStringList();
    for (const QString &vault : listed) {
        if (!m_vaultRoots.contains(vault))
            m_vaultRoots.append(vault);
    }
    if (saved)
        m_vaultOn = QSet<QString>(saved->folders.cbegin(), saved->folders.cend());
    else if (!listed.isEmpty())
        m_vaultOn = {listed.first()};
    for (const QString &root : m_vaultRoots)
        m_vaultFolders.insert(root, VaultSetup::topFolders(root));
    if (saved) {
        m_vaultRules = saved->rulesFolders;
    } else {
        for (const QString &rule : VaultSetup::suggestedRules()) {
            for (const QString &root : m_vaultOn) {
                if (m_vaultFolders.value(root).contains(rule))
                    m_vaultRules.insert(rule);
            }
        }
    }
    publish();
}

bool SetupViewModel::saveVault()
{
    if (m_demoStep || !m_vaultLoaded)
        return true;
    QStringList chosen;
    for (const QString &root : m_vaultRoots) {
        if (m_vaultOn.contains(root))
            chosen.append(root);
    }
    try {
        const std::optional<VaultSettings> saved = m_store.savedVaultSettings();
        if (!saved && chosen.isEmpty())
            return true;
        m_store.saveVaultSettings(VaultSetup::settings(chosen, m_vaultRules, saved));
    } catch (const Error &error) {
        showError(QStringLiteral("Your notes settings couldn't be saved."), error.message());
        return false;
    }
    if (m_services.reloadVault)
        m_services.reloadVault();
    return true;
}

QCoro::Task<void> SetupViewModel::checkQuo(QString key)
{
    if (m_checking || !m_services.quoLister)
        co_return;
    m_checking = true;
    m_quoChecked = false;
    m_lines.clear();
    m_error.reset();
    publish();
    QPointer<SetupViewModel> self(this);
    auto listing = SetupChecks::quo(key, m_services.quoLister);
    QStringList lines;
    std::optional<QString> failure;
    try {
        lines = co_await std::move(listing);
    } catch (const Error &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    m_checking = false;
    if (failure) {
        showError(kQuoFailed, *failure);
        co_return;
    }
    m_lines = lines;
    m_quoChecked = true;
    publish();
}

} // namespace Corvick::Setup

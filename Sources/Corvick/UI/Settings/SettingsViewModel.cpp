// The Settings screen.
#include "Corvick/UI/Settings/SettingsViewModel.hpp"

#include "Corvick/UI/Kit/SourceLook.hpp"
#include "Corvick/UI/Voice/VoiceKeys.hpp"
#include "CorvickCore/Connectors/ConnectorManager.hpp"
#include "CorvickCore/Domain/FeatureItem.hpp"
#include "CorvickCore/Domain/VaultSettings.hpp"
#include "CorvickCore/Persistence/ConfigFile.hpp"
#include "CorvickCore/Platform/QuoKey.hpp"
#include "CorvickCore/Setup/SetupChecks.hpp"
#include "CorvickCore/Setup/SetupProbe.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreVaultSettings.hpp"
#include "CorvickCore/Support/Error.hpp"

namespace Corvick::Settings {

QList<ConnectorRow> connectorRows(const QList<ConnectorInfo> &connectors)
{
    QList<ConnectorRow> rows;
    for (const ConnectorInfo &connector : connectors) {
        ConnectorRow row;
        row.id = connector.name;
        row.title = connector.name;
        if (!connector.valid)
            row.detail = connector.errors.isEmpty() ? QStringLiteral("Not valid") : connector.errors.first();
        else
            row.detail = connector.capabilities.join(QStringLiteral(" · "));
        if (!connector.valid)
            row.state = QStringLiteral("Not valid");
        else if (connector.approved && connector.enabled)
            row.state = QStringLiteral("On");
        else if (connector.approved)
            row.state = QStringLiteral("Off");
        else
            row.state = QStringLiteral("Not approved");
        rows.append(row);
    }
    return rows;
}

QList<ConnectorRow> connectorRows(const QList<FeatureItem> &items)
{
    QList<ConnectorRow> rows;
    for (const FeatureItem &item : items)
        rows.append(ConnectorRow{item.id, item.title, item.detail, item.state});
    return rows;
}

SettingsViewModel::SettingsViewModel(Store &store, Services services, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_services(std::move(services))
{
    // Many changes arrive together; one read per event-loop turn.
    connect(&m_store, &Store::aboutToChange, this, [this] {
        if (m_refreshQueued)
            return;
        m_refreshQueued = true;
        QMetaObject::invokeMethod(this, &SettingsViewModel::refresh, Qt::QueuedConnection);
    });
    // The key is entered in setup: it is read again whenever setup moves or ends.
    connect(&m_store, &Store::setupStepChanged, this, &SettingsViewModel::readPhoneLineKey);
    refresh();
    readPhoneLineKey();
}

void SettingsViewModel::readPhoneLineKey()
{
    if (!m_services.secrets || m_store.isDemoData())
        return;
    QCoro::connect(QuoKey::current(m_store.filePath(ConfigFile::name), m_services.secrets), this,
                   [this](const std::optional<QString> &key) {
                       const bool kept = key && !key->isEmpty();
                       if (m_phoneLineKey == kept)
                           return;
                       m_phoneLineKey = kept;
                       refresh();
                   });
}

QVariantMap SettingsViewModel::sourceRow(Source source, const SourceFreshness *entry, const Config &config,
                                         std::optional<SetupPaths> &where) const
{
    // A source switched off in config.json is not read, so it was never going to be checked:
    // it says so in setup's word. The demo folder shows every source as its preview has it.
    QString status = QStringLiteral("Not checked");
    bool failing = false;
    bool fix = false;
    if (!m_store.isDemoData() && !config.reads(source)) {
        status = toWord(SourceSetupStatus::off);
        // Setup's word for a source with no database here: "Off" would offer to turn on what
        // this computer cannot read.
        if (source != Source::quo && m_services.paths && m_services.probe) {
            if (!where)
                where = m_services.paths();
            if (SetupChecks::status(toWord(source), true, *where, *m_services.probe) == SourceSetupStatus::notSetUp)
                status = QStringLiteral("Not available on this computer");
        }
    } else if (entry && entry->lastError) {
        status = *entry->lastError;
        failing = true;
    } else if (source == Source::quo && m_phoneLineKey == false) {
        // Skipped in setup: nothing has failed, and its Fix leads to where the key goes.
        status = QStringLiteral("Not connected yet. Its key goes in setup's Your accounts: press Fix.");
        fix = true;
    } else if (entry && entry->lastSuccessAt) {
        status = QStringLiteral("Up to date");
    } else if (source == Source::quo && m_phoneLineKey == true) {
        status = QStringLiteral("Key saved; not checked yet.");
    }
    return {{QStringLiteral("name"), Kit::sourceName(source)},
            {QStringLiteral("icon"), Kit::sourceSymbol(source)},
            {QStringLiteral("status"), status},
            {QStringLiteral("failing"), failing},
            {QStringLiteral("fix"), failing || fix}};
}

void SettingsViewModel::refresh()
{
    m_refreshQueued = false;
    static const Source rows[] = {Source::imessage, Source::quo, Source::mail, Source::calendar};
    m_sourceRows.clear();
    const QList<SourceFreshness> freshness = m_store.freshnessInUse();
    const Config config = m_store.config();
    std::optional<SetupPaths> where;
    for (const Source source : rows) {
        const SourceFreshness *entry = nullptr;
        for (const SourceFreshness &candidate : freshness) {
            if (Kit::sourceForFreshnessID(candidate.id) == source) {
                entry = &candidate;
                break;
            }
        }
        m_sourceRows.append(sourceRow(source, entry, config, where));
        if (source == Source::quo) {
            // A changed record (a check's outcome, a key accepted in setup) may follow a new key.
            std::optional<SourceFreshness> record = entry ? std::optional(*entry) : std::nullopt;
            if (record != m_phoneLineRecord) {
                m_phoneLineRecord = std::move(record);
                readPhoneLineKey();
            }
        }
    }

    m_claudePath =
        m_services.agents->path(QStringLiteral("claude"), config.claudePath).value_or(QStringLiteral("Not detected"));
    m_codexPath =
        m_services.agents->path(QStringLiteral("codex"), config.codexPath).value_or(QStringLiteral("Not detected"));
    m_agentModel = config.agentModel.value_or(config.model);

    m_vaultFolders.clear();
    try {
        if (const std::optional<VaultSettings> saved = StoreVaultSettings::savedVaultSettings(m_store))
            m_vaultFolders = saved->folders;
    } catch (const Error &) {
        // An unreadable vault.json shows as no folders; setup's notes page names the problem.
    }

    m_connectorRows.clear();
    if (m_services.connectors) {
        for (const ConnectorRow &row : m_services.connectors())
            m_connectorRows.append(QVariantMap{{QStringLiteral("id"), row.id},
                                               {QStringLiteral("title"), row.title},
                                               {QStringLiteral("detail"), row.detail},
                                               {QStringLiteral("state"), row.state}});
    }
    Q_EMIT changed();
}

QString SettingsViewModel::rulesPath() const
{
    return m_store.filePath(QStringLiteral("rules.md"));
}

QStringList SettingsViewModel::trustFloors() const
{
    return {QStringLiteral("Money: always asks"), QStringLiteral("Legal: always asks"),
            QStringLiteral("Lease and tenant notices: always asks"), QStringLiteral("First contact: always asks"),
            QStringLiteral("Cold outreach: always asks")};
}

QString SettingsViewModel::dataFolder() const
{
    return m_store.home();
}

QString SettingsViewModel::readOnlyText() const
{
    if (!m_store.readOnly())
        return QString();
    return m_store.readOnlyReason().value_or(QStringLiteral("Read only"));
}

QVariantList SettingsViewModel::keyboardRows() const
{
    // The shortcuts as this desktop spells them: Ctrl where the design has Command; the dictation
    // chord is the voice keys' own.
    const QByteArray chord = Voice::VoiceKeys::chordText().toUtf8();
    const std::pair<const char *, const char *> rows[] = {
        {chord.constData(), "Hold to talk"},
        {"J / K", "Move selection"},
        {"↩", "Run item's action"},
        {"A", "Approve, then confirm within 5 s"},
        {"E / R", "Edit / reject"},
        {"S / D", "Snooze / done"},
        {"Ctrl+K", "Open composer and palette"},
        {"G then T", "Today"},
        {"G then P", "People"},
        {"G then R", "Routines"},
    };
    QVariantList result;
    for (const auto &[keys, action] : rows)
        result.append(QVariantMap{{QStringLiteral("keys"), QString::fromUtf8(keys)},
                                  {QStringLiteral("action"), QString::fromUtf8(action)}});
    return result;
}

void SettingsViewModel::runSetup()
{
    if (m_services.runSetup)
        (void)m_services.runSetup(QStringLiteral("welcome"));
}

void SettingsViewModel::fix(const QString &source)
{
    // No permission pane to open here: setup's step that checks the source instead.
    if (m_services.runSetup)
        (void)m_services.runSetup(source == QLatin1String("Quo") ? QStringLiteral("accounts")
                                                                 : QStringLiteral("access"));
}

void SettingsViewModel::openConfig()
{
    if (m_services.desktop)
        m_services.desktop->openFile(m_store.filePath(ConfigFile::name));
}

void SettingsViewModel::openRules()
{
    if (m_services.desktop)
        m_services.desktop->openFile(rulesPath());
}

void SettingsViewModel::revealDataFolder()
{
    if (m_services.desktop)
        m_services.desktop->reveal(m_store.home());
}

} // namespace Corvick::Settings

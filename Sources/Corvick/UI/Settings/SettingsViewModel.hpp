// The Settings screen: how each source is doing, the agent tools and model, the notes folders and
// rules file, the connectors, the trust floors, the data folder and the keyboard table. Read on
// every change of the store; its buttons hand the owner to setup or to the desktop.
#pragma once

#include "Corvick/UI/Setup/SetupDesktop.hpp"
#include "CorvickCore/Agent/LocalAgentDetector.hpp"
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Setup/SetupProbe.hpp"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace Corvick {
class SecretStore;
class Store;
struct ConnectorInfo;
struct FeatureItem;
} // namespace Corvick

namespace Corvick::Settings {

// One connector as Settings lists it.
struct ConnectorRow
{
    QString id;
    QString title;
    QString detail;
    QString state;
};

// The data folder's recipe connectors as rows: the name, what it reads (or why it is not valid) and
// whether it is in service ("On": approved and enabled).
[[nodiscard]] QList<ConnectorRow> connectorRows(const QList<ConnectorInfo> &connectors);
// The demo provider's sample connector rows.
[[nodiscard]] QList<ConnectorRow> connectorRows(const QList<FeatureItem> &items);

class SettingsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    /// @brief {name, icon, status, failing, fix} per source row; `fix` shows the row's "Fix".
    Q_PROPERTY(QVariantList sourceRows READ sourceRows NOTIFY changed)
    /// @brief The agent tools' paths ("Not detected") and the model.
    Q_PROPERTY(QString claudePath READ claudePath NOTIFY changed)
    Q_PROPERTY(QString codexPath READ codexPath NOTIFY changed)
    Q_PROPERTY(QString agentModel READ agentModel NOTIFY changed)
    /// @brief The notes folders of vault.json; empty shows "Vault folders are not connected yet.".
    Q_PROPERTY(QStringList vaultFolders READ vaultFolders NOTIFY changed)
    Q_PROPERTY(QString rulesPath READ rulesPath NOTIFY changed)
    /// @brief {id, title, detail, state} per connector.
    Q_PROPERTY(QVariantList connectorRows READ connectorRows NOTIFY changed)
    Q_PROPERTY(QStringList trustFloors READ trustFloors CONSTANT)
    Q_PROPERTY(QString dataFolder READ dataFolder NOTIFY changed)
    /// @brief The read-only reason ("Read only" without one); "" when writable.
    Q_PROPERTY(QString readOnlyText READ readOnlyText NOTIFY changed)
    /// @brief {keys, action} per keyboard row.
    Q_PROPERTY(QVariantList keyboardRows READ keyboardRows CONSTANT)
    /// @brief The work-apps panel's view-model, when the application gives one.
    Q_PROPERTY(QObject *workApps READ workApps CONSTANT)

public:
    struct Services
    {
        std::shared_ptr<const AgentDetecting> agents = std::make_shared<LocalAgentDetector>();
        // The connectors to list (the connector manager's, or the demo provider's).
        std::function<QList<ConnectorRow>()> connectors;
        // Saves the step and opens setup there; false when the save failed.
        std::function<bool(const QString &step)> runSetup;
        std::shared_ptr<Setup::SetupDesktop> desktop;
        // Where the phone line's key is kept; without one the Quo row says only what its record says.
        std::shared_ptr<SecretStore> secrets;
        // Where a switched-off source's database would be, as setup probes it.
        std::function<SetupPaths()> paths = &SetupPaths::live;
        std::shared_ptr<const SetupProbe> probe = std::make_shared<LiveSetupProbe>();
    };

    SettingsViewModel(Store &store, Services services, QObject *parent = nullptr);

    [[nodiscard]] QVariantList sourceRows() const { return m_sourceRows; }
    [[nodiscard]] QString claudePath() const { return m_claudePath; }
    [[nodiscard]] QString codexPath() const { return m_codexPath; }
    [[nodiscard]] QString agentModel() const { return m_agentModel; }
    [[nodiscard]] QStringList vaultFolders() const { return m_vaultFolders; }
    [[nodiscard]] QString rulesPath() const;
    [[nodiscard]] QVariantList connectorRows() const { return m_connectorRows; }
    [[nodiscard]] QStringList trustFloors() const;
    [[nodiscard]] QString dataFolder() const;
    [[nodiscard]] QString readOnlyText() const;
    [[nodiscard]] QVariantList keyboardRows() const;
    [[nodiscard]] QObject *workApps() const { return m_workApps; }
    // Set before the screen binds to it.
    void setWorkApps(QObject *panel) { m_workApps = panel; }

    /// @brief Reads everything again (on each store change, once per event-loop turn).
    Q_INVOKABLE void refresh();
    /// @brief "Run setup again", and a source row's "Fix" (setup at the step that fixes it).
    Q_INVOKABLE void runSetup();
    Q_INVOKABLE void fix(const QString &source);
    /// @brief "Open source settings", "Open rules", "Reveal in file manager".
    Q_INVOKABLE void openConfig();
    Q_INVOKABLE void openRules();
    Q_INVOKABLE void revealDataFolder();

Q_SIGNALS:
    void changed();

private:
    // Reads whether the phone line has a key, and shows it when that changed.
    void readPhoneLineKey();
    [[nodiscard]] QVariantMap sourceRow(Source source, const SourceFreshness *entry, const Config &config,
                                        std::optional<SetupPaths> &where) const;

    Store &m_store;
    Services m_services;
    bool m_refreshQueued = false;
    // Whether a phone-line key is kept; none until read (at the start, when setup moves, which is
    // where the key is entered, and when the line's record changes).
    std::optional<bool> m_phoneLineKey;
    std::optional<SourceFreshness> m_phoneLineRecord;
    QVariantList m_sourceRows;
    QString m_claudePath;
    QString m_codexPath;
    QString m_agentModel;
    QStringList m_vaultFolders;
    QVariantList m_connectorRows;
    QObject *m_workApps = nullptr;
};

} // namespace Corvick::Settings

// The work-apps panel (in Settings and on setup's accounts page): Slack workspaces connected with a
// pasted user token, Basecamp accounts through a browser sign-in, each disconnected again. Every
// action runs through `run`: one at a time, none with demo data, its failure worded for the owner.
// Secrets go first, then config.json, then the store's cursors (through the engine's side,
// SourceActions).
#pragma once

#include "CorvickCore/BasecampAuth/BasecampSignIn.hpp"
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/ScreenPorts/SourceActions.hpp"

#include "ConnectorKit/Runtime/Transport.hpp"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace Corvick {
class Store;
class WorkAppSecrets;
} // namespace Corvick

namespace Corvick::WorkAppsUI {

class WorkAppsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    /// @brief The Slack token field (kept after a failure, emptied after a success).
    Q_PROPERTY(QString slackToken READ slackToken WRITE setSlackToken NOTIFY changed)
    /// @brief Whether the "Slack setup" disclosure is open.
    Q_PROPERTY(bool showSlack READ showSlack WRITE setShowSlack NOTIFY changed)
    /// @brief The Basecamp sign-in fields.
    Q_PROPERTY(QString clientID READ clientID WRITE setClientID NOTIFY changed)
    Q_PROPERTY(QString clientSecret READ clientSecret WRITE setClientSecret NOTIFY changed)
    Q_PROPERTY(QString contactEmail READ contactEmail WRITE setContactEmail NOTIFY changed)
    /// @brief True while an action runs.
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    /// @brief The last outcome sentence, "" for none.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    /// @brief True with demo data: every action is refused.
    Q_PROPERTY(bool demo READ demo NOTIFY changed)
    /// @brief "Needs reconnect", "Ready" or "Not set up".
    Q_PROPERTY(QString slackStatus READ slackStatus NOTIFY changed)
    Q_PROPERTY(QString basecampStatus READ basecampStatus NOTIFY changed)
    /// @brief {id, text} per connected workspace ("Connected to Acme as Ana").
    Q_PROPERTY(QVariantList slackRows READ slackRows NOTIFY changed)
    /// @brief {id, name} per connected Basecamp account.
    Q_PROPERTY(QVariantList basecampRows READ basecampRows NOTIFY changed)
    /// @brief {id, label} per account listed after a sign-in ("Use Acme").
    Q_PROPERTY(QVariantList accountChoices READ accountChoices NOTIFY changed)
    /// @brief Enabled states of the buttons.
    Q_PROPERTY(bool slackSaveEnabled READ slackSaveEnabled NOTIFY changed)
    Q_PROPERTY(bool basecampConnectEnabled READ basecampConnectEnabled NOTIFY changed)
    /// @brief The registration line and the redirect address.
    Q_PROPERTY(QString registrationText READ registrationText CONSTANT)
    Q_PROPERTY(QString redirectURL READ redirectURL CONSTANT)

public:
    struct Services
    {
        std::shared_ptr<WorkAppSecrets> secrets;
        // A new transport for each action's requests.
        std::function<std::shared_ptr<ConnectorKit::Transport>()> transport;
        QString slackBase;
        // Opens a page in the browser; copies text.
        std::function<void(const QUrl &)> openBrowser;
        std::function<void(const QString &)> copy;
        // The sign-in's listener, token client and OAuth host.
        BasecampSignIn::Services basecamp;
        // What the store keeps of a connected app's reads; none keeps it as it stands.
        std::shared_ptr<SourceActions> sources;
    };

    WorkAppsViewModel(Store &store, Services services, QObject *parent = nullptr);
    ~WorkAppsViewModel() override;

    [[nodiscard]] QString slackToken() const { return m_slackToken; }
    void setSlackToken(const QString &token);
    [[nodiscard]] bool showSlack() const { return m_showSlack; }
    void setShowSlack(bool shown);
    [[nodiscard]] QString clientID() const { return m_clientID; }
    void setClientID(const QString &text);
    [[nodiscard]] QString clientSecret() const { return m_clientSecret; }
    void setClientSecret(const QString &text);
    [[nodiscard]] QString contactEmail() const { return m_contactEmail; }
    void setContactEmail(const QString &text);
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QString message() const { return m_message.value_or(QString()); }
    [[nodiscard]] bool demo() const;
    [[nodiscard]] QString slackStatus() const;
    [[nodiscard]] QString basecampStatus() const;
    [[nodiscard]] QVariantList slackRows() const;
    [[nodiscard]] QVariantList basecampRows() const;
    [[nodiscard]] QVariantList accountChoices() const;
    [[nodiscard]] bool slackSaveEnabled() const;
    [[nodiscard]] bool basecampConnectEnabled() const;
    [[nodiscard]] QString registrationText() const;
    [[nodiscard]] QString redirectURL() const;
    [[nodiscard]] const QList<BasecampAccount> &accounts() const { return m_accounts; }

    /// @brief The panel is shown: fills the Basecamp fields again and reads the configuration.
    Q_INVOKABLE void appear();
    /// @brief "Connect Slack" in the header: opens the setup disclosure and Slack's app page.
    Q_INVOKABLE void openSlackApp(bool fromHeader);
    /// @brief "Copy manifest" and the redirect's "Copy".
    Q_INVOKABLE void copyManifest();
    Q_INVOKABLE void copyRedirect();
    /// @brief The actions, each run through `run`.
    Q_INVOKABLE void connectSlack();
    Q_INVOKABLE void disconnectSlack(const QString &id);
    Q_INVOKABLE void connectBasecamp();
    Q_INVOKABLE void chooseAccount(const QString &id);
    Q_INVOKABLE void disconnectBasecamp(const QString &id);

    // Runs one action with the busy flag and the failure sentence; false when refused (busy or
    // demo data). `done` (tests) fires when it ends.
    bool run(std::function<QCoro::Task<void>()> action);

Q_SIGNALS:
    void changed();
    void finishedAction();

private:
    QCoro::Task<void> runAction(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> connectSlackTask();
    QCoro::Task<void> disconnectSlackTask(QString id);
    QCoro::Task<void> connectBasecampTask();
    QCoro::Task<void> chooseAccountTask(BasecampAccount account);
    QCoro::Task<void> disconnectBasecampTask(QString id);
    // Through the engine's side; config.json's edit throws without one.
    void updateConfig(const std::function<void(Config &)> &change);
    void forgetConnection(const QString &key, bool reading);
    void dropFreshness(const QString &id);
    void readConfig();

    Store &m_store;
    Services m_services;
    Config m_config;
    QString m_slackToken;
    bool m_showSlack = false;
    QString m_clientID;
    QString m_clientSecret;
    QString m_contactEmail;
    bool m_busy = false;
    std::optional<QString> m_message;
    QList<BasecampAccount> m_accounts;
};

} // namespace Corvick::WorkAppsUI

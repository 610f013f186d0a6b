// The setup flow's state and rules: the step and its saved progress, the rail's ticks, the footer,
// the error area, and each page's checks (source probes, agent tools, notifications, notes
// folders, the phone-line key). QML only binds to it. With a demo step it shows sample state and
// writes nothing anywhere.
#pragma once

#include "Corvick/UI/Setup/SetupDesktop.hpp"
#include "CorvickCore/Agent/LocalAgentDetector.hpp"
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Domain/SetupState.hpp"
#include "CorvickCore/Setup/SetupProbe.hpp"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace Corvick {
class SecretStore;
class Store;
} // namespace Corvick

namespace Corvick::Setup {

class SetupViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    /// @brief The step's word ("welcome" … "ready").
    Q_PROPERTY(QString step READ stepWord NOTIFY changed)
    /// @brief "Step N of 7".
    Q_PROPERTY(QString stepCounter READ stepCounter NOTIFY changed)
    /// @brief The step's title.
    Q_PROPERTY(QString stepTitle READ stepTitle NOTIFY changed)
    /// @brief The rail: {title, icon, current, done} per step.
    Q_PROPERTY(QVariantList rail READ rail NOTIFY railChanged)
    /// @brief The sentence under the page, "" for none; its detail behind "Details".
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(QString errorDetail READ errorDetailText NOTIFY changed)
    /// @brief Footer buttons.
    Q_PROPERTY(bool showBack READ showBack NOTIFY changed)
    Q_PROPERTY(bool showBackToCorvick READ showBackToCorvick NOTIFY changed)
    Q_PROPERTY(bool showSkip READ showSkip NOTIFY changed)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
    /// @brief Local databases page: {key, title, detail, ready, path} per probed source.
    Q_PROPERTY(QVariantList accessCards READ accessCards NOTIFY accessCardsChanged)
    /// @brief Accounts page: {key, title, status, ready, on} per row.
    Q_PROPERTY(QVariantList accountRows READ accountRows NOTIFY accountRowsChanged)
    /// @brief The phone-line key being typed.
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY changed)
    Q_PROPERTY(bool quoSaveEnabled READ quoSaveEnabled NOTIFY changed)
    Q_PROPERTY(QString quoSaveLabel READ quoSaveLabel NOTIFY changed)
    /// @brief The phone lines joined with " · ".
    Q_PROPERTY(QString lineNames READ lineNames NOTIFY changed)
    /// @brief Why the key just saved wasn't kept, said beside its field; "" otherwise.
    Q_PROPERTY(QString quoKeyNote READ quoKeyNote NOTIFY changed)
    /// @brief Notes page: {root, name, path, on} per folder; rules choices {name, chosen}.
    Q_PROPERTY(QVariantList vaultRows READ vaultRows NOTIFY vaultRowsChanged)
    Q_PROPERTY(QVariantList rulesChoices READ rulesChoices NOTIFY rulesChoicesChanged)
    /// @brief Agents page: {key, name, found, path, install, signIn} per tool.
    Q_PROPERTY(QVariantList agentCards READ agentCards NOTIFY agentCardsChanged)
    Q_PROPERTY(bool agentsMissing READ agentsMissing NOTIFY changed)
    /// @brief "On", "Off on this desktop", "Not requested" or "Not available in this build".
    Q_PROPERTY(QString notificationStatus READ notificationStatus NOTIFY changed)
    Q_PROPERTY(bool showNotificationsCheckAgain READ showNotificationsCheckAgain NOTIFY changed)
    Q_PROPERTY(bool showTurnOnNotifications READ showTurnOnNotifications NOTIFY changed)
    Q_PROPERTY(bool turnOnNotificationsEnabled READ turnOnNotificationsEnabled NOTIFY changed)
    /// @brief Ready page: its headline and {title, detail, done} cards.
    Q_PROPERTY(QString readyHeadline READ readyHeadline NOTIFY changed)
    Q_PROPERTY(QVariantList readyCards READ readyCards NOTIFY readyCardsChanged)
    /// @brief True with a demo step.
    Q_PROPERTY(bool demo READ demo CONSTANT)
    /// @brief The work-apps panel's view-model, when the application gives one.
    Q_PROPERTY(QObject *workApps READ workApps CONSTANT)

public:
    struct Services
    {
        std::function<void()> startEngine;
        std::function<void()> reloadVault;
        std::function<SetupPaths()> paths = &SetupPaths::live;
        std::shared_ptr<const SetupProbe> probe = std::make_shared<LiveSetupProbe>();
        // Mail's accounts in its envelope database under the given version folder's parent; 0 when
        // it cannot be opened.
        std::function<int()> mailAccountCount;
        std::shared_ptr<const AgentDetecting> agents = std::make_shared<LocalAgentDetector>();
        // Whether notifications are on; none when there is no notifier.
        std::function<QCoro::Task<std::optional<bool>>()> notificationsOn;
        // Where the phone-line key lives (account "quoApiKey").
        std::shared_ptr<SecretStore> secrets;
        std::function<std::unique_ptr<QuoLineLister>(const QString &key)> quoLister;
        std::shared_ptr<SetupDesktop> desktop;
        QString obsidianConfig;
        QString home;
        // The 2-second re-probe; tests shorten it.
        int reprobeMs = 2000;
    };

    SetupViewModel(Store &store, Services services, std::optional<SetupStep> demoStep, QObject *parent = nullptr);
    ~SetupViewModel() override;

    [[nodiscard]] SetupStep currentStep() const { return m_step; }
    [[nodiscard]] QString stepWord() const { return toWord(m_step); }
    [[nodiscard]] QString stepCounter() const;
    [[nodiscard]] QString stepTitle() const;
    [[nodiscard]] QVariantList rail() const { return m_lists.value(QStringLiteral("rail")); }
    [[nodiscard]] QString errorText() const { return m_error.value_or(QString()); }
    [[nodiscard]] QString errorDetailText() const { return m_errorDetail.value_or(QString()); }
    [[nodiscard]] bool showBack() const;
    [[nodiscard]] bool showBackToCorvick() const;
    [[nodiscard]] bool showSkip() const;
    [[nodiscard]] QString primaryLabel() const;
    [[nodiscard]] QVariantList accessCards() const { return m_lists.value(QStringLiteral("accessCards")); }
    [[nodiscard]] QVariantList accountRows() const { return m_lists.value(QStringLiteral("accountRows")); }
    [[nodiscard]] QString key() const { return m_key; }
    void setKey(const QString &key);
    [[nodiscard]] bool quoSaveEnabled() const;
    [[nodiscard]] QString quoSaveLabel() const;
    [[nodiscard]] QString lineNames() const { return m_lines.join(QStringLiteral(" · ")); }
    [[nodiscard]] const QString &quoKeyNote() const { return m_quoKeyNote; }
    [[nodiscard]] QVariantList vaultRows() const { return m_lists.value(QStringLiteral("vaultRows")); }
    [[nodiscard]] QVariantList rulesChoices() const { return m_lists.value(QStringLiteral("rulesChoices")); }
    [[nodiscard]] QVariantList agentCards() const { return m_lists.value(QStringLiteral("agentCards")); }
    [[nodiscard]] bool agentsMissing() const { return m_paths.isEmpty(); }
    [[nodiscard]] QString notificationStatus() const { return m_notificationStatus; }
    [[nodiscard]] bool showNotificationsCheckAgain() const;
    [[nodiscard]] bool showTurnOnNotifications() const;
    [[nodiscard]] bool turnOnNotificationsEnabled() const;
    [[nodiscard]] QString readyHeadline() const;
    [[nodiscard]] QVariantList readyCards() const { return m_lists.value(QStringLiteral("readyCards")); }
    [[nodiscard]] bool demo() const { return m_demoStep.has_value(); }
    [[nodiscard]] QObject *workApps() const { return m_workApps; }
    // Set before the screen binds to it.
    void setWorkApps(QObject *panel) { m_workApps = panel; }

    // The status shown for a source on the current page.
    [[nodiscard]] SourceSetupStatus status(const QString &source) const;
    [[nodiscard]] bool completed(SetupStep step) const;
    [[nodiscard]] const QSet<SetupStep> &visited() const { return m_visited; }
    [[nodiscard]] const QMap<QString, SourceSetupStatus> &statuses() const { return m_statuses; }
    [[nodiscard]] int mailAccountCount() const { return m_mailAccountCount; }
    [[nodiscard]] bool quoChecked() const { return m_quoChecked; }
    [[nodiscard]] bool checking() const { return m_checking; }
    [[nodiscard]] const QStringList &vaultRoots() const { return m_vaultRoots; }
    [[nodiscard]] const QSet<QString> &vaultOn() const { return m_vaultOn; }
    [[nodiscard]] const QSet<QString> &vaultRules() const { return m_vaultRules; }
    [[nodiscard]] bool openedPrivacy() const { return m_openedPrivacy; }
    [[nodiscard]] bool reprobing() const { return m_reprobe.isActive(); }

    /// @brief Shown: the stored step (or the demo's), the key, then the checks.
    Q_INVOKABLE void appear();
    /// @brief The application became active again.
    Q_INVOKABLE void applicationActivated();
    /// @brief Footer.
    Q_INVOKABLE void back() { move(-1); }
    Q_INVOKABLE void skip() { move(1); }
    Q_INVOKABLE void primary();
    Q_INVOKABLE void backToCorvick();
    /// @brief Moves by ±1 step, saving the target first; false when the save failed.
    bool move(int by);
    /// @brief Local databases: shows ~/Library (or its nearest existing parent).
    Q_INVOKABLE void showInFileManager();
    /// @brief Accounts: a source's switch.
    Q_INVOKABLE void setSourceEnabled(const QString &source, bool on);
    /// @brief Accounts: saves the phone-line key in the secret store and checks it.
    Q_INVOKABLE void saveQuo();
    /// @brief Notes: a folder's switch, a rules folder, the picker and its answer.
    Q_INVOKABLE void setVaultOn(const QString &root, bool on);
    Q_INVOKABLE void toggleRule(const QString &name);
    Q_INVOKABLE void chooseVaultFolder();
    Q_INVOKABLE void folderChosen(const QString &path);
    /// @brief Agents: look again, copy an install command.
    Q_INVOKABLE void detectAgents();
    Q_INVOKABLE void copyInstallCommand(const QString &tool);
    /// @brief Notifications: "Turn on notifications" and "Check again" (both re-read here).
    Q_INVOKABLE void turnOnNotifications();

    // The checks, awaitable for tests.
    void refresh();
    QCoro::Task<void> detectAgentsTask();
    QCoro::Task<void> updateNotifications();
    void loadVault();
    QCoro::Task<void> checkQuo(QString key);
    [[nodiscard]] bool saveVault();
    // The task started for the current step (awaitable by tests).
    QCoro::Task<void> stepTask(quint64 generation);

Q_SIGNALS:
    // The texts and flags; each list has its own signal, sent only when the list itself changed,
    // so the rows (and a field being typed in) are not rebuilt by every re-probe.
    void changed();
    void railChanged();
    void accessCardsChanged();
    void accountRowsChanged();
    void vaultRowsChanged();
    void rulesChoicesChanged();
    void agentCardsChanged();
    void readyCardsChanged();

    /// @brief The owner leaves the flow.
    void finished();
    /// @brief Ask the owner for a folder; the answer comes back through folderChosen.
    void pickFolder();

private:
    // Sends `changed` and the signal of each list whose content differs from what was sent.
    void publish();
    [[nodiscard]] QVariantList computeRail() const;
    [[nodiscard]] QVariantList computeAccessCards() const;
    [[nodiscard]] QVariantList computeAccountRows() const;
    [[nodiscard]] QVariantList computeVaultRows() const;
    [[nodiscard]] QVariantList computeRulesChoices() const;
    [[nodiscard]] QVariantList computeAgentCards() const;
    [[nodiscard]] QVariantList computeReadyCards() const;
    void showError(const QString &sentence, const QString &detail);
    // The footer's error with its detail, and the cause beside the key's field.
    void keyNotSaved(const QString &detail, const QString &note);
    void saveFailed();
    void stepChanged();
    [[nodiscard]] bool sourceSwitch(const QString &source) const;
    // A database of another application that isn't on this computer (Messages, Calendar and Mail
    // while switched off, Contacts always): nothing for the owner to set up.
    [[nodiscard]] bool unavailable(const QString &source) const;
    [[nodiscard]] QVariantMap statusCard(const QString &source) const;

    Store &m_store;
    Services m_services;
    std::optional<SetupStep> m_demoStep;
    QObject *m_workApps = nullptr;
    SetupStep m_step = SetupStep::welcome;
    QMap<QString, SourceSetupStatus> m_statuses;
    QMap<QString, QString> m_paths;
    QString m_key;
    QStringList m_lines;
    bool m_quoChecked = false;
    QString m_quoKeyNote;
    bool m_checking = false;
    bool m_detecting = false;
    int m_mailAccountCount = 0;
    QSet<SetupStep> m_visited;
    std::optional<QString> m_error;
    std::optional<QString> m_errorDetail;
    QString m_notificationStatus = QStringLiteral("Not requested");
    bool m_openedPrivacy = false;
    bool m_returnedFromPrivacy = false;
    QStringList m_vaultRoots;
    QSet<QString> m_vaultOn;
    QSet<QString> m_vaultRules;
    QMap<QString, QStringList> m_vaultFolders;
    bool m_vaultLoaded = false;
    const QStringList m_sources{QStringLiteral("imessage"), QStringLiteral("calendar"), QStringLiteral("mail"),
                                QStringLiteral("quo")};
    QTimer m_reprobe;
    quint64 m_generation = 0;
    QMap<QString, QVariantList> m_lists;
    Config m_config;
};

} // namespace Corvick::Setup

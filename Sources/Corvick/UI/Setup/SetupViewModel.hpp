// The setup flow's frame: the step and its saved progress, the rail's ticks, the footer and the
// error area, with one view-model per page (local databases, accounts, notes, agents,
// notifications, Ready) that the step's page binds to. The pages share the probed sources
// (`SetupSources`) and show their failures in the flow's error area. With a demo step it shows
// sample state and writes nothing anywhere.
#pragma once

#include "Corvick/UI/Setup/AccessViewModel.hpp"
#include "Corvick/UI/Setup/AccountsViewModel.hpp"
#include "Corvick/UI/Setup/AgentsViewModel.hpp"
#include "Corvick/UI/Setup/NotesViewModel.hpp"
#include "Corvick/UI/Setup/NotificationsViewModel.hpp"
#include "Corvick/UI/Setup/ReadyViewModel.hpp"
#include "Corvick/UI/Setup/SetupDesktop.hpp"
#include "Corvick/UI/Setup/SetupSources.hpp"
#include "CorvickCore/Agent/LocalAgentDetector.hpp"
#include "CorvickCore/Domain/SetupState.hpp"
#include "CorvickCore/ScreenPorts/SetupActions.hpp"
#include "CorvickCore/ScreenPorts/SourceActions.hpp"
#include "CorvickCore/Setup/SetupProbe.hpp"

#include <QObject>
#include <QSet>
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
    /// @brief The pages' view-models.
    Q_PROPERTY(Corvick::Setup::AccessViewModel *access READ access CONSTANT)
    Q_PROPERTY(Corvick::Setup::AccountsViewModel *accounts READ accounts CONSTANT)
    Q_PROPERTY(Corvick::Setup::NotesViewModel *notes READ notes CONSTANT)
    Q_PROPERTY(Corvick::Setup::AgentsViewModel *agents READ agents CONSTANT)
    Q_PROPERTY(Corvick::Setup::NotificationsViewModel *notifications READ notifications CONSTANT)
    Q_PROPERTY(Corvick::Setup::ReadyViewModel *ready READ ready CONSTANT)
    /// @brief True with a demo step.
    Q_PROPERTY(bool demo READ demo CONSTANT)
    /// @brief Welcome's words: what Corvick reads on this computer, and the local-databases card's
    /// line (none of the four databases here: the phone line, Slack and Basecamp only).
    Q_PROPERTY(QString welcomeLine READ welcomeLine NOTIFY changed)
    Q_PROPERTY(QString databasesLine READ databasesLine NOTIFY changed)
    /// @brief Welcome's "Your accounts" card: inboxes only where Mail is on this computer.
    Q_PROPERTY(QString accountsLine READ accountsLine NOTIFY changed)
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
        // What the store keeps of a source's reads; none leaves it as it stands.
        std::shared_ptr<SourceActions> sources;
        // Where the owner stands in setup, its completion and the notes folders; none refuses them
        // as a failed save.
        std::shared_ptr<SetupActions> setup;
    };

    SetupViewModel(Store &store, Services services, std::optional<SetupStep> demoStep, QObject *parent = nullptr);
    ~SetupViewModel() override;

    [[nodiscard]] SetupStep currentStep() const { return m_step; }
    [[nodiscard]] QString stepWord() const { return toWord(m_step); }
    [[nodiscard]] QString stepCounter() const;
    [[nodiscard]] QString stepTitle() const;
    [[nodiscard]] QVariantList rail() const { return m_rail.value_or(QVariantList()); }
    [[nodiscard]] QString errorText() const { return m_error.value_or(QString()); }
    [[nodiscard]] QString errorDetailText() const { return m_errorDetail.value_or(QString()); }
    [[nodiscard]] bool showBack() const;
    [[nodiscard]] bool showBackToCorvick() const;
    [[nodiscard]] bool showSkip() const;
    [[nodiscard]] QString primaryLabel() const;
    [[nodiscard]] bool demo() const { return m_demoStep.has_value(); }
    [[nodiscard]] QString welcomeLine() const;
    [[nodiscard]] QString databasesLine() const;
    [[nodiscard]] QString accountsLine() const;
    [[nodiscard]] QObject *workApps() const { return m_workApps; }
    // Set before the screen binds to it.
    void setWorkApps(QObject *panel) { m_workApps = panel; }

    [[nodiscard]] AccessViewModel *access() const { return m_access; }
    [[nodiscard]] AccountsViewModel *accounts() const { return m_accounts; }
    [[nodiscard]] NotesViewModel *notes() const { return m_notes; }
    [[nodiscard]] AgentsViewModel *agents() const { return m_agents; }
    [[nodiscard]] NotificationsViewModel *notifications() const { return m_notifications; }
    [[nodiscard]] ReadyViewModel *ready() const { return m_ready; }

    // What the pages share: the store, the services, the probed sources.
    [[nodiscard]] Store &store() const { return m_store; }
    [[nodiscard]] const Services &services() const { return m_services; }
    [[nodiscard]] const SetupSources &sources() const { return m_sources; }
    [[nodiscard]] SetupSources &sources() { return m_sources; }

    // The status shown for a source on the current page.
    [[nodiscard]] SourceSetupStatus status(const QString &source) const;
    [[nodiscard]] bool completed(SetupStep step) const;
    [[nodiscard]] const QSet<SetupStep> &visited() const { return m_visited; }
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
    // The folder picker's answer to `pickFolder`, for the notes page.
    void folderChosen(const QString &path) { m_notes->folderChosen(path); }

    // Probes the sources again and shows what changed.
    void refresh();
    // Sends the flow's and every page's signals for what changed.
    void publish();
    // The error area: a sentence with its detail; the sentence alone cleared or set (unshown
    // until the next publish).
    void showError(const QString &sentence, const QString &detail);
    void clearErrorSentence() { m_error.reset(); }
    void setErrorSentence(const QString &sentence) { m_error = sentence; }
    // The task started for the current step (awaitable by tests).
    QCoro::Task<void> stepTask(quint64 generation);

Q_SIGNALS:
    // The texts and flags; the rail has its own signal, sent only when it changed.
    void changed();
    void railChanged();

    /// @brief The owner leaves the flow.
    void finished();
    /// @brief Ask the owner for a folder; the answer comes back through folderChosen.
    void pickFolder();

private:
    // Whether the probe found the named database on this computer (all are taken as here before it runs).
    [[nodiscard]] bool databaseHere(const char *source) const;
    // Whether anything on the accounts step is in use: the rail ticks that step only then.
    [[nodiscard]] bool accountsConnected() const;
    [[nodiscard]] QVariantList computeRail() const;
    void saveFailed();
    void stepChanged();

    Store &m_store;
    Services m_services;
    std::optional<SetupStep> m_demoStep;
    QObject *m_workApps = nullptr;
    SetupStep m_step = SetupStep::welcome;
    SetupSources m_sources;
    QSet<SetupStep> m_visited;
    std::optional<QString> m_error;
    std::optional<QString> m_errorDetail;
    QTimer m_reprobe;
    quint64 m_generation = 0;
    std::optional<QVariantList> m_rail;
    AccessViewModel *m_access;
    AccountsViewModel *m_accounts;
    NotesViewModel *m_notes;
    AgentsViewModel *m_agents;
    NotificationsViewModel *m_notifications;
    ReadyViewModel *m_ready;
};

} // namespace Corvick::Setup

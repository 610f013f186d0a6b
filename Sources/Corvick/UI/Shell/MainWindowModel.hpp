// The main window's state and rules, QML only binding to it. One type in named parts, a file
// each: the routes and their back stack (MainWindowRoutes), the side chat and its width
// (MainWindowSideChat), the setup flow (MainWindowSetup), the palette (MainWindowPalette), the
// demo start-up (MainWindowDemo), chat hosting (MainWindowChat), the keys (MainWindowKeys), and
// here the selections, the callbacks handed to the screens and deep links (MainWindowModel.cpp).
#pragma once

#include "Corvick/UI/Shell/AppRoute.hpp"
#include "Corvick/UI/Shell/DemoFixtures.hpp"
#include "Corvick/UI/Shell/JobInteraction.hpp"
#include "Corvick/UI/Shell/KeyPress.hpp"
#include "Corvick/UI/Shell/RouteHistory.hpp"
#include "CorvickCore/Domain/DeepLink.hpp"
#include "CorvickCore/Domain/SetupState.hpp"
#include "CorvickCore/Presenters/AllLoopsQuery.hpp"
#include "CorvickCore/Presenters/KeyMap.hpp"
#include "CorvickCore/Presenters/PaletteIntent.hpp"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace Corvick {

class OpenJobsSnapshot;
class SetupActions;
class ShellActions;
class Store;
struct ChatAction;

// A reference handed to the chat for the current screen.
struct ChatReference
{
    QString kind;
    QString id;
    QString label;

    friend bool operator==(const ChatReference &, const ChatReference &) = default;
};

class MainWindowModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the application")

    Q_PROPERTY(QString routeKind READ routeKind NOTIFY routeChanged)
    Q_PROPERTY(QString routeId READ routeId NOTIFY routeChanged)
    Q_PROPERTY(QString title READ title NOTIFY routeChanged)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY routeChanged)
    Q_PROPERTY(QString backLabel READ backLabel NOTIFY historyChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY historyChanged)
    Q_PROPERTY(bool inCard READ inCard NOTIFY routeChanged)
    Q_PROPERTY(bool floatingToggleShown READ floatingToggleShown NOTIFY routeChanged)
    Q_PROPERTY(QUrl destination READ destination NOTIFY destinationChanged)
    Q_PROPERTY(QUrl setupScreen READ setupScreen CONSTANT)
    Q_PROPERTY(QUrl chatScreen READ chatScreen CONSTANT)
    Q_PROPERTY(QUrl paletteScreen READ paletteScreen CONSTANT)
    Q_PROPERTY(bool sideChatShown READ sideChatShown NOTIFY chatChanged)
    Q_PROPERTY(bool chatOpen READ chatOpen WRITE setChatOpen NOTIFY chatChanged)
    Q_PROPERTY(bool jobChatOpen READ jobChatOpen WRITE setJobChatOpen NOTIFY chatChanged)
    Q_PROPERTY(double chatWidth READ chatWidth WRITE setChatWidth NOTIFY chatChanged)
    Q_PROPERTY(bool resizing READ resizing NOTIFY chatChanged)
    Q_PROPERTY(QString selected READ selectedText WRITE setSelectedText NOTIFY selectionChanged)
    Q_PROPERTY(QString peopleSelection READ peopleSelectionText WRITE setPeopleSelectionText NOTIFY selectionChanged)
    Q_PROPERTY(QString todayFilter READ todayFilterText WRITE setTodayFilterText NOTIFY selectionChanged)
    Q_PROPERTY(bool showSetup READ showSetup NOTIFY setupChanged)
    Q_PROPERTY(QString heldReason READ heldReason CONSTANT)
    Q_PROPERTY(bool setupRerun READ setupRerun NOTIFY setupChanged)
    Q_PROPERTY(QString demoSetupStep READ demoSetupStepWord CONSTANT)
    Q_PROPERTY(bool palette READ palette WRITE setPalette NOTIFY paletteChanged)
    Q_PROPERTY(QString paletteText READ paletteText WRITE setPaletteText NOTIFY paletteChanged)
    Q_PROPERTY(bool paletteVoice READ paletteVoice NOTIFY paletteChanged)
    Q_PROPERTY(bool jobInteraction READ jobInteraction NOTIFY jobInteractionChanged)
    /// @brief The window's screens are still being made: the page's keys are dropped meanwhile.
    Q_PROPERTY(bool pageKeysHeld READ pageKeysHeld WRITE setPageKeysHeld NOTIFY pageKeysHeldChanged)
    /// @brief The object job views report to (their OR is `jobInteraction`).
    Q_PROPERTY(Corvick::JobInteraction *jobInteractionState READ jobInteractionState CONSTANT)

public:
    struct Options
    {
        // The process's arguments (the demo words are read from them).
        QStringList arguments;
        // Where chatPanelOpen and chatPanelWidth live; none keeps them in memory.
        QSettings *settings = nullptr;
        DemoFixtures demo;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        // Where the owner stands in setup (a rerun and Back move it); none runs no setup again.
        std::shared_ptr<SetupActions> setup;
    };

    // The open jobs are the snapshot the tray and sidebar share; the store is the snapshot's.
    MainWindowModel(OpenJobsSnapshot &jobs, ShellActions &actions, Options options, QObject *parent = nullptr);
    ~MainWindowModel() override;

    [[nodiscard]] Store &store() const { return m_store; }

    // Routes and history.
    [[nodiscard]] const std::optional<AppRoute> &route() const { return m_route; }
    // A route change: recorded in the history unless restoring.
    void setRoute(std::optional<AppRoute> route);
    // The sidebar's write: empties the history and records nothing.
    void setSidebarRoute(const AppRoute &route);
    Q_INVOKABLE void goBack();
    [[nodiscard]] const RouteHistory &history() const { return m_history; }
    [[nodiscard]] QString routeKind() const { return m_route ? AppRoute::word(m_route->kind) : QString(); }
    [[nodiscard]] QString routeId() const { return m_route ? m_route->id : QString(); }
    [[nodiscard]] QString title() const { return AppRoute::title(m_route); }
    [[nodiscard]] QString headerTitle() const;
    [[nodiscard]] QString backLabel() const;
    [[nodiscard]] bool canGoBack() const { return !m_history.stack().isEmpty(); }
    [[nodiscard]] bool inCard() const;
    [[nodiscard]] bool floatingToggleShown() const;
    [[nodiscard]] QUrl destination() const;
    [[nodiscard]] QUrl setupScreen() const;
    /// @brief The chat panel's screen (the chat route's row), used for the side chat too.
    [[nodiscard]] QUrl chatScreen() const;
    /// @brief The command palette's sheet; empty until a screen provides it.
    [[nodiscard]] QUrl paletteScreen() const;
    /// @brief A new view-model for a screen of a route kind ("today", "loop", …) being created, owned
    /// here until the screen gives it back. Null without a factory.
    Q_INVOKABLE QObject *screenModel(const QString &kind, const QString &routeId = QString());
    /// @brief A new view-model for the setup flow's screen, owned here until given back with
    /// `releaseScreenModel`. Null without a factory.
    Q_INVOKABLE QObject *setupModel(const QString &demoStep);
    /// @brief A screen going away gives back its view-model, deleted once the screen is gone.
    Q_INVOKABLE void releaseScreenModel(QObject *model);
    /// @brief Goes to a route by word ("today", "loop", …) and identifier (QML's writer).
    Q_INVOKABLE void navigate(const QString &kind, const QString &id = QString());
    /// @brief The sidebar's writer: the same, clearing the history first.
    Q_INVOKABLE void sidebarNavigate(const QString &kind, const QString &id = QString());
    // "1 draft to review": Today's "Ready to approve" jobs, the first of those counted selected.
    Q_INVOKABLE void reviewDrafts();

    // Side chat.
    [[nodiscard]] bool sideChatShown() const;
    [[nodiscard]] bool chatOpen() const { return m_chatOpen; }
    void setChatOpen(bool open);
    [[nodiscard]] bool jobChatOpen() const { return m_jobChatOpen; }
    void setJobChatOpen(bool open);
    [[nodiscard]] double chatWidth() const { return m_chatWidth; }
    void setChatWidth(double width);
    [[nodiscard]] std::optional<double> chatLiveWidth() const { return m_chatLiveWidth; }
    [[nodiscard]] bool resizing() const { return m_dragStart.has_value(); }
    // The largest shown width for a window (or, without one, a screen) of that width.
    [[nodiscard]] static double chatWidthBound(std::optional<double> windowWidth, std::optional<double> screenWidth);
    /// @brief The side chat's shown width inside a window `windowWidth` wide (0: no window).
    Q_INVOKABLE double shownChatWidth(double windowWidth, double screenWidth = 0) const;
    /// @brief The resize handle: a drag moved `translationX` from its start.
    Q_INVOKABLE void resizeMoved(double translationX, double windowWidth, double screenWidth = 0);
    Q_INVOKABLE void resizeEnded();
    Q_INVOKABLE void resizeReset();
    /// @brief Flips the side chat the floating button (and Ctrl+L) controls on this route.
    Q_INVOKABLE void toggleChat();

    // Selections.
    [[nodiscard]] const std::optional<QString> &selected() const { return m_selected; }
    void setSelected(std::optional<QString> id);
    [[nodiscard]] QString selectedText() const { return m_selected.value_or(QString()); }
    void setSelectedText(const QString &id) { setSelected(id.isEmpty() ? std::nullopt : std::optional(id)); }
    [[nodiscard]] const std::optional<QString> &peopleSelection() const { return m_peopleSelection; }
    void setPeopleSelection(std::optional<QString> id);
    [[nodiscard]] QString peopleSelectionText() const { return m_peopleSelection.value_or(QString()); }
    void setPeopleSelectionText(const QString &id)
    {
        setPeopleSelection(id.isEmpty() ? std::nullopt : std::optional(id));
    }
    [[nodiscard]] const std::optional<QString> &todayFilter() const { return m_todayFilter; }
    void setTodayFilter(std::optional<QString> queue);
    [[nodiscard]] QString todayFilterText() const { return m_todayFilter.value_or(QString()); }
    void setTodayFilterText(const QString &queue)
    {
        setTodayFilter(queue.isEmpty() ? std::nullopt : std::optional(queue));
    }
    [[nodiscard]] const AllLoopsQuery &query() const { return m_query; }
    void setQuery(const AllLoopsQuery &query) { m_query = query; }

    // Why the data folder could not be opened for this window (another Corvick holds it, or it
    // cannot be used): read-only from launch, with nothing loaded. The window then shows this
    // reason and never setup. Empty otherwise.
    [[nodiscard]] const QString &heldReason() const { return m_heldReason; }

    // Setup flow.
    [[nodiscard]] bool showSetup() const { return m_showSetup; }
    [[nodiscard]] bool setupRerun() const { return m_setupRerun; }
    [[nodiscard]] const std::optional<SetupStep> &demoSetupStep() const { return m_demoSetupStep; }
    [[nodiscard]] QString demoSetupStepWord() const { return m_demoSetupStep ? toWord(*m_demoSetupStep) : QString(); }
    /// @brief Settings' "Run setup again" (at `step`, a step's word; Welcome when empty), and the
    /// source card's work-app buttons (at the accounts step): false when the step could not be saved.
    Q_INVOKABLE bool runSetup(const QString &step = QString());
    /// @brief The setup view finished: back to the shell.
    Q_INVOKABLE void setupFinished();
    /// @brief Back from a setup rerun: the stored step goes back to what it was before the rerun.
    Q_INVOKABLE void setupBack();

    // Palette.
    [[nodiscard]] bool palette() const { return m_palette; }
    void setPalette(bool shown);
    [[nodiscard]] const QString &paletteText() const { return m_paletteText; }
    void setPaletteText(const QString &text);
    [[nodiscard]] bool paletteVoice() const { return m_paletteVoice; }
    /// @brief Opens the palette with `text` (the sidebar's search, the hand-offs).
    Q_INVOKABLE void openPalette(const QString &text);
    void choosePalette(const PaletteChoice &choice);

    // Callbacks handed to the screens.
    Q_INVOKABLE void checkNow();
    Q_INVOKABLE void composer(bool voice);
    Q_INVOKABLE void showAll(const QString &section);
    Q_INVOKABLE void reviewLearned() { setRoute(AppRoute::of(AppRoute::Kind::learned)); }
    Q_INVOKABLE void open(const QString &loopID) { setRoute(AppRoute::loop(loopID)); }
    Q_INVOKABLE void openPerson(const QString &personID) { setRoute(AppRoute::person(personID)); }
    /// @brief People's hand-off: "Help <name>: " for the selected row's name, else "this person".
    Q_INVOKABLE void handOffPerson(const QString &name);
    Q_INVOKABLE void handOffProject(const QString &projectName);

    // Job screens report an interaction in progress (the guidance popover, the draft editor);
    // the flag is the OR over every reporter.
    Q_INVOKABLE void reportJobInteraction(const QString &reporter, bool busy);
    [[nodiscard]] bool jobInteraction() const { return m_jobInteraction->active(); }
    [[nodiscard]] JobInteraction *jobInteractionState() const { return m_jobInteraction; }

    // Chat hosting.
    [[nodiscard]] QList<ChatReference> chatContext() const;
    void setContactNames(QMap<QString, QString> names) { m_contactNames = std::move(names); }
    void openChatAction(const ChatAction &action);
    // Opens the job's page and sends the item action 0.2 s later.
    void openForAction(const QString &loopID, const QString &word);

    // Deep links and the shell's appearance.
    // Applies a published link; returns true when it was one to clear afterwards.
    bool applyLink(const std::optional<DeepLink> &link);
    // The shell came on screen: initial selection, then the demo start-up.
    Q_INVOKABLE void appear();

    // Keys: true when handled (the event is swallowed).
    bool handleKey(const KeyPress &press, const KeyScene &scene);
    // While the window's screens are still being made (its first moments), the owner cannot see
    // the job or the list the page's keys (movement and the job keys) would act on: they are dropped,
    // not kept for later, since what he typed may well have been meant for another window. The
    // chords to other screens, the chat, the palette and Back still act.
    [[nodiscard]] bool pageKeysHeld() const { return m_pageKeysHeld; }
    void setPageKeysHeld(bool held);
    bool handleSetupKey(const KeyPress &press);

Q_SIGNALS:
    void routeChanged();
    void historyChanged();
    void destinationChanged();
    void chatChanged();
    void selectionChanged();
    void setupChanged();
    void paletteChanged();
    void jobInteractionChanged();
    void pageKeysHeldChanged();
    // After every route change: nothing keeps the keyboard focus.
    void focusCleared();
    // The chat key opened the chat: what is typed next is a message, not a page's key.
    void chatFieldWanted();

private:
    // The side chat's open flag and width as the settings keep them.
    void readChatPanel();
    void writeRoute(std::optional<AppRoute> route);
    void setShowSetup(bool shown);
    void demoRoute();
    bool act(const KeyMap::Action &action, const KeyScene &scene);
    bool actOnJob(const KeyMap::Action &action);
    void askJobPage(const QString &loopID, const QString &word);
    [[nodiscard]] std::optional<QString> focusedJob() const;
    [[nodiscard]] QStringList movementList() const;
    [[nodiscard]] std::optional<QString> demoScreen() const;

    OpenJobsSnapshot &m_jobs;
    Store &m_store;
    ShellActions &m_actions;
    Options m_options;

    bool m_chatOpen = false;
    bool m_jobChatOpen = false;
    double m_chatWidth = 380;
    std::optional<double> m_chatLiveWidth;
    std::optional<double> m_dragStart;
    std::optional<QString> m_peopleSelection;
    bool m_setupRerun = false;
    bool m_showSetup = false;
    QString m_heldReason;
    std::optional<SetupStep> m_demoSetupStep;
    // The step stored before "Run setup again", put back when the owner leaves with Back.
    std::optional<SetupStep> m_stepBeforeRerun;
    RouteHistory m_history;
    JobInteraction *m_jobInteraction = nullptr;
    bool m_restoringRoute = false;
    std::optional<AppRoute> m_route = AppRoute::of(AppRoute::Kind::today);
    std::optional<QString> m_selected;
    bool m_palette = false;
    QString m_paletteText;
    bool m_paletteVoice = false;
    KeyMap m_keys;
    bool m_pageKeysHeld = false;
    // The chat was closed by key from its own field: letters go nowhere until a click, Tab or
    // another screen puts the focus somewhere.
    bool m_chatWordsHeld = false;
    AllLoopsQuery m_query;
    std::optional<QString> m_todayFilter;
    QMap<QString, QString> m_contactNames;
};

} // namespace Corvick

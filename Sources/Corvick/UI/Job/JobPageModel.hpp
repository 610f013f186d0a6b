// The page of one job: the job shown, its derived data (project, place, kept steps, the draft
// waiting for approval, the agent run, the header's texts), the page's view state, the one draft
// editor the card edits and the approve button sends from, and the controllers of the columns.
// Recomputed from the store once per event-loop turn after a change; the page reports the draft
// editor's edit mode to the main window as job interaction.
#pragma once

#include "Corvick/UI/Job/ApprovalCardModel.hpp"
#include "Corvick/UI/Job/ApproveButtonController.hpp"
#include "Corvick/UI/Job/ConversationModel.hpp"
#include "Corvick/UI/Job/DraftEditor.hpp"
#include "Corvick/UI/Job/InspectorOpen.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Domain/Run.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/ScreenPorts/JobActions.hpp"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimeZone>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace Corvick::Voice {
class VoiceInput;
}

namespace Corvick {
class JobInteraction;
class Store;
} // namespace Corvick

namespace Corvick::Job {

// What the job page shows of its job: nothing of it when the job is gone.
struct JobPage
{
    std::optional<Loop> loop;
    std::optional<Project> project;
    std::optional<Place> place;
    QList<Step> steps;
    std::optional<Step> current;
    std::optional<Run> run;
    bool fresh = false;
    QString context;
    QString avatarName;
    QString avatarSymbol;
    QString slot;
    QString next;
    QString standing;
};

class JobPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main window or the Today screen")
    /// @brief The job shown; another job clears the party filter and the earlier-messages toggle.
    Q_PROPERTY(QString loopId READ loopId WRITE setLoopId NOTIFY loopChanged)
    /// @brief The store holds the job.
    Q_PROPERTY(bool exists READ exists NOTIFY pageChanged)
    Q_PROPERTY(QString title READ title NOTIFY pageChanged)
    /// @brief Place · project · contact, role · line or source · age.
    Q_PROPERTY(QString contextLine READ contextLine NOTIFY pageChanged)
    /// @brief The header avatar: the name whose initials show and the symbol in their place ("").
    Q_PROPERTY(QString avatarName READ avatarName NOTIFY pageChanged)
    Q_PROPERTY(QString avatarSymbol READ avatarSymbol NOTIFY pageChanged)
    /// @brief What the owner's last move left the job at: "Done", "Snoozed until 4:42 PM", "Draft
    /// rejected · 4:42 PM"; "" when nothing needs saying.
    Q_PROPERTY(QString standing READ standing NOTIFY pageChanged)
    /// @brief The pane is embedded (Today) and offers "Open full window".
    Q_PROPERTY(bool hasOpenFull READ hasOpenFull WRITE setHasOpenFull NOTIFY viewStateChanged)
    /// @brief Set by a host that shows times of its own beside the page (Today's list): each new
    /// value works the page's relative times out again, so both read alike.
    Q_PROPERTY(QDateTime timesAsOf READ timesAsOf WRITE setTimesAsOf NOTIFY viewStateChanged)
    /// @brief The party whose messages alone show, "" for all.
    Q_PROPERTY(QString partyFilter READ partyFilter WRITE setPartyFilter NOTIFY viewStateChanged)
    Q_PROPERTY(bool showEarlier READ showEarlier WRITE setShowEarlier NOTIFY viewStateChanged)
    /// @brief The rail's run log is open.
    Q_PROPERTY(bool showRun READ showRun WRITE setShowRun NOTIFY viewStateChanged)
    /// @brief The narrow layout's "Details" disclosure, shared by every job page ("jobInspectorOpen").
    Q_PROPERTY(bool inspectorOpen READ inspectorOpen WRITE setInspectorOpen NOTIFY viewStateChanged)
    /// @brief The draft waiting for approval, "" for none.
    Q_PROPERTY(QString currentStepId READ currentStepId NOTIFY pageChanged)
    /// @brief The conversation's foot: "card", "question" (the question the job waits on),
    /// "composer" or "checking".
    Q_PROPERTY(QString bottomSlot READ bottomSlot NOTIFY pageChanged)
    /// @brief The composer's status line.
    Q_PROPERTY(QString nextText READ nextText NOTIFY pageChanged)
    /// @brief "Claude couldn't finish" when the job's agent run failed, else "": the narrow page
    /// says it above "Details", where the rail is out of sight.
    Q_PROPERTY(QString runFailedTitle READ runFailedTitle NOTIFY pageChanged)
    /// @brief Why that run stopped, the rail's sentence.
    Q_PROPERTY(QString runFailedText READ runFailedText NOTIFY pageChanged)
    Q_PROPERTY(Corvick::Job::DraftEditor *editor READ editor CONSTANT)
    Q_PROPERTY(Corvick::Job::ConversationModel *conversation READ conversation CONSTANT)
    Q_PROPERTY(Corvick::Job::ApprovalCardModel *card READ card CONSTANT)
    Q_PROPERTY(Corvick::Job::ApproveButtonController *approve READ approve CONSTANT)
    /// @brief True while the owner edits the draft (published to the main window).
    Q_PROPERTY(bool jobInteraction READ jobInteraction NOTIFY jobInteractionChanged)
    /// @brief The job actions the inspector's, guide's and composer's controllers work over.
    Q_PROPERTY(Corvick::JobActions *actions READ jobActions CONSTANT)
    /// @brief The demo argument "guide" was given: the card's guide button opens by itself.
    Q_PROPERTY(bool demoGuide READ demoGuide CONSTANT)

public:
    struct Options
    {
        QTimeZone zone = QTimeZone::systemTimeZone();
        // The owner's name on the avatar of the owner's own messages.
        QString ownerName;
        // "jobInspectorOpen"; none uses the program's shared one.
        InspectorOpen *inspector = nullptr;
        // The dictation controller; none uses the application's.
        Voice::VoiceInput *voice = nullptr;
        // Where draft edits left unsaved are kept; none uses the program's shared keeper.
        UnsavedEdits *unsavedEdits = nullptr;
        // Where the page reports editing; none reports nowhere.
        JobInteraction *interaction = nullptr;
        ApproveButtonController::Options approve;
        // Asks for a job's re-evaluation (its id, force); none asks the job actions.
        std::function<void(const QString &, bool)> reevaluate;
    };

    // `actions`, and their store, must outlive the page.
    JobPageModel(JobActions &actions, Options options, QObject *parent = nullptr);
    ~JobPageModel() override;

    [[nodiscard]] const QString &loopId() const { return m_loopID; }
    void setLoopId(const QString &loopID);
    [[nodiscard]] bool exists() const { return m_page.loop.has_value(); }
    [[nodiscard]] QString title() const { return m_page.loop ? m_page.loop->title : QString(); }
    [[nodiscard]] const QString &contextLine() const { return m_page.context; }
    [[nodiscard]] const QString &avatarName() const { return m_page.avatarName; }
    [[nodiscard]] const QString &avatarSymbol() const { return m_page.avatarSymbol; }
    [[nodiscard]] const QString &standing() const { return m_page.standing; }
    [[nodiscard]] bool hasOpenFull() const { return m_hasOpenFull; }
    [[nodiscard]] const QDateTime &timesAsOf() const { return m_timesAsOf; }
    void setTimesAsOf(const QDateTime &at);
    void setHasOpenFull(bool has);
    [[nodiscard]] QString partyFilter() const { return m_partyFilter.value_or(QString()); }
    void setPartyFilter(const QString &partyID);
    [[nodiscard]] bool showEarlier() const { return m_showEarlier; }
    void setShowEarlier(bool show);
    [[nodiscard]] bool showRun() const { return m_showRun; }
    void setShowRun(bool show);
    [[nodiscard]] bool inspectorOpen() const { return m_inspector->value(); }
    void setInspectorOpen(bool open) { m_inspector->setValue(open); }
    [[nodiscard]] QString currentStepId() const { return m_page.current ? m_page.current->id : QString(); }
    [[nodiscard]] const QString &bottomSlot() const { return m_page.slot; }
    [[nodiscard]] const QString &nextText() const { return m_page.next; }
    [[nodiscard]] QString runFailedTitle() const;
    [[nodiscard]] QString runFailedText() const;
    [[nodiscard]] DraftEditor *editor() { return &m_editor; }
    [[nodiscard]] ConversationModel *conversation() { return &m_conversation; }
    [[nodiscard]] ApprovalCardModel *card() { return m_card; }
    [[nodiscard]] ApproveButtonController *approve() { return m_approve; }
    [[nodiscard]] bool jobInteraction() const { return m_editor.editing(); }
    [[nodiscard]] JobActions *jobActions() const { return &m_actions; }
    [[nodiscard]] bool demoGuide() const;

    // The derived data the columns share.
    [[nodiscard]] Store &store() const { return m_store; }
    [[nodiscard]] JobActions &actions() const { return m_actions; }
    [[nodiscard]] const QTimeZone &zone() const { return m_options.zone; }
    [[nodiscard]] const std::optional<Loop> &loop() const { return m_page.loop; }
    [[nodiscard]] const std::optional<Project> &project() const { return m_page.project; }
    [[nodiscard]] const std::optional<Place> &place() const { return m_page.place; }
    // The job's steps, oldest first, without rejected and stale ones.
    [[nodiscard]] const QList<Step> &steps() const { return m_page.steps; }
    [[nodiscard]] const std::optional<Step> &current() const { return m_page.current; }
    [[nodiscard]] const std::optional<Run> &run() const { return m_page.run; }
    [[nodiscard]] bool fresh() const { return m_page.fresh; }
    // The role word of a named person at the job's place.
    [[nodiscard]] std::optional<QString> roleOf(const QString &name) const;

    /// @brief The layout is wide from 800 points on.
    Q_INVOKABLE static bool wideLayout(double width) { return width >= 800; }
    /// @brief The card's message box.
    Q_INVOKABLE static double messageHeight();
    /// @brief The card is compact in a column this narrow.
    Q_INVOKABLE static bool compactCard(double columnWidth);
    /// @brief "Snooze for an hour (S)".
    Q_INVOKABLE void snooze();
    /// @brief "Mark done (D)".
    Q_INVOKABLE void markDone();
    /// @brief "Open full window".
    Q_INVOKABLE void openFull();
    /// @brief Recomputes everything now (store changes do it once per event-loop turn).
    Q_INVOKABLE void refresh();
    /// @brief A part of the page (the guide's popover, the composer's field) says whether the owner
    /// works in it; reported to the main window with the editor's editing until the part goes.
    Q_INVOKABLE void reportInteraction(QObject *part, bool busy);
    /// @brief A party's person page (the rail's "Open profile").
    Q_INVOKABLE void openProfile(const QString &personID);
    /// @brief The approve button of a waiting scheduled send of this job: one per step while the
    /// page lives, given the step's body and recipient as they are now.
    Q_INVOKABLE Corvick::Job::ApproveButtonController *scheduledApprove(const QString &stepID, const QString &body,
                                                                        const QString &to);

Q_SIGNALS:
    void loopChanged();
    void pageChanged();
    void viewStateChanged();
    void jobInteractionChanged();
    void openFullRequested(const QString &loopID);
    void openProfileRequested(const QString &personID);

private:
    void scheduleRefresh();
    void pushEditor();
    // Moves the editor's unsaved edit of a draft of this job that newer messages made obsolete
    // onto `next`, the draft the page shows in its place.
    void keepEditOfReplaced(const Step &next);

    JobActions &m_actions;
    Store &m_store;
    Options m_options;
    InspectorOpen *m_inspector;
    Voice::VoiceInput *m_voice;
    QPointer<JobInteraction> m_interaction;
    DraftEditor m_editor;
    ConversationModel m_conversation;
    ApprovalCardModel *m_card;
    ApproveButtonController *m_approve;
    QHash<QString, ApproveButtonController *> m_scheduledApprove;

    QString m_loopID;
    bool m_hasOpenFull = false;
    QDateTime m_timesAsOf;
    std::optional<QString> m_partyFilter;
    bool m_showEarlier = false;
    bool m_showRun = false;
    bool m_refreshQueued = false;

    JobPage m_page;
    // Refreshes the page as the job's snooze ends, which no store change announces.
    QTimer m_snoozeEnds;
    // The job for which the checking row last asked for a re-evaluation.
    QString m_checkingAsked;
};

} // namespace Corvick::Job

// The approve button of one step: the two-press arm (the first press arms for 5 seconds, only a
// pointer press within the window confirms), the send, copy-and-open for Slack and Basecamp, the
// scheduled row of a waiting scheduled send, and send later (presets, the agent's proposed time,
// the time picker, a new time for a waiting send). Re-reads the step and its held sends from the
// store; keeps only the arm, the picker and the last failure's sentence.
#pragma once

#include "Corvick/UI/Job/ArmTimers.hpp"
#include "Corvick/UI/Kit/DateTimeFieldModel.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Presenters/ApprovalArm.hpp"
#include "CorvickCore/ScreenPorts/JobActions.hpp"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimeZone>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace Corvick {
class Store;
} // namespace Corvick

namespace Corvick::Job {

class ApproveButtonController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the job page")

public:
    enum class Display { Ready, Scheduled, CopyOpen, Sent, Sending };
    Q_ENUM(Display)

private:
    /// @brief Which face the button shows, re-decided on every store change.
    Q_PROPERTY(Display display READ display NOTIFY stateChanged)
    /// @brief The step shown ("" for none) and its job.
    Q_PROPERTY(QString stepId READ stepId NOTIFY stateChanged)
    Q_PROPERTY(QString loopId READ loopId NOTIFY stateChanged)
    /// @brief The job actions the button works over, for the "Edit" guide beside it.
    Q_PROPERTY(Corvick::JobActions *actions READ jobActions CONSTANT)
    /// @brief The text and recipient the owner approves (the editor's in the card).
    Q_PROPERTY(QString bodyText READ bodyText WRITE setBodyText NOTIFY inputsChanged)
    Q_PROPERTY(QString recipient READ recipient WRITE setRecipient NOTIFY inputsChanged)
    /// @brief The button answers the keyboard's approve (arming only) and shows the "A" hint.
    Q_PROPERTY(bool keyboardTarget READ keyboardTarget WRITE setKeyboardTarget NOTIFY inputsChanged)
    /// @brief The send-later menu shows the clock symbol instead of its words.
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY inputsChanged)
    /// @brief False while the draft's field is dictated into: every press is refused.
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY inputsChanged)
    /// @brief The kit's Reduce Motion: no countdown bar.
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY inputsChanged)

    /// @brief "Approve & send", "Schedule · Tue 9:00 AM", "Click to send · 5", "Sending…".
    Q_PROPERTY(QString mainLabel READ mainLabel NOTIFY countdownChanged)
    /// @brief Every label the main button may take for this step: the button is as wide as the
    /// widest, so arming neither shrinks nor moves it from under the pointer that armed it.
    Q_PROPERTY(QStringList mainLabels READ mainLabels NOTIFY countdownChanged)
    /// @brief Seconds left of the arm (1 to 5), 0 when not armed.
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY countdownChanged)
    /// @brief The countdown bar's share of the width, 0 to 1; 0 without a bar.
    Q_PROPERTY(double countdownFraction READ countdownFraction NOTIFY countdownChanged)
    /// @brief "Click to send now" while armed, else "Send now" (the scheduled row).
    Q_PROPERTY(QString sendNowLabel READ sendNowLabel NOTIFY countdownChanged)
    Q_PROPERTY(bool armed READ armed NOTIFY stateChanged)
    /// @brief "Scheduled for Tue 9:00 AM" while armed to schedule, else "".
    Q_PROPERTY(QString armedScheduleLine READ armedScheduleLine NOTIFY stateChanged)
    /// @brief That line's room is kept while the main button's own press arms to schedule (a
    /// proposed time): arming then grows nothing, and the button stays under the pointer.
    Q_PROPERTY(bool armedScheduleRoom READ armedScheduleRoom NOTIFY stateChanged)
    Q_PROPERTY(bool countdownBarShown READ countdownBarShown NOTIFY stateChanged)
    Q_PROPERTY(bool mainEnabled READ mainEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool showKeyHint READ showKeyHint NOTIFY stateChanged)
    Q_PROPERTY(bool working READ working NOTIFY stateChanged)
    /// @brief The last failure's sentence, "" for none.
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(bool laterEnabled READ laterEnabled NOTIFY stateChanged)
    /// @brief The send-later menu: {label, kind ("proposed", "preset", "pick")}.
    Q_PROPERTY(QVariantList laterOptions READ laterOptions NOTIFY stateChanged)
    /// @brief The presets' labels (the "Change time" menu and the demo picture).
    Q_PROPERTY(QStringList presetLabels READ presetLabels NOTIFY stateChanged)
    /// @brief Scheduled row: the held send's error or "Scheduled for …".
    Q_PROPERTY(QString scheduleLine READ scheduleLine NOTIFY stateChanged)
    Q_PROPERTY(bool canChangeTime READ canChangeTime NOTIFY stateChanged)
    Q_PROPERTY(bool showEditGuide READ showEditGuide NOTIFY stateChanged)
    /// @brief Copy and open: "Copy and open in Slack", "Opening…", "Copied and opened".
    Q_PROPERTY(QString copyLabel READ copyLabel NOTIFY stateChanged)
    Q_PROPERTY(bool copyEnabled READ copyEnabled NOTIFY stateChanged)
    /// @brief The time picker: open, changing a waiting send's time, its field.
    Q_PROPERTY(bool pickingTime READ pickingTime WRITE setPickingTime NOTIFY stateChanged)
    Q_PROPERTY(Corvick::Kit::DateTimeFieldModel *picker READ picker CONSTANT)
    /// @brief The demo drawing of the send-later menu is shown.
    Q_PROPERTY(bool demoScheduleMenu READ demoScheduleMenu NOTIFY stateChanged)

public:
    struct Options
    {
        QTimeZone zone = QTimeZone::systemTimeZone();
        TimerSource *timers = nullptr; // none: Qt's timers
        // The process's arguments, read once at start ("scheduled" draws the demo menu).
        QStringList arguments;
    };

    // `actions`, and their store, must outlive the button.
    ApproveButtonController(JobActions &actions, Options options, QObject *parent = nullptr);
    ~ApproveButtonController() override;

    // The step shown and its job; another step starts the button afresh.
    void setStep(const QString &loopID, const QString &stepID);
    [[nodiscard]] const QString &loopId() const { return m_loopID; }
    [[nodiscard]] const QString &stepId() const { return m_stepID; }
    [[nodiscard]] JobActions *jobActions() const { return &m_actions; }

    [[nodiscard]] const QString &bodyText() const { return m_bodyText; }
    void setBodyText(const QString &text);
    [[nodiscard]] const QString &recipient() const { return m_recipient; }
    void setRecipient(const QString &recipient);
    [[nodiscard]] bool keyboardTarget() const { return m_keyboardTarget; }
    void setKeyboardTarget(bool target);
    [[nodiscard]] bool compact() const { return m_compact; }
    void setCompact(bool compact);
    [[nodiscard]] bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduceMotion);

    [[nodiscard]] Display display() const { return m_view.display; }
    [[nodiscard]] QString mainLabel() const { return m_tick.mainLabel; }
    [[nodiscard]] QStringList mainLabels() const { return m_tick.mainLabels; }
    [[nodiscard]] int secondsLeft() const { return m_tick.secondsLeft; }
    [[nodiscard]] double countdownFraction() const { return m_tick.fraction; }
    [[nodiscard]] QString sendNowLabel() const { return m_tick.sendNowLabel; }
    [[nodiscard]] bool armed() const { return m_view.armed; }
    [[nodiscard]] QString armedScheduleLine() const { return m_view.armedScheduleLine; }
    [[nodiscard]] bool armedScheduleRoom() const { return m_view.armedScheduleRoom; }
    [[nodiscard]] bool countdownBarShown() const { return m_view.armed && !m_reduceMotion; }
    [[nodiscard]] bool mainEnabled() const { return m_view.mainEnabled; }
    [[nodiscard]] bool showKeyHint() const { return m_view.showKeyHint; }
    [[nodiscard]] bool working() const { return m_working; }
    [[nodiscard]] QString error() const { return m_error.value_or(QString()); }
    [[nodiscard]] bool laterEnabled() const { return m_view.laterEnabled; }
    [[nodiscard]] QVariantList laterOptions() const { return m_view.laterOptions; }
    [[nodiscard]] QStringList presetLabels() const { return m_view.presetLabels; }
    [[nodiscard]] QString scheduleLine() const { return m_view.scheduleLine; }
    [[nodiscard]] bool canChangeTime() const { return m_view.canChangeTime; }
    [[nodiscard]] bool showEditGuide() const { return m_view.showEditGuide; }
    [[nodiscard]] QString copyLabel() const { return m_view.copyLabel; }
    [[nodiscard]] bool copyEnabled() const { return m_view.copyEnabled; }
    [[nodiscard]] bool pickingTime() const { return m_pickingTime; }
    void setPickingTime(bool picking);
    [[nodiscard]] Kit::DateTimeFieldModel *picker() { return &m_picker; }
    [[nodiscard]] bool demoScheduleMenu() const { return m_view.demoScheduleMenu; }
    [[nodiscard]] const ApprovalArm &arm() const { return m_arm; }
    [[nodiscard]] const std::optional<QString> &changingScheduleID() const { return m_changingScheduleID; }

    /// @brief The main button's pointer press: arms, or within the window confirms.
    Q_INVOKABLE void press();
    /// @brief "Cancel" beside an armed button: disarms, nothing else.
    Q_INVOKABLE void cancelArm();
    /// @brief A send-later menu item by its label ("Proposed: …", a preset, "Pick a time…").
    Q_INVOKABLE void chooseLater(const QString &label);
    /// @brief "Choose time" in the picker.
    Q_INVOKABLE void chooseTime();
    /// @brief The scheduled row's "Send now" pointer press.
    Q_INVOKABLE void sendNow();
    /// @brief The scheduled row's "Cancel".
    Q_INVOKABLE void cancelSchedule();
    /// @brief "Change time": a preset by its label, or "Pick a time…".
    Q_INVOKABLE void changeTime(const QString &label);
    /// @brief The copy-and-open press of a Slack or Basecamp draft.
    Q_INVOKABLE void copyAndOpen();
    // The keyboard's approve on this button's job: arms when not armed, never confirms.
    void keyboardApprove();

    /// @brief Re-reads the store now (store changes do it once per event-loop turn).
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void stateChanged();
    void countdownChanged();
    void inputsChanged();

private:
    struct View
    {
        Display display = Display::Ready;
        bool armed = false;
        QString armedScheduleLine;
        bool armedScheduleRoom = false;
        bool mainEnabled = false;
        bool showKeyHint = false;
        bool laterEnabled = false;
        QVariantList laterOptions;
        QStringList presetLabels;
        QString scheduleLine;
        bool canChangeTime = false;
        bool showEditGuide = false;
        QString copyLabel;
        bool copyEnabled = false;
        bool demoScheduleMenu = false;
        bool operator==(const View &) const = default;
    };
    struct Tick
    {
        QString mainLabel;
        QStringList mainLabels;
        int secondsLeft = 0;
        double fraction = 0;
        QString sendNowLabel;
        bool operator==(const Tick &) const = default;
    };

    [[nodiscard]] std::optional<Step> step() const;
    // Drops the arm when the step changed, and a refusal its settled unknown outcome caused.
    void followStep(const std::optional<Step> &current);
    [[nodiscard]] static Display displayOf(const std::optional<Step> &current, const std::optional<HeldSend> &schedule);
    [[nodiscard]] View makeView(const std::optional<Step> &current, const std::optional<HeldSend> &schedule,
                                const std::optional<QDateTime> &proposed, const QDateTime &at, bool isArmed) const;
    [[nodiscard]] Tick makeTick(const std::optional<QDateTime> &proposed, const QDateTime &at, bool isArmed) const;
    [[nodiscard]] bool recipientValid(const Step &step) const;
    [[nodiscard]] bool bodyBlank() const;
    // The step can be armed to go out as it stands: it awaits approval, has a body and a recipient
    // it can go to, and no earlier send of it is of unknown outcome (the gateway refuses it until
    // that is settled).
    [[nodiscard]] bool sendable(const Step &step) const;
    [[nodiscard]] QDateTime now() const;
    // Arms for a send now (no checks), as "Send now" and the keyboard do.
    void armSend(const Step &step);
    void armSchedule(const QDateTime &at);
    // The owner's own choice of a time (the menu, the picker): armed, and kept past a lapse.
    void chooseSchedule(const QDateTime &at);
    // The arm's window ran out.
    void lapse();
    // Whether a press at `at` falls within a second of the arm's lapse (ending a window that ran
    // out unnoticed first).
    bool settling(const QDateTime &at);
    // The time the owner chose while it is still ahead.
    [[nodiscard]] std::optional<QDateTime> chosenAt(const QDateTime &at) const;
    void confirmSchedule(const Step &step);
    void disarm();
    void armTimers();
    void setError(std::optional<QString> error);
    void setWorking(bool working);
    void finishWork(std::optional<QString> error);
    void scheduleRefresh();
    void tick();
    void itemAction(const QString &loopID, const QString &word);
    [[nodiscard]] std::optional<QDateTime> presetDate(const QString &label) const;

    static QCoro::Task<void> sendTask(QPointer<ApproveButtonController> self, QPointer<JobActions> actions,
                                      QString loopID, QString stepID, QString body, QString recipient,
                                      Approval approval);
    static QCoro::Task<void> copyTask(QPointer<ApproveButtonController> self, QPointer<JobActions> actions,
                                      QString stepID, QString text, Approval approval);

    JobActions &m_actions;
    Store &m_store;
    Options m_options;
    QString m_loopID;
    QString m_stepID;
    std::optional<qint64> m_revision;
    QString m_bodyText;
    QString m_recipient;
    bool m_keyboardTarget = false;
    bool m_compact = false;
    bool m_enabled = true;
    bool m_reduceMotion = false;
    ApprovalArm m_arm;
    std::optional<QDateTime> m_chosenAt;
    std::optional<QDateTime> m_lapsedAt;
    bool m_working = false;
    // Whether the step had a send of unknown outcome at the last refresh.
    bool m_unknownOutcome = false;
    std::optional<QString> m_error;
    bool m_pickingTime = false;
    std::optional<QString> m_changingScheduleID;
    Kit::DateTimeFieldModel m_picker;
    std::unique_ptr<ArmTimer> m_lapse;
    std::unique_ptr<ArmTimer> m_ticker;
    bool m_refreshQueued = false;
    View m_view;
    Tick m_tick;
};

} // namespace Corvick::Job

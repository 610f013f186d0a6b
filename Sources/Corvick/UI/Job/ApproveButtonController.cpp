// The approve button's rules.
#include "Corvick/UI/Job/ApproveButtonController.hpp"

#include "Corvick/UI/Shell/ItemActions.hpp"
#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/Gateway/SendLaterPresets.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/ScreenPorts/JobActions.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreViews.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick::Job {

namespace {

constexpr int kTickMs = 100;
// A press this soon after the arm lapsed was aimed at the armed button: it does nothing rather
// than what the button now says.
constexpr qint64 kSettleMs = 1000;
const QString kPickATime = QStringLiteral("Pick a time…");
const QString kProposed = QStringLiteral("Proposed: ");

QVariantMap option(const QString &label, const QString &kind)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("kind"), kind}};
}

} // namespace

ApproveButtonController::ApproveButtonController(JobActions &actions, Options options, QObject *parent)
    : QObject(parent)
    , m_actions(actions)
    , m_store(actions.store())
    , m_options(std::move(options))
    , m_picker(m_store.clock(), m_options.zone)
{
    TimerSource &timers = m_options.timers ? *m_options.timers : TimerSource::system();
    m_lapse = timers.singleShot();
    m_ticker = timers.repeating();
    m_picker.setValue(now().addSecs(3600));
    for (auto signal :
         {&Store::stepsChanged, &Store::heldSendsChanged, &Store::loopsChanged, &Store::sendAttemptsChanged})
        connect(&m_store, signal, this, &ApproveButtonController::scheduleRefresh);
    connect(&ItemActions::shared(), &ItemActions::itemAction, this, &ApproveButtonController::itemAction);
    refresh();
}

ApproveButtonController::~ApproveButtonController() = default;

QDateTime ApproveButtonController::now() const
{
    return m_store.clock().now();
}

std::optional<Step> ApproveButtonController::step() const
{
    if (m_stepID.isEmpty())
        return std::nullopt;
    const std::optional<qsizetype> index = m_store.approvalIndex(m_stepID);
    if (!index)
        return std::nullopt;
    const Step &found = m_store.steps().at(*index);
    // A step that moved to another job is not this button's any more.
    if (found.loopID && *found.loopID != m_loopID)
        return std::nullopt;
    return found;
}

bool ApproveButtonController::recipientValid(const Step &step) const
{
    Step candidate = step;
    candidate.to = m_recipient;
    return Step::validRecipient(candidate);
}

bool ApproveButtonController::bodyBlank() const
{
    return Text::isBlank(m_bodyText);
}

bool ApproveButtonController::sendable(const Step &step) const
{
    return step.awaitsApproval() && recipientValid(step) && !bodyBlank() && !m_actions.hasUnknownOutcome(step.id);
}

void ApproveButtonController::setStep(const QString &loopID, const QString &stepID)
{
    if (loopID == m_loopID && stepID == m_stepID)
        return;
    m_loopID = loopID;
    m_stepID = stepID;
    // Another step: the button starts afresh (a send in flight keeps `working` until it ends).
    m_arm = ApprovalArm();
    m_chosenAt.reset();
    m_lapsedAt.reset();
    m_error.reset();
    m_pickingTime = false;
    m_changingScheduleID.reset();
    m_picker.setValue(now().addSecs(3600));
    const std::optional<Step> current = step();
    m_revision = current ? std::optional(current->revision) : std::nullopt;
    armTimers();
    refresh();
}

void ApproveButtonController::setBodyText(const QString &text)
{
    if (text == m_bodyText)
        return;
    m_bodyText = text;
    Q_EMIT inputsChanged();
    disarm();
    // An edit away from the stored body voids a waiting schedule of the stored text.
    if (const std::optional<Step> current = step(); current && text != current->body) {
        if (const std::optional<HeldSend> schedule = m_actions.activeSchedule(current->id)) {
            try {
                m_actions.cancelScheduledSend(schedule->id);
            } catch (const std::exception &) {
                // The schedule stays; the gateway still refuses a send of text it did not approve.
            }
        }
    }
    refresh();
}

void ApproveButtonController::setRecipient(const QString &recipient)
{
    if (recipient == m_recipient)
        return;
    m_recipient = recipient;
    Q_EMIT inputsChanged();
    disarm();
    refresh();
}

void ApproveButtonController::setKeyboardTarget(bool target)
{
    if (target == m_keyboardTarget)
        return;
    m_keyboardTarget = target;
    Q_EMIT inputsChanged();
    disarm();
    refresh();
}

void ApproveButtonController::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    Q_EMIT inputsChanged();
}

void ApproveButtonController::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Q_EMIT inputsChanged();
    refresh();
}

void ApproveButtonController::setReduceMotion(bool reduceMotion)
{
    if (reduceMotion == m_reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    Q_EMIT inputsChanged();
    Q_EMIT stateChanged();
    refresh();
}

void ApproveButtonController::setPickingTime(bool picking)
{
    if (picking == m_pickingTime)
        return;
    m_pickingTime = picking;
    if (!picking)
        m_changingScheduleID.reset();
    Q_EMIT stateChanged();
}

void ApproveButtonController::setError(std::optional<QString> error)
{
    if (error == m_error)
        return;
    m_error = std::move(error);
    Q_EMIT stateChanged();
}

void ApproveButtonController::setWorking(bool working)
{
    if (working == m_working)
        return;
    m_working = working;
    Q_EMIT stateChanged();
}

void ApproveButtonController::disarm()
{
    if (!m_arm.expiresAt())
        return;
    m_arm.cancel();
    armTimers();
}

void ApproveButtonController::armTimers()
{
    const std::optional<QDateTime> expiry = m_arm.expiresAt();
    if (!expiry) {
        m_lapse->stop();
        m_ticker->stop();
        return;
    }
    const qint64 left = std::max<qint64>(0, now().msecsTo(*expiry));
    // The lapse is keyed by this expiry: a later arm replaces it, an older firing does nothing.
    const QDateTime keyed = *expiry;
    m_lapse->start(int(left), [this, keyed] {
        if (m_arm.expiresAt() == keyed)
            lapse();
        refresh();
    });
    if (!m_ticker->isActive())
        m_ticker->start(kTickMs, [this] { tick(); });
}

void ApproveButtonController::tick()
{
    // The wall clock ends the window too, so a monotonic timer that fires late never lengthens it.
    if (m_arm.expiresAt() && !m_arm.isArmed(now()))
        lapse();
    refresh();
}

void ApproveButtonController::lapse()
{
    // Counted from the end of the window, not from when a press noticed it later.
    const QDateTime at = now();
    m_lapsedAt = m_arm.expiresAt() ? std::min(*m_arm.expiresAt(), at) : at;
    m_arm.cancel();
    armTimers();
}

bool ApproveButtonController::settling(const QDateTime &at)
{
    // A window that ran out before its timer said so ends here.
    if (m_arm.expiresAt() && !m_arm.isArmed(at))
        lapse();
    return m_lapsedAt && m_lapsedAt->msecsTo(at) < kSettleMs;
}

std::optional<QDateTime> ApproveButtonController::chosenAt(const QDateTime &at) const
{
    if (m_chosenAt && *m_chosenAt > at)
        return m_chosenAt;
    return std::nullopt;
}

void ApproveButtonController::armSend(const Step &step)
{
    m_arm.arm(step, StoreViews::approval(step), m_bodyText, m_recipient, std::nullopt, now());
    armTimers();
}

void ApproveButtonController::armSchedule(const QDateTime &at)
{
    if (!m_enabled)
        return;
    const std::optional<Step> current = step();
    if (!current)
        return;
    // A schedule binds the stored text only: what is not saved cannot wait to go out later.
    if (m_bodyText == current->body && m_recipient == current->to) {
        m_arm.arm(*current, StoreViews::approval(*current), m_bodyText, m_recipient, at, now());
        armTimers();
    } else {
        setError(QStringLiteral("Finish editing before scheduling."));
    }
    refresh();
}

void ApproveButtonController::press()
{
    if (!m_enabled || m_working)
        return;
    const std::optional<Step> current = step();
    if (!current || !sendable(*current))
        return;
    const QDateTime at = now();
    if (settling(at)) {
        refresh();
        return;
    }
    if (m_arm.isArmed(at)) {
        if (m_store.isDemoData()) {
            disarm();
            setError(QStringLiteral("Demo data: sending is off"));
        } else if (!m_arm.approval()) {
            disarm();
            setError(QStringLiteral("Review this draft again."));
        } else if (m_arm.scheduleAt()) {
            m_actions.confirmApprovedRecipient(current->id);
            confirmSchedule(*current);
        } else {
            // The confirmation sends exactly what was armed: neither the editor nor the store is
            // read again.
            const QString body = m_arm.body();
            const QString recipient = m_arm.recipient();
            const Approval approval = *m_arm.approval();
            disarm();
            m_chosenAt.reset();
            setWorking(true);
            m_actions.confirmApprovedRecipient(current->id);
            sendTask(QPointer(this), QPointer(&m_actions), m_loopID, current->id, body, recipient, approval);
        }
        refresh();
        return;
    }
    if (!m_actions.activeSchedule(current->id)) {
        // A lapsed arm leaves the button as the owner last chose it: the time he picked, else the
        // agent's proposed one.
        if (const std::optional<QDateTime> chosen = chosenAt(at)) {
            armSchedule(*chosen);
            return;
        }
        if (const std::optional<QDateTime> proposed = m_actions.proposedScheduleTime(*current, at)) {
            armSchedule(*proposed);
            return;
        }
    }
    armSend(*current);
    setError(std::nullopt);
    refresh();
}

void ApproveButtonController::confirmSchedule(const Step &step)
{
    const Approval approval = *m_arm.approval();
    const QDateTime at = *m_arm.scheduleAt();
    disarm();
    m_chosenAt.reset();
    try {
        m_actions.scheduleSend(step.id, approval, at, now());
    } catch (const std::exception &error) {
        setError(Gateway::describe(error));
    }
}

void ApproveButtonController::cancelArm()
{
    disarm();
    m_chosenAt.reset();
    refresh();
}

std::optional<QDateTime> ApproveButtonController::presetDate(const QString &label) const
{
    const QList<SendLaterPresets::Preset> presets = SendLaterPresets::options(now(), m_options.zone);
    for (const SendLaterPresets::Preset &preset : presets) {
        if (preset.label == label)
            return preset.at;
    }
    return std::nullopt;
}

void ApproveButtonController::chooseLater(const QString &label)
{
    const std::optional<Step> current = step();
    if (m_working || !current || !current->awaitsApproval())
        return;
    if (label == kPickATime) {
        m_changingScheduleID.reset();
        m_pickingTime = true;
        Q_EMIT stateChanged();
        return;
    }
    if (label.startsWith(kProposed)) {
        if (const auto proposed = m_actions.proposedScheduleTime(*current, now()))
            chooseSchedule(*proposed);
        return;
    }
    if (const std::optional<QDateTime> at = presetDate(label))
        chooseSchedule(*at);
}

void ApproveButtonController::chooseSchedule(const QDateTime &at)
{
    armSchedule(at);
    if (m_arm.scheduleAt() == at)
        m_chosenAt = at;
    refresh();
}

void ApproveButtonController::chooseTime()
{
    const QDateTime picked = m_picker.value();
    if (m_changingScheduleID) {
        try {
            m_actions.rescheduleSend(*m_changingScheduleID, picked, now());
        } catch (const std::exception &error) {
            setError(Gateway::describe(error));
        }
    } else {
        chooseSchedule(picked);
    }
    m_changingScheduleID.reset();
    m_pickingTime = false;
    Q_EMIT stateChanged();
    refresh();
}

void ApproveButtonController::sendNow()
{
    if (m_working)
        return;
    const std::optional<Step> current = step();
    if (!current)
        return;
    if (!current->awaitsApproval()) {
        m_actions.queueReevaluation(m_loopID, true);
        return;
    }
    if (m_arm.isArmed(now())) {
        press();
        return;
    }
    if (settling(now())) {
        refresh();
        return;
    }
    armSend(*current);
    refresh();
}

void ApproveButtonController::cancelSchedule()
{
    disarm();
    const std::optional<HeldSend> schedule = m_actions.activeSchedule(m_stepID);
    if (schedule) {
        try {
            m_actions.cancelScheduledSend(schedule->id);
        } catch (const std::exception &error) {
            setError(Gateway::describe(error));
        }
    }
    refresh();
}

void ApproveButtonController::changeTime(const QString &label)
{
    const std::optional<HeldSend> schedule = m_actions.activeSchedule(m_stepID);
    if (!schedule || schedule->state != HeldSend::State::holding)
        return;
    if (label == kPickATime) {
        m_changingScheduleID = schedule->id;
        m_picker.setValue(schedule->releaseAt);
        m_pickingTime = true;
        Q_EMIT stateChanged();
        return;
    }
    const std::optional<QDateTime> at = presetDate(label);
    if (!at)
        return;
    try {
        m_actions.rescheduleSend(schedule->id, *at, now());
    } catch (const std::exception &error) {
        setError(Gateway::describe(error));
    }
    refresh();
}

void ApproveButtonController::copyAndOpen()
{
    const std::optional<Step> current = step();
    if (m_working || !current || !current->awaitsApproval() || bodyBlank())
        return;
    if (m_store.isDemoData()) {
        setError(QStringLiteral("Demo data: opening is off"));
        return;
    }
    setWorking(true);
    refresh();
    copyTask(QPointer(this), QPointer(&m_actions), current->id, m_bodyText, StoreViews::approval(*current));
}

void ApproveButtonController::keyboardApprove()
{
    if (!m_keyboardTarget || !m_enabled || m_working || m_arm.isArmed(now()))
        return;
    // A button the pointer can't press arms for no key either (a group's text, a send whose
    // outcome is unknown): an armed "Click to send" that nothing can confirm would only mislead.
    const std::optional<Step> current = step();
    if (!current || !sendable(*current))
        return;
    armSend(*current);
    refresh();
}

void ApproveButtonController::itemAction(const QString &loopID, const QString &word)
{
    // The notice names its job: a late "approve" never lands on another job's button.
    if (word == u"approve" && !m_loopID.isEmpty() && loopID == m_loopID)
        keyboardApprove();
}

void ApproveButtonController::finishWork(std::optional<QString> error)
{
    if (error)
        setError(std::move(error));
    setWorking(false);
    refresh();
}

QCoro::Task<void> ApproveButtonController::sendTask(QPointer<ApproveButtonController> self,
                                                    QPointer<JobActions> actions, QString loopID, QString stepID,
                                                    QString body, QString recipient, Approval approval)
{
    try {
        if (!actions)
            throw CorvickError(QStringLiteral("Review this draft again."));
        Store &store = actions->store();
        std::optional<QString> editedTo;
        const std::optional<qsizetype> index = store.approvalIndex(stepID);
        if (index && store.steps().at(*index).channel == Channel::email)
            editedTo = recipient;
        const QString newTo = editedTo ? *editedTo : (index ? store.steps().at(*index).to : QString());
        actions->noteDraftEdit(stepID, newTo, body);
        QCoro::Task<void> sending = actions->send(loopID, stepID, approval, body, editedTo);
        co_await std::move(sending);
        if (self)
            self->finishWork(std::nullopt);
    } catch (const std::exception &error) {
        // A page closed meanwhile: the gateway recorded the outcome; nothing is left to show.
        if (self)
            self->finishWork(Gateway::describe(error));
    }
}

QCoro::Task<void> ApproveButtonController::copyTask(QPointer<ApproveButtonController> self,
                                                    QPointer<JobActions> actions, QString stepID, QString text,
                                                    Approval approval)
{
    try {
        if (!actions)
            throw CorvickError(QStringLiteral("Review this draft again."));
        QCoro::Task<void> opening = actions->copyAndOpen(stepID, text, approval);
        co_await std::move(opening);
        if (self)
            self->finishWork(std::nullopt);
    } catch (const std::exception &error) {
        if (self)
            self->finishWork(Gateway::describe(error));
    }
}

void ApproveButtonController::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, &ApproveButtonController::refresh, Qt::QueuedConnection);
}

void ApproveButtonController::refresh()
{
    m_refreshQueued = false;
    const QDateTime at = now();
    const std::optional<Step> current = step();
    followStep(current);
    const bool isArmed = m_arm.isArmed(at);
    const std::optional<HeldSend> schedule = current ? m_actions.activeSchedule(current->id) : std::nullopt;
    const std::optional<QDateTime> proposed = current ? m_actions.proposedScheduleTime(*current, at) : std::nullopt;
    View view = makeView(current, schedule, proposed, at, isArmed);
    Tick tick = makeTick(proposed, at, isArmed);

    if (!(view == m_view)) {
        m_view = std::move(view);
        Q_EMIT stateChanged();
    }
    if (!(tick == m_tick)) {
        m_tick = std::move(tick);
        Q_EMIT countdownChanged();
    }
}

void ApproveButtonController::followStep(const std::optional<Step> &current)
{
    // A new revision of the step (or the step gone) voids the arm.
    const std::optional<qint64> revision = current ? std::optional(current->revision) : std::nullopt;
    if (revision != m_revision) {
        m_revision = revision;
        disarm();
        m_chosenAt.reset();
    }
    // Once the owner has settled an unknown outcome ("It didn't go out"), the refusal it caused no
    // longer holds: a new send is allowed.
    const bool unknown = current && m_actions.hasUnknownOutcome(current->id);
    if (m_unknownOutcome && !unknown)
        setError(std::nullopt);
    m_unknownOutcome = unknown;
}

ApproveButtonController::Display ApproveButtonController::displayOf(const std::optional<Step> &current,
                                                                    const std::optional<HeldSend> &schedule)
{
    if (!current)
        return Display::Ready;
    if (schedule)
        return Display::Scheduled;
    if (traits(current->channel).answeredInItsApp)
        return Display::CopyOpen;
    if (StepLifecycle::status(*current) == StepStatus::sent)
        return Display::Sent;
    if (StepLifecycle::status(*current) == StepStatus::sending)
        return Display::Sending;
    return Display::Ready;
}

ApproveButtonController::View ApproveButtonController::makeView(const std::optional<Step> &current,
                                                                const std::optional<HeldSend> &schedule,
                                                                const std::optional<QDateTime> &proposed,
                                                                const QDateTime &at, bool isArmed) const
{
    const bool awaits = current && current->awaitsApproval();
    View view;
    view.display = displayOf(current, schedule);
    view.armed = isArmed;
    if (isArmed && m_arm.scheduleAt())
        view.armedScheduleLine =
            QStringLiteral("Scheduled for ") + SendLaterPresets::label(*m_arm.scheduleAt(), m_options.zone);
    view.mainEnabled = m_enabled && !m_working && current && sendable(*current);
    view.showKeyHint = !m_working && !isArmed && m_keyboardTarget;
    // A send that could not go now can't go later either.
    view.laterEnabled = !m_working && current && sendable(*current);
    const QList<SendLaterPresets::Preset> presets = SendLaterPresets::options(at, m_options.zone);
    for (const SendLaterPresets::Preset &preset : presets)
        view.presetLabels.append(preset.label);
    view.armedScheduleRoom = !view.armedScheduleLine.isEmpty() || proposed.has_value() || chosenAt(at).has_value();
    if (proposed)
        view.laterOptions.append(
            option(kProposed + SendLaterPresets::label(*proposed, m_options.zone), QStringLiteral("proposed")));
    for (const QString &label : std::as_const(view.presetLabels))
        view.laterOptions.append(option(label, QStringLiteral("preset")));
    view.laterOptions.append(option(kPickATime, QStringLiteral("pick")));
    if (schedule) {
        view.scheduleLine = schedule->error ? *schedule->error
                                            : QStringLiteral("Scheduled for ") +
                                                  SendLaterPresets::label(schedule->releaseAt, m_options.zone);
        view.canChangeTime = schedule->state == HeldSend::State::holding;
        view.showEditGuide = schedule->state == HeldSend::State::needsYou;
    }
    if (current && traits(current->channel).answeredInItsApp) {
        if (StepLifecycle::status(*current) == StepStatus::opened)
            view.copyLabel = QStringLiteral("Copied and opened");
        else if (m_working)
            view.copyLabel = QStringLiteral("Opening…");
        else
            view.copyLabel = QStringLiteral("Copy and open in ") + QString::fromUtf16(traits(current->channel).appName);
        view.copyEnabled = !m_working && awaits && !bodyBlank();
    }
    view.demoScheduleMenu =
        schedule && m_options.arguments.contains(QStringLiteral("scheduled")) && m_store.isDemoData();
    return view;
}

ApproveButtonController::Tick ApproveButtonController::makeTick(const std::optional<QDateTime> &proposed,
                                                                const QDateTime &at, bool isArmed) const
{
    Tick tick;
    if (isArmed) {
        const qint64 ms = at.msecsTo(*m_arm.expiresAt());
        tick.secondsLeft = int(std::max<qint64>(1, (ms + 999) / 1000));
        tick.fraction = m_reduceMotion ? 0.0 : std::clamp(tick.secondsLeft / 5.0, 0.0, 1.0);
    }
    const std::optional<QDateTime> scheduled = chosenAt(at) ? chosenAt(at) : proposed;
    const QString resting = scheduled
                                ? QStringLiteral("Schedule · ") + SendLaterPresets::label(*scheduled, m_options.zone)
                                : QStringLiteral("Approve & send");
    const auto armedLabel = [](bool schedule, int seconds) {
        return QStringLiteral("Click to ") + (schedule ? QStringLiteral("schedule") : QStringLiteral("send")) +
               QStringLiteral(" · ") + QString::number(seconds);
    };
    if (m_working)
        tick.mainLabel = QStringLiteral("Sending…");
    else if (isArmed)
        tick.mainLabel = armedLabel(m_arm.scheduleAt().has_value(), tick.secondsLeft);
    else
        tick.mainLabel = resting;
    // The count starts at 5 and only falls: its widest form is the first.
    tick.mainLabels = {resting, armedLabel(false, 5), armedLabel(true, 5), QStringLiteral("Sending…")};
    tick.sendNowLabel = isArmed ? QStringLiteral("Click to send now") : QStringLiteral("Send now");
    return tick;
}

} // namespace Corvick::Job

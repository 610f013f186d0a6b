// The job page's state and derived data.
#include "Corvick/UI/Job/JobPageModel.hpp"

#include "Corvick/UI/Job/JobLabels.hpp"
#include "Corvick/UI/Job/RailModel.hpp"
#include "Corvick/UI/Shell/JobInteraction.hpp"
#include "Corvick/UI/Voice/VoiceInput.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Presenters/OpenQuestion.hpp"
#include "CorvickCore/Presenters/TodayView.hpp"
#include "CorvickCore/ScreenPorts/JobActions.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreLedger.hpp"
#include "CorvickCore/Store/StoreViews.hpp"
#include "CorvickCore/Waits/WaitResolution.hpp"

namespace Corvick::Job {

namespace {

bool sameSteps(const QList<Step> &a, const QList<Step> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).toJson() != b.at(i).toJson())
            return false;
    }
    return true;
}

template <typename T> bool sameRecord(const std::optional<T> &a, const std::optional<T> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || a->toJson() == b->toJson();
}

// What the page shows of job `loopID` at `now`; nothing of it when the job is gone.

JobPage readPage(Store &store, const QString &loopID, const QDateTime &now, const QTimeZone &zone)
{
    JobPage page;
    const std::optional<qsizetype> index = store.index(loopID);
    if (!index)
        return page;
    const Loop &loop = store.loops().at(*index);
    page.loop = loop;
    const Project *foundProject = JobLabels::project(store.projects(), loop);
    const Place *foundPlace = JobLabels::place(foundProject, loop);
    if (foundProject)
        page.project = *foundProject;
    if (foundPlace)
        page.place = *foundPlace;
    // The job's own steps: what its steps depend on, and what Today's row reads its state from.
    const QList<Step> own = StoreViews::steps(store, loop.id);
    page.steps = own;
    page.steps.removeIf([](const Step &step) {
        return StepLifecycle::status(step) == StepStatus::rejected || StepLifecycle::status(step) == StepStatus::stale;
    });
    // A done job is judged no more (news on its conversation makes a job of its own): nothing is
    // coming to bring it up to date, so it never reads as being checked.
    page.fresh = loop.status == Loop::Status::done || StoreLedger::isFresh(store, loop);
    // A done job waits on no approval (the store's own list of those leaves it out), so a draft
    // it kept is not offered for sending.
    // What the card offers is what the owner's keys act on (the window's key handling asks the same).
    if (page.fresh && loop.status != Loop::Status::done)
        if (std::optional<Step> offered = OpenQuestion::offered(own); offered && offered->kind == StepKind::draft)
            page.current = std::move(offered);
    for (const Run &candidate : store.runs()) {
        if (candidate.loopID == loop.id) {
            page.run = candidate;
            break;
        }
    }
    page.context = JobLabels::contextLine(loop, foundProject, foundPlace, now, zone);
    const TodayView::AvatarLook look = TodayView::avatar(loop, 40);
    page.avatarName = look.name;
    page.avatarSymbol = look.symbol.value_or(QString());
    // A question the job waits on takes the card's place: until it is answered nothing drafts.
    page.slot = page.current                          ? QStringLiteral("card")
                : page.fresh && OpenQuestion::of(own) ? QStringLiteral("question")
                : page.fresh                          ? QStringLiteral("composer")
                                                      : QStringLiteral("checking");
    std::optional<QDateTime> lastReply;
    for (const LedgerMessage &message : StoreLedger::conversationMessages(store, *page.loop))
        if (message.direction == LedgerMessage::Direction::inbound && (!lastReply || message.at > *lastReply))
            lastReply = message.at;
    page.next = Conversation::nextText(loop, watchingWaits(store, loop.id), own, lastReply, now);
    page.standing = JobLabels::standing(loop, own, now, zone);
    return page;
}

bool samePage(const JobPage &a, const JobPage &b)
{
    return sameRecord(a.loop, b.loop) && sameRecord(a.current, b.current) && sameSteps(a.steps, b.steps) &&
           sameRecord(a.run, b.run) && a.fresh == b.fresh && a.context == b.context && a.avatarName == b.avatarName &&
           a.avatarSymbol == b.avatarSymbol && a.slot == b.slot && a.next == b.next && a.standing == b.standing &&
           sameRecord(a.project, b.project) && sameRecord(a.place, b.place);
}

} // namespace

JobPageModel::JobPageModel(JobActions &actions, Options options, QObject *parent)
    : QObject(parent)
    , m_actions(actions)
    , m_store(actions.store())
    , m_options(std::move(options))
    , m_inspector(m_options.inspector ? m_options.inspector : &InspectorOpen::shared())
    , m_voice(m_options.voice ? m_options.voice : &Voice::VoiceInput::shared())
    , m_interaction(m_options.interaction)
    , m_conversation(m_options.ownerName)
    , m_card(new ApprovalCardModel(actions, m_editor, *m_voice, this))
    , m_approve(new ApproveButtonController(actions, m_options.approve, this))
{
    m_approve->setKeyboardTarget(true);
    m_editor.setKeeper(m_options.unsavedEdits ? m_options.unsavedEdits : &UnsavedEdits::shared());
    connect(m_inspector, &InspectorOpen::valueChanged, this, &JobPageModel::viewStateChanged);
    connect(&m_editor, &DraftEditor::textChanged, this, &JobPageModel::pushEditor);
    connect(&m_editor, &DraftEditor::recipientChanged, this, &JobPageModel::pushEditor);
    connect(m_voice, &Voice::VoiceInput::activeFieldChanged, this, &JobPageModel::pushEditor);
    connect(&m_editor, &DraftEditor::editingChanged, this, [this] {
        if (m_interaction)
            m_interaction->report(this, m_editor.editing());
        Q_EMIT jobInteractionChanged();
    });
    for (auto signal : {&Store::loopsChanged, &Store::stepsChanged, &Store::conversationsChanged, &Store::runsChanged,
                        &Store::heldSendsChanged, &Store::sendAttemptsChanged, &Store::endpointsChanged})
        connect(&m_store, signal, this, &JobPageModel::scheduleRefresh);
    m_snoozeEnds.setSingleShot(true);
    connect(&m_snoozeEnds, &QTimer::timeout, this, &JobPageModel::refresh);
}

JobPageModel::~JobPageModel() = default;

void JobPageModel::setLoopId(const QString &loopID)
{
    if (loopID == m_loopID)
        return;
    m_loopID = loopID;
    // Another job: its own filter and earlier messages; the run log and "Details" stay.
    m_partyFilter.reset();
    m_showEarlier = false;
    Q_EMIT loopChanged();
    Q_EMIT viewStateChanged();
    refresh();
}

void JobPageModel::setHasOpenFull(bool has)
{
    if (has == m_hasOpenFull)
        return;
    m_hasOpenFull = has;
    Q_EMIT viewStateChanged();
}

void JobPageModel::setTimesAsOf(const QDateTime &at)
{
    if (at == m_timesAsOf)
        return;
    m_timesAsOf = at;
    Q_EMIT viewStateChanged();
    scheduleRefresh();
}

void JobPageModel::setPartyFilter(const QString &partyID)
{
    const std::optional<QString> filter = partyID.isEmpty() ? std::nullopt : std::optional(partyID);
    if (filter == m_partyFilter)
        return;
    m_partyFilter = filter;
    Q_EMIT viewStateChanged();
    refresh();
}

void JobPageModel::setShowEarlier(bool show)
{
    if (show == m_showEarlier)
        return;
    m_showEarlier = show;
    Q_EMIT viewStateChanged();
    refresh();
}

void JobPageModel::setShowRun(bool show)
{
    if (show == m_showRun)
        return;
    m_showRun = show;
    Q_EMIT viewStateChanged();
}

std::optional<QString> JobPageModel::roleOf(const QString &name) const
{
    if (!m_page.loop)
        return std::nullopt;
    return JobLabels::roleOf(m_page.project ? &*m_page.project : nullptr, *m_page.loop, name);
}

double JobPageModel::messageHeight()
{
    return Conversation::messageHeight();
}

bool JobPageModel::compactCard(double columnWidth)
{
    return Conversation::compactCard(columnWidth);
}

void JobPageModel::snooze()
{
    if (m_page.loop)
        m_actions.handle(m_page.loop->id, QStringLiteral("SNOOZE"));
}

void JobPageModel::markDone()
{
    if (m_page.loop)
        m_actions.handle(m_page.loop->id, QStringLiteral("DONE"));
}

bool JobPageModel::demoGuide() const
{
    return m_options.approve.arguments.contains(QStringLiteral("guide"));
}

void JobPageModel::reportInteraction(QObject *part, bool busy)
{
    if (m_interaction && part)
        m_interaction->report(part, busy);
}

void JobPageModel::openProfile(const QString &personID)
{
    if (!personID.isEmpty())
        Q_EMIT openProfileRequested(personID);
}

ApproveButtonController *JobPageModel::scheduledApprove(const QString &stepID, const QString &body, const QString &to)
{
    if (stepID.isEmpty())
        return nullptr;
    ApproveButtonController *&button = m_scheduledApprove[stepID];
    if (!button)
        button = new ApproveButtonController(m_actions, m_options.approve, this);
    // The step may have moved to another job since; the button acts only for the job it names.
    const std::optional<qsizetype> index = m_store.approvalIndex(stepID);
    const QString loopID = index ? m_store.steps().at(*index).loopID.value_or(QString()) : QString();
    button->setStep(loopID, stepID);
    button->setBodyText(body);
    button->setRecipient(to);
    return button;
}

void JobPageModel::openFull()
{
    if (m_hasOpenFull && m_page.loop)
        Q_EMIT openFullRequested(m_page.loop->id);
}

void JobPageModel::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, &JobPageModel::refresh, Qt::QueuedConnection);
}

void JobPageModel::pushEditor()
{
    m_approve->setBodyText(m_editor.text());
    m_approve->setRecipient(m_editor.recipient());
    m_approve->setEnabled(!m_page.current ||
                          m_voice->activeFieldText() != QString(QStringLiteral("draft-") + m_page.current->id));
}

QString JobPageModel::runFailedTitle() const
{
    return m_page.run ? RailModel::failedTitle(*m_page.run) : QString();
}

QString JobPageModel::runFailedText() const
{
    return m_page.run ? RailModel::failedText(*m_page.run) : QString();
}

void JobPageModel::keepEditOfReplaced(const Step &next)
{
    UnsavedEdits &keeper = m_options.unsavedEdits ? *m_options.unsavedEdits : UnsavedEdits::shared();
    const std::optional<QString> before = m_editor.stepID();
    if (!before || *before == next.id || keeper.find(next.id).edit)
        return;
    const UnsavedEdits::Entry kept = keeper.find(*before);
    if (!kept.edit)
        return;
    // Only this job's draft that newer messages or decisions made obsolete: one that was sent,
    // rejected or is another job's keeps its own edit (or none).
    const QList<Step> own = StoreViews::steps(m_store, m_loopID);
    const bool replaced = std::any_of(own.cbegin(), own.cend(), [&](const Step &step) {
        const StepStatus status = StepLifecycle::status(step);
        return step.id == *before && (status == StepStatus::stale || status == StepStatus::superseded);
    });
    if (!replaced)
        return;
    // What the owner was typing when a new message came in stays his, as the unsaved edit of the
    // draft that took its place: the card opens it with the note the page gives an edit that came
    // back, rather than dropping it without a word.
    (void)keeper.keep(next.id, *kept.edit);
    (void)keeper.drop(*before);
}

void JobPageModel::refresh()
{
    m_refreshQueued = false;
    const QDateTime now = m_store.clock().now();

    JobPage page = readPage(m_store, m_loopID, now, m_options.zone);
    m_snoozeEnds.stop();
    if (page.loop && page.loop->snoozedUntil && *page.loop->snoozedUntil > now)
        m_snoozeEnds.start(int(std::min<qint64>(now.msecsTo(*page.loop->snoozedUntil) + 1, 24 * 3600 * 1000)));

    const bool changed = !samePage(page, m_page);
    const bool reload =
        page.current && (!m_page.current || m_page.current->id != page.current->id ||
                         m_page.current->body != page.current->body || m_editor.stepID() != page.current->id);
    m_page = std::move(page);

    // The button moves to the new step first, so the editor's new text is not taken as an edit of
    // the step before.
    m_approve->setStep(m_loopID, m_page.current ? m_page.current->id : QString());
    // The editor follows the current step; without one it keeps its last contents.
    if (reload) {
        keepEditOfReplaced(*m_page.current);
        m_editor.load(*m_page.current);
    }

    ConversationModel::State state;
    if (m_page.loop) {
        state.rows = Conversation::rows(*m_page.loop, StoreLedger::conversationMessages(m_store, *m_page.loop),
                                        m_partyFilter, now, m_options.zone, m_page.steps);
        state.parties = m_page.loop->activeParties();
    }
    state.showEarlier = m_showEarlier;
    state.hasCurrent = m_page.current.has_value();
    state.partyFilter = m_partyFilter;
    m_conversation.setState(std::move(state));

    const std::optional<QString> then =
        m_page.loop
            ? Conversation::thenLine(m_page.steps, m_page.current ? std::optional(m_page.current->id) : std::nullopt,
                                     m_store.projects(), *m_page.loop)
            : std::nullopt;
    const QString label = m_page.loop && m_page.current
                              ? JobLabels::recipientName(m_store.projects(), *m_page.loop, *m_page.current)
                              : QString();
    m_card->setInputs(m_page.loop, m_page.current, label, then);
    pushEditor();

    // The checking row asks for a re-evaluation once each time it comes up, never on a timer.
    if (m_page.slot == u"checking" && m_checkingAsked != m_loopID) {
        m_checkingAsked = m_loopID;
        if (m_options.reevaluate)
            m_options.reevaluate(m_loopID, false);
        else
            m_actions.queueReevaluation(m_loopID, false);
    } else if (m_page.slot != u"checking") {
        m_checkingAsked.clear();
    }

    if (changed)
        Q_EMIT pageChanged();
}

} // namespace Corvick::Job

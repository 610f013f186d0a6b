// The composer's status row, menu, checks and submit.
#include "Corvick/UI/Job/ComposerController.hpp"

#include "Corvick/UI/Shell/ItemActions.hpp"
#include "CorvickCore/ScreenPorts/JobActions.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Waits/WaitPolicy.hpp"
#include "CorvickCore/Waits/WaitResolution.hpp"

#include <QPointer>

namespace Corvick::Job {

// Feeds the job composer and turns its buttons into engine calls. rebuild() condenses the store
// and the job into one State value, and the status row, prompt and menu getters all derive from
// it, so a single signal covers them. A submit passes through the dictation finisher and then
// commit(), which asks refusal() before it clears the field and hands the instruction to the
// engine.
ComposerController::ComposerController(QObject *parent)
    : JobPart(parent)
{
    connect(&ItemActions::shared(), &ItemActions::itemAction, this, &ComposerController::itemAction);
    // One composer per job: another job starts with an empty, unfocused field.
    connect(this, &JobPart::loopIDChanged, this, [this] {
        setText(QString());
        setFocused(false);
        // Needed although setText() clears the caption too: it returns early when the field was
        // already empty, and the old job's refusal would stay.
        setCaption(QString());
    });
}

void ComposerController::setStatus(const QString &status)
{
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT composerChanged();
}

QString ComposerController::icon() const
{
    if (m_state.running)
        return QStringLiteral("sparkle");
    return m_state.waiting ? QStringLiteral("hourglass") : QString();
}

QString ComposerController::statusText() const
{
    // A run takes precedence over a wait: sweep() is false while the agent runs, so the row shows
    // the status alone.
    if (!sweep())
        return m_status;
    // Two sentences: the wait line may already end in its own full stop ("… if no reply.").
    const bool ended = m_state.waitLine.endsWith(QLatin1Char('.')) || m_state.waitLine.endsWith(QChar(0x2026));
    // "Waiting for Ann" and "Drafted" give "Waiting for Ann. Drafted"; a line ending in a full
    // stop or an ellipsis gets just the space.
    return m_state.waitLine + (ended ? QStringLiteral(" ") : QStringLiteral(". ")) + m_status;
}

QString ComposerController::prompt() const
{
    return m_state.waiting ? QStringLiteral("Tell Corvick what to do in the meantime")
                           : QStringLiteral("Tell Corvick what to do, or leave it blank and let it draft");
}

QString ComposerController::replyItem() const
{
    const SourceTraits &source = traits(m_state.source);
    return source.ownReply ? QStringLiteral("Reply myself in ") + QString::fromUtf16(source.name) : QString();
}

void ComposerController::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
    // The owner is at it again: the last refusal no longer stands for this text.
    setCaption(QString());
}

void ComposerController::setFocused(bool focused)
{
    if (focused == m_focused)
        return;
    m_focused = focused;
    Q_EMIT focusedChanged();
}

void ComposerController::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    Q_EMIT captionChanged();
}

void ComposerController::rebuild()
{
    // Starts from defaults, so a job that is gone clears the running and waiting flags instead of
    // leaving the old ones.
    State state;
    state.demo = store()->isDemoData();
    if (const std::optional<Loop> job = loop()) {
        state.running = job->agentState == QLatin1String("running");
        state.source = job->source;
        state.calendar = job->source == Source::calendar;
        const QList<Step> waits = watchingWaits(*store(), job->id);
        if (!waits.isEmpty()) {
            state.waiting = true;
            state.waitLine = WaitPolicy::statusLine(waits.first(), store()->clock().now(), zone());
        }
    }
    // The wait line depends on the current time, so comparing the whole value keeps a rebuild
    // quiet until something visible changes.
    if (!(state == m_state)) {
        m_state = state;
        Q_EMIT composerChanged();
    }
}

void ComposerController::itemAction(const QString &loopID, const QString &word)
{
    // The sender is shared by the composers, so without the ID test a "guide" for another job
    // would move the focus here.
    if (loopID == this->loopID() && word == QLatin1String("guide"))
        setFocused(true);
}

std::optional<QString> ComposerController::refusal() const
{
    return agentRefusal();
}

bool ComposerController::returnPressed(bool shift)
{
    if (shift)
        return false;
    submit(QStringLiteral("claude"));
    return true;
}

void ComposerController::submit(const QString &runner)
{
    refresh();
    if (m_state.demo || m_state.running)
        return;
    // Covers a composer destroyed before the finisher calls back; the callback then does nothing.
    const QPointer<ComposerController> self(this);
    m_finish(fieldID(), false, [self, runner] {
        if (self)
            self->commit(runner);
    });
}

void ComposerController::commit(const QString &runner)
{
    if (const std::optional<QString> refused = refusal()) {
        // Nothing would take the instruction: keep it where the owner wrote it.
        setCaption(*refused);
        return;
    }
    // Taken before setText() empties m_text.
    const QString instruction = Text::trimWhiteSpace(m_text);
    setText(QString());
    setFocused(false);
    // The dereference needs a job, so it must stay behind the refusal check.
    const Loop job = *loop();
    if (!instruction.isEmpty()) {
        // With "claude" and a job that has conversations, the instruction leads to a new
        // evaluation and no runAgent() call. Any other runner, or a job without conversations,
        // records the instruction and then runs the agent; a blank field goes straight to the run.
        if (runner == QLatin1String("claude") && !job.conversationIDs.isEmpty()) {
            actions()->guide(job.id, std::nullopt, GuideKind::freeText, instruction, true, zone());
            actions()->queueReevaluation(job.id, true);
            return;
        }
        actions()->guide(job.id, std::nullopt, GuideKind::freeText, instruction, false, zone());
    }
    actions()->runAgent(job.id, runner);
}

void ComposerController::replyMyself()
{
    if (m_state.demo || !actions())
        return;
    actions()->handle(loopID(), QStringLiteral("OPEN"));
}

void ComposerController::waitForReply()
{
    if (m_state.demo || !store() || !actions())
        return;
    // A read-only store is named ahead of a missing job when both apply.
    if (store()->readOnly() || !loop()) {
        setCaption(store()->readOnly() ? store()->readOnlyReason().value_or(QStringLiteral("Read only"))
                                       : QStringLiteral("Job unavailable"));
        return;
    }
    actions()->guide(loopID(), std::nullopt, GuideKind::wait, QString(), true, zone());
}

} // namespace Corvick::Job

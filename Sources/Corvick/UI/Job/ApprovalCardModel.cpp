// The approval card's rules and actions.
#include "Corvick/UI/Job/ApprovalCardModel.hpp"

#include "Corvick/UI/Job/DraftEditor.hpp"
#include "Corvick/UI/Shell/ItemActions.hpp"
#include "Corvick/UI/Voice/VoiceInput.hpp"
#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Presenters/Display.hpp"
#include "CorvickCore/Presenters/StepPresentation.hpp"
#include "CorvickCore/ScreenPorts/JobActions.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreViews.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QStringList>

#include <algorithm>

namespace Corvick::Job {

ApprovalCardModel::ApprovalCardModel(JobActions &actions, DraftEditor &editor, Voice::VoiceInput &voice,
                                     QObject *parent)
    : QObject(parent)
    , m_actions(actions)
    , m_store(actions.store())
    , m_editor(editor)
    , m_voice(voice)
{
    ItemActions::shared().cardMade();
    connect(&ItemActions::shared(), &ItemActions::itemAction, this, &ApprovalCardModel::itemAction);
    connect(&m_voice, &Voice::VoiceInput::activeFieldChanged, this, &ApprovalCardModel::changed);
    connect(&m_editor, &DraftEditor::restoredChanged, this, &ApprovalCardModel::changed);
    connect(&m_store, &Store::sendAttemptsChanged, this, &ApprovalCardModel::changed);
}

ApprovalCardModel::~ApprovalCardModel()
{
    ItemActions::shared().cardGone();
}

void ApprovalCardModel::setInputs(const std::optional<Loop> &loop, const std::optional<Step> &step,
                                  const QString &recipientLabel, const std::optional<QString> &then)
{
    assign(loop, step, recipientLabel, then);
    // "e" pressed before this card was made (the window's screens still coming up) edits the draft
    // the card now shows; with nothing to edit it does nothing, and waits no longer.
    if (m_loop && ItemActions::shared().takeWaitingEdit(m_loop->id) && m_step && m_keyboardTarget)
        m_editor.edit();
}

void ApprovalCardModel::assign(const std::optional<Loop> &loop, const std::optional<Step> &step,
                               const QString &recipientLabel, const std::optional<QString> &then)
{
    const bool otherStep = (step ? step->id : QString()) != stepId();
    const bool same = otherStep == false && m_recipientLabel == recipientLabel && m_then == then &&
                      (loop ? loop->id : QString()) == (m_loop ? m_loop->id : QString()) &&
                      (loop ? loop->source : Source::imessage) == (m_loop ? m_loop->source : Source::imessage) &&
                      (step ? step->toJson() : QJsonObject()) == (m_step ? m_step->toJson() : QJsonObject());
    if (same)
        return;
    m_loop = loop;
    m_step = step;
    m_recipientLabel = recipientLabel;
    m_then = then;
    // The action line belongs to the card of one step.
    if (otherStep)
        m_error.reset();
    Q_EMIT changed();
}

QString ApprovalCardModel::headerText() const
{
    if (!m_step)
        return QString();
    const QString word = messageHeading(m_step->channel);
    const QString who = m_recipientLabel.isEmpty() ? Display::address(m_step->to) : m_recipientLabel;
    return word + QStringLiteral(" to ") + who;
}

QString ApprovalCardModel::statusTag() const
{
    if (!m_step)
        return QString();
    if (StepLifecycle::status(*m_step) == StepStatus::sent)
        return QStringLiteral("Sent");
    return QStringLiteral("Draft by ") + Display::author(m_step->by) + QStringLiteral(" · not sent");
}

QString ApprovalCardModel::toValue() const
{
    if (!m_step)
        return QString();
    if (m_step->destinations.size() < 2)
        return Display::address(m_step->to);
    QStringList parts;
    const QList<Endpoint> &endpoints = m_store.endpoints();
    for (const QString &destination : m_step->destinations) {
        const auto found = std::find_if(endpoints.cbegin(), endpoints.cend(), [&](const Endpoint &endpoint) {
            return Endpoint::key(endpoint.kind, endpoint.value) == destination || endpoint.id == destination;
        });
        parts.append(found == endpoints.cend() ? destination : Display::address(found->value));
    }
    return parts.join(QStringLiteral(", "));
}

QString ApprovalCardModel::toName() const
{
    if (m_recipientLabel.isEmpty() || m_recipientLabel == toValue())
        return QString();
    return m_recipientLabel + QStringLiteral("  ");
}

QString ApprovalCardModel::fromValue() const
{
    if (!m_step)
        return QString();
    // The job's phone line by its name, not its id.
    return m_loop ? Display::line(m_step->sender, m_loop->lineId, m_loop->line) : Display::sender(m_step->sender);
}

bool ApprovalCardModel::moneyLine() const
{
    return m_step && Text::containsFolded(m_step->why, QStringLiteral("money"));
}

bool ApprovalCardModel::showOpenInMail() const
{
    // Offered only where the senders can open the draft in a mail program on this computer.
    return m_step && m_loop && m_step->channel == Channel::email && m_loop->source == Source::mail &&
           m_actions.opensMailDrafts();
}

bool ApprovalCardModel::openInMailEnabled() const
{
    return showOpenInMail() && !m_store.isDemoData() && awaitsApproval() && !dictating();
}

bool ApprovalCardModel::outcomeStrip() const
{
    return m_step && m_actions.hasUnknownOutcome(m_step->id);
}

QString ApprovalCardModel::approvalNote() const
{
    if (!isDraft() || !awaitsApproval())
        return QString();
    if (StepPresentation::noNumberToText(*m_step) && inGroup())
        return QStringLiteral("Corvick can\u2019t reply to a group text from this computer. Reply in the group on "
                              "your phone.");
    if (outcomeStrip())
        return QStringLiteral("Corvick can\u2019t tell whether this went out. Check the conversation, then say "
                              "below; it won\u2019t send again until then.");
    if (m_editor.restored())
        return QStringLiteral("Your unsaved edit is back. Done editing saves it.");
    // A send that failed, or that the owner said didn't go out, waits for him again.
    if (StepLifecycle::status(*m_step) == StepStatus::failed)
        return QStringLiteral("It didn\u2019t go out. Approving it sends it again.");
    QString note = QStringLiteral("You approve it before it goes out.");
    if (m_then)
        note += QLatin1Char(' ') + *m_then;
    return note;
}

bool ApprovalCardModel::inGroup() const
{
    if (!m_step || !m_step->conversationID)
        return m_loop && m_loop->isGroup;
    const auto conversation =
        std::find_if(m_store.conversations().cbegin(), m_store.conversations().cend(),
                     [&](const Corvick::Conversation &candidate) { return candidate.id == *m_step->conversationID; });
    return conversation != m_store.conversations().cend() ? conversation->isGroup : m_loop && m_loop->isGroup;
}

bool ApprovalCardModel::dictating() const
{
    return m_step && m_voice.activeField() == dictationField();
}

void ApprovalCardModel::setKeyboardTarget(bool target)
{
    if (target == m_keyboardTarget)
        return;
    m_keyboardTarget = target;
    Q_EMIT changed();
}

void ApprovalCardModel::setError(std::optional<QString> error)
{
    if (error == m_error)
        return;
    m_error = std::move(error);
    Q_EMIT changed();
}

void ApprovalCardModel::reject()
{
    if (!m_step || !m_loop || !m_step->awaitsApproval())
        return;
    const QString stepID = m_step->id;
    m_actions.reject(m_loop->id, stepID);
    if (m_editor.stepID() == stepID)
        m_editor.discard();
}

void ApprovalCardModel::edit()
{
    if (m_step)
        m_editor.edit();
}

void ApprovalCardModel::doneEditing()
{
    if (!m_step)
        return;
    const QString stepID = m_step->id;
    QPointer<ApprovalCardModel> self(this);
    m_voice.finish(dictationField(), false, [self, stepID] {
        // The card may have moved on to another step, or gone, while dictation finished.
        if (!self || self->stepId() != stepID)
            return;
        try {
            self->m_actions.saveDraftEdit(stepID, self->m_editor.text(), self->m_editor.recipient());
            self->m_editor.setEditing(false);
        } catch (const std::exception &error) {
            self->setError(Gateway::describe(error));
        }
    });
}

void ApprovalCardModel::escape()
{
    m_editor.setEditing(false);
}

void ApprovalCardModel::openInMail()
{
    if (!openInMailEnabled())
        return;
    openMailTask(QPointer(this), QPointer(&m_actions), m_step->id, m_editor.text(), m_editor.recipient());
}

void ApprovalCardModel::checkAgain()
{
    if (!m_step)
        return;
    checkTask(QPointer(this), QPointer(&m_actions), m_step->id);
}

void ApprovalCardModel::markOutcome(bool sent)
{
    if (!m_step)
        return;
    try {
        m_actions.markReconciled(m_step->id, sent);
        setError(std::nullopt);
    } catch (const std::exception &error) {
        setError(Gateway::describe(error));
    }
    Q_EMIT changed();
}

double ApprovalCardModel::bodyBoxHeight(double messageHeight, double bodyHeight)
{
    return std::min(messageHeight, std::max(20.0, bodyHeight));
}

void ApprovalCardModel::finish(const QString &stepID, std::optional<QString> error)
{
    if (stepID != stepId())
        return;
    setError(std::move(error));
    Q_EMIT changed();
}

void ApprovalCardModel::itemAction(const QString &loopID, const QString &word)
{
    if (word == u"edit" && m_keyboardTarget && m_loop && m_step && loopID == m_loop->id)
        m_editor.edit();
}

QCoro::Task<void> ApprovalCardModel::openMailTask(QPointer<ApprovalCardModel> self, QPointer<JobActions> actions,
                                                  QString stepID, QString text, QString to)
{
    try {
        if (!actions)
            throw CorvickError(QStringLiteral("Review this draft again."));
        const std::optional<qsizetype> index = actions->store().approvalIndex(stepID);
        if (!index)
            throw CorvickError(QStringLiteral("Draft not found."));
        const Approval approval = StoreViews::approval(actions->store().steps().at(*index));
        QCoro::Task<void> opening = actions->openMailDraft(stepID, text, to, approval);
        co_await std::move(opening);
        if (self)
            self->finish(stepID, std::nullopt);
    } catch (const std::exception &error) {
        if (self)
            self->finish(stepID, Gateway::describe(error));
    }
}

QCoro::Task<void> ApprovalCardModel::checkTask(QPointer<ApprovalCardModel> self, QPointer<JobActions> actions,
                                               QString stepID)
{
    try {
        if (!actions)
            throw CorvickError(QStringLiteral("Review this draft again."));
        QCoro::Task<void> checking = actions->reconcile(stepID);
        co_await std::move(checking);
        if (self)
            self->finish(stepID, std::nullopt);
    } catch (const std::exception &error) {
        if (self)
            self->finish(stepID, Gateway::describe(error));
    }
}

} // namespace Corvick::Job

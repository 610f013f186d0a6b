// The job page's actions over the engine, its gateway and the application's senders.
#include "Corvick/App/EngineJobActions.hpp"

#include "Corvick/Engine/Engine.hpp"
#include "CorvickCore/Alerts/JobStoreActions.hpp"
#include "CorvickCore/Context/ContextQuestions.hpp"
#include "CorvickCore/Context/Corrections.hpp"
#include "CorvickCore/Evidence/Guidance.hpp"
#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/Gateway/ScheduledSends.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreAttach.hpp"

namespace Corvick {

EngineJobActions::EngineJobActions(Engine &engine, QObject *parent)
    : EngineRequests(engine, parent)
{
}

Store &EngineJobActions::store() const
{
    return m_engine.store();
}

bool EngineJobActions::canRun() const
{
    return m_engine.canRun();
}

bool EngineJobActions::hasUnknownOutcome(const QString &stepID) const
{
    return m_engine.hasUnknownOutcome(stepID);
}

std::optional<HeldSend> EngineJobActions::activeSchedule(const QString &stepID) const
{
    return ScheduledSends::activeSchedule(m_engine.store(), stepID);
}

std::optional<QDateTime> EngineJobActions::proposedScheduleTime(const Step &step, const QDateTime &now) const
{
    return ScheduledSends::proposedScheduleTime(m_engine.store(), step, now);
}

void EngineJobActions::scheduleSend(const QString &stepID, const Approval &approval, const QDateTime &at,
                                    const QDateTime &now)
{
    ScheduledSends::scheduleSend(m_engine.store(), stepID, approval, at, now);
    m_engine.armScheduledRelease();
}

void EngineJobActions::rescheduleSend(const QString &heldSendID, const QDateTime &at, const QDateTime &now)
{
    ScheduledSends::rescheduleSend(m_engine.store(), heldSendID, at, now);
    m_engine.armScheduledRelease();
}

void EngineJobActions::noteDraftEdit(const QString &stepID, const QString &newTo, const QString &newBody)
{
    ScheduledSends::noteDraftEdit(m_engine.store(), stepID, newTo, newBody);
}

void EngineJobActions::saveDraftEdit(const QString &stepID, const QString &body, const QString &recipient)
{
    ScheduledSends::saveDraftEdit(m_engine.store(), stepID, body, recipient);
}

QCoro::Task<void> EngineJobActions::send(QString loopID, QString stepID, Approval approval, QString body,
                                         std::optional<QString> editedTo)
{
    return m_engine.gateway().execute(SendAction::send, {.stepID = std::move(stepID),
                                                         .approval = std::move(approval),
                                                         .sender = m_engine.appSenders(),
                                                         .editedBody = std::move(body),
                                                         .editedTo = std::move(editedTo),
                                                         .expectedLoopID = std::move(loopID)});
}

bool EngineJobActions::opensMailDrafts() const
{
    return m_engine.appSenders()->opensMailDrafts();
}

QCoro::Task<void> EngineJobActions::copyAndOpen(QString stepID, QString text, Approval approval)
{
    return m_engine.copyAndOpen(std::move(stepID), std::move(text), std::move(approval));
}

QCoro::Task<void> EngineJobActions::openMailDraft(QString stepID, QString text, QString to, Approval approval)
{
    return m_engine.openMailDraft(std::move(stepID), std::move(text), std::move(to), std::move(approval));
}

QCoro::Task<void> EngineJobActions::reconcile(QString stepID)
{
    return m_engine.gateway().reconcile(std::move(stepID), m_engine.appSenders());
}

void EngineJobActions::markReconciled(const QString &stepID, bool sent)
{
    m_engine.gateway().markReconciled(stepID, sent, std::nullopt);
}

void EngineJobActions::confirmParty(const QString &loopID, const QString &partyID)
{
    StoreParties::confirmParty(m_engine.store(), loopID, partyID);
}

void EngineJobActions::confirmApprovedRecipient(const QString &stepID)
{
    JobStoreActions::confirmApprovedRecipient(m_engine.store(), stepID);
}

void EngineJobActions::answerContextQuestion(const QString &questionStepID, const QByteArray &value,
                                             const std::optional<MemoryScope> &scope)
{
    ContextQuestions::answer(m_engine.store(), questionStepID, value, scope);
}

void EngineJobActions::answerAttachment(const QString &stepID, const std::optional<QString> &loopID)
{
    StoreAttach::answerAttachment(m_engine.store(), stepID, loopID);
}

void EngineJobActions::approveRule(const QString &ruleID, const std::optional<MemoryScope> &scope)
{
    Corrections::approveRule(m_engine.store(), ruleID, scope);
}

void EngineJobActions::keepRuleForJob(const QString &ruleID)
{
    Corrections::keepForJob(m_engine.store(), ruleID);
}

void EngineJobActions::dismissRule(const QString &ruleID)
{
    Corrections::dismissRule(m_engine.store(), ruleID);
}

void EngineJobActions::removeParty(const QString &loopID, const QString &partyID)
{
    StoreParties::removeParty(m_engine.store(), loopID, partyID);
}

void EngineJobActions::setPartyRole(const QString &loopID, const QString &partyID, Relationship::Role role)
{
    StoreParties::setPartyRole(m_engine.store(), loopID, partyID, role);
}

void EngineJobActions::confirmPartiesIn(const QString &loopID, const QString &conversationID)
{
    StoreParties::confirmPartiesIn(m_engine.store(), loopID, conversationID);
}

std::optional<StoreParties::RecipientRefusal> EngineJobActions::nameRecipient(const QString &loopID,
                                                                              const QString &address)
{
    return StoreParties::nameRecipient(m_engine.store(), loopID, address);
}

void EngineJobActions::guide(const QString &loopID, const std::optional<QString> &stepID, GuideKind kind,
                             const QString &text, bool replan, const QTimeZone &zone)
{
    Store &store = m_engine.store();
    Corvick::guide(store, loopID, stepID, kind, text, replan, store.clock().now(), zone);
}

void EngineJobActions::answerQuestion(const QString &loopID, const QString &stepID, const QString &words,
                                      const QTimeZone &zone)
{
    Store &store = m_engine.store();
    if (const std::optional<qsizetype> at = store.approvalIndex(stepID))
        store.editStep(*at, [](Step &step) { StepLifecycle::answer(step); });
    if (words.isEmpty())
        store.save();
    else
        Corvick::guide(store, loopID, stepID, GuideKind::freeText, words, false, store.clock().now(), zone);
}

} // namespace Corvick

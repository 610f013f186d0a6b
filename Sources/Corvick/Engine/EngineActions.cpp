// The owner's actions on a job: notification buttons, the main window's keys and the approval
// card (seen and open, done, snooze, an agent, copy-and-open, a Mail draft, rejection).
#include "Corvick/Engine/Engine.hpp"

#include "Corvick/Engine/EngineLog.hpp"
#include "Corvick/Platform/UrlOpener.hpp"
#include "CorvickCore/Alerts/JobStoreActions.hpp"
#include "CorvickCore/Alerts/ScheduledRelease.hpp"
#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/Gateway/TextRoutes.hpp"
#include "CorvickCore/Platform/Notifier.hpp"
#include "CorvickCore/Routines/GatewayPolicy.hpp"
#include "CorvickCore/Store/Store.hpp"

namespace Corvick {

namespace {

// Stands in when the program was built without its local senders: every send fails plainly.
class NoSenders : public OutboundSender
{
public:
    QCoro::Task<SendAttempt> send(SendRequest, std::shared_ptr<GatewayToken>) override
    {
        // The co_return below is not reached, but it makes this function a coroutine, so the
        // failure is kept in the task and thrown where the caller awaits it.
        throw SendFailure(SendOutcome::failed, QStringLiteral("Sending is not available in this build."));
        co_return SendAttempt{};
    }
};

// The approval checks below hash this request, so the step's content and the action must both be
// filled in the same way on each side of a comparison.
SendRequest requestFor(const Step &step, const QString &action)
{
    SendRequest request;
    request.step = step;
    request.action = action;
    return request;
}

} // namespace

// The callbacks are set once, when the gateway is made. `notSent` reaches the store and the
// notifier through the engine, which owns the gateway.
Gateway &Engine::gateway()
{
    if (!m_gateway) {
        m_gateway = std::make_unique<Gateway>(m_store);
        Store *store = &m_store;
        m_gateway->policy = [store](const Step &step) { return gatewayPolicy(*store, step); };
        m_gateway->notSent = [this](const Step &step, const QString &error) {
            ScheduledRelease::postNotSent(m_store, step, error, m_notifier);
        };
    }
    return *m_gateway;
}

std::shared_ptr<OutboundSender> Engine::appSenders()
{
    if (!m_parts.senders)
        m_parts.senders = std::make_shared<NoSenders>();
    return m_parts.senders;
}

void Engine::keepTextsSendable(const QString &loopID)
{
    // The line names come from the phone-line client already cached; with none cached, the move
    // gets an empty map.
    if (appSenders()->sendsThroughMessages())
        return;
    (void)TextRoutes::moveOffMessages(m_store, loopID, m_quo ? m_quo->lineNames() : QMap<QString, QString>());
}

void Engine::handle(const QString &loopID, const QString &action)
{
    // An unknown job ends the call before anything is changed or saved. An action that matches
    // none of the branches below changes nothing but still reaches the save.
    const std::optional<qsizetype> index = m_store.index(loopID);
    if (!index)
        return;
    const QDateTime now = m_store.clock().now();
    if (action == u"OPEN") {
        // Marked seen before the link is looked at, so a job whose link can't be opened still
        // counts as seen.
        JobStoreActions::markSeen(m_store, *index);
        const QString link = m_store.loops().at(*index).openURL;
        if (link == u"app:calendar" || link == u"app:mail") {
            qCInfo(engineLog) << "no application here for" << link;
        } else if (const std::optional<QUrl> url = JobStoreActions::openableLink(link)) {
            if (!m_parts.opener)
                m_parts.opener = std::make_shared<DesktopUrlOpener>();
            (void)m_parts.opener->open(*url);
        } else if (!QUrl(link).scheme().isEmpty()) {
            // Only the scheme is logged, which keeps the rest of the link out of the log. A link
            // without a scheme, such as an empty one, passes without a word.
            qCWarning(engineLog) << "a job's link with the scheme" << QUrl(link).scheme() << "was not opened";
        }
    } else if (action == u"DONE") {
        resolve(loopID, QStringLiteral("Marked done"));
    } else if (action == u"SNOOZE") {
        JobStoreActions::snooze(m_store, m_notifier, *index, now);
    } else if (action == u"CLAUDE" || action == u"CODEX") {
        // The button's name in lower case is the runner's name: "CLAUDE" becomes "claude".
        runAgent(loopID, action.toLower());
    }
    (void)m_store.save();
}

void Engine::resolve(const QString &loopID, const QString &reason)
{
    JobStoreActions::resolve(m_store, m_notifier, loopID, reason, m_store.clock().now());
}

bool Engine::hasUnknownOutcome(const QString &stepID) const
{
    return JobStoreActions::hasUnknownOutcome(m_store, stepID);
}

// Works in three steps: the step is found and must belong to a channel answered in its own app,
// the owner's approval is matched against it as it stands now, and the gateway then carries it out
// as a draft with the owner's edited text.
QCoro::Task<void> Engine::copyAndOpen(QString stepID, QString text, Approval approval)
{
    const Step *found = nullptr;
    for (const Step &step : m_store.steps()) {
        if (step.id == stepID) {
            found = &step;
            break;
        }
    }
    if (!found || !traits(found->channel).answeredInItsApp)
        throw CorvickError(QStringLiteral("Review this draft again."));
    // A copy, because `found` points into the store's list and would dangle if that list changed.
    const Step step = *found;
    // The approval was given for sending, so it is compared with the hash of a "send" request. A
    // missing hash is refused like a different one. The edited text is not part of this
    // comparison; it travels separately as `editedBody`.
    if (!approval.payloadHash || *approval.payloadHash != requestFor(step, QStringLiteral("send")).hash())
        throw CorvickError(QStringLiteral("This draft changed. Review this again."));
    // The gateway is asked for a draft, so a copy of the approval gets the hash of the "draft"
    // request. This must come after the check above, or the new hash would approve a step the
    // owner had not seen.
    Approval draft = approval;
    draft.payloadHash = requestFor(step, QStringLiteral("draft")).hash();
    QCoro::Task<void> execute = gateway().execute(
        SendAction::draft, {.stepID = stepID, .approval = draft, .sender = appSenders(), .editedBody = text});
    co_await std::move(execute);
}

QCoro::Task<void> Engine::openMailDraft(QString stepID, QString text, QString to, Approval approval)
{
    // A step without an approval position ends the call quietly, where copyAndOpen throws for a
    // step it can't find.
    const std::optional<qsizetype> index = m_store.approvalIndex(stepID);
    if (!index)
        co_return;
    const Step step = m_store.steps().at(*index);
    // The owner's approval must still be of this draft as it stands, like copy-and-open's.
    if (!approval.payloadHash || *approval.payloadHash != requestFor(step, QStringLiteral("send")).hash())
        throw CorvickError(QStringLiteral("This draft changed. Review this again."));
    Approval draft = approval;
    draft.payloadHash = requestFor(step, QStringLiteral("draft")).hash();
    // The recipient the owner may have edited goes along as `editedTo`, beside the edited text;
    // neither is written into the stored step here.
    QCoro::Task<void> execute = gateway().execute(
        SendAction::draft,
        {.stepID = stepID, .approval = draft, .sender = appSenders(), .editedBody = text, .editedTo = to});
    co_await std::move(execute);
}

void Engine::reject(const QString &loopID, const QString &proposalID)
{
    JobStoreActions::reject(m_store, loopID, proposalID, m_store.clock().now());
}

} // namespace Corvick

// Seen, done, snoozed and rejected, and the links a job may open: the store's side of the owner's
// actions on a job.
#include "CorvickCore/Alerts/JobStoreActions.hpp"

#include "CorvickCore/Alerts/Renotify.hpp"

#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Routines/RoutineStore.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreParties.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Waits/WaitResolution.hpp"

#include <QRegularExpression>
#include <QSet>

namespace Corvick::JobStoreActions {

void markSeen(Store &store, qsizetype index)
{
    const QStringList ids = store.loops().at(index).conversationIDs;
    qint64 seen = 0;
    bool any = false;
    for (const Conversation &conversation : store.conversations()) {
        if (!ids.contains(conversation.id))
            continue;
        seen = any ? std::max(seen, conversation.activityVersion) : conversation.activityVersion;
        any = true;
    }
    store.editLoop(index, [&](Loop &edited) { edited.lastSeenActivityVersion = seen; });
}

void markTodaySeen(Store &store)
{
    store.todayLastSeen() = store.clock().now();
    store.save();
}

void resolve(Store &store, Notifier *notifier, const QString &loopID, const QString &reason, const QDateTime &now)
{
    const std::optional<qsizetype> index = store.index(loopID);
    if (!index || store.loops().at(*index).status == Loop::Status::done)
        return;
    store.editLoop(*index, [&](Loop &edited) { LoopLifecycle::transition(edited, LoopState::done, now); });
    endWaits(store, loopID);
    if (const std::optional<qsizetype> after = store.index(loopID)) {
        store.editLoop(*after, [&](Loop &edited) {
            edited.resolvedReason = reason;
            edited.updatedAt = now;
        });
    }
    // Done: nothing about it is left to answer, its run's question included.
    if (notifier)
        notifier->remove(Renotify::noticeIDs(loopID));
}

void snooze(Store &store, Notifier *notifier, qsizetype index, const QDateTime &now)
{
    // Stamped, as the chat's snooze is: a check that ran meanwhile tells the owner's decision from
    // messages that came after it by this time.
    store.editLoop(index, [&](Loop &edited) {
        edited.snoozedUntil = now.addSecs(3600);
        edited.updatedAt = now;
    });
    if (notifier)
        notifier->remove({store.loops().at(index).id});
}

bool hasUnknownOutcome(const Store &store, const QString &stepID)
{
    for (const SendAttempt &attempt : store.sendAttempts()) {
        if (attempt.stepID == stepID && attempt.outcome == SendAttempt::Outcome::unknown && !attempt.reconciledAt)
            return true;
    }
    return false;
}

void reject(Store &store, const QString &loopID, const QString &proposalID, const QDateTime &now)
{
    const std::optional<qsizetype> index = store.index(loopID);
    if (!index)
        return;
    if (proposalID == u"reply") {
        store.editLoop(*index, [&](Loop &edited) { edited.reply.clear(); });
    } else if (const std::optional<qsizetype> step = store.approvalIndex(proposalID)) {
        const Step before = store.steps().at(*step);
        // A context question is answered, never rejected: its open record would keep the job
        // waiting on it with nothing left on screen to answer.
        const bool openQuestion =
            before.kind == StepKind::question &&
            std::any_of(store.questions().cbegin(), store.questions().cend(), [&](const ContextQuestion &question) {
                return question.id == before.id && !question.answered;
            });
        if (before.loopID && *before.loopID == loopID && !openQuestion) {
            RoutineStore::recordRoutineRejection(store, before);
            if (const std::optional<qsizetype> again = store.approvalIndex(proposalID)) {
                store.editStep(*again, [&](Step &step) {
                    StepLifecycle::reject(step);
                    step.decidedAt = now;
                });
            }
        }
    }
    (void)store.save();
}

void confirmApprovedRecipient(Store &store, const QString &stepID)
{
    const std::optional<qsizetype> at = store.approvalIndex(stepID);
    if (!at || store.readOnly())
        return;
    const Step step = store.steps().at(*at);
    const std::optional<qsizetype> index = step.loopID ? store.index(*step.loopID) : std::nullopt;
    if (step.kind != StepKind::draft || !index || !step.conversationID || Text::isBlank(step.to))
        return;
    const Loop &loop = store.loops().at(*index);
    if (!loop.conversationIDs.contains(*step.conversationID))
        return;
    const auto conversation = std::find_if(store.conversations().cbegin(), store.conversations().cend(),
                                           [&](const Conversation &c) { return c.id == *step.conversationID; });
    if (conversation == store.conversations().cend() || !conversation->containsRecipient(step.to, store.endpoints()))
        return;
    for (const LoopParty &party : loop.activeParties())
        if (!party.confirmed && party.endpointID &&
            Endpoint::matchesRecipient(step.to, *party.endpointID, store.endpoints())) {
            // They were already in the job's own conversation, so what the job reads is unchanged
            // and its evaluation still holds. Dropping it would start a check that the send about
            // to follow overtakes, and the page would wait on "Checking latest…" until the next
            // round.
            const std::optional<QDateTime> evaluated = loop.evaluatedAt;
            StoreParties::confirmParty(store, loop.id, party.id);
            store.editLoop(*index, [&](Loop &edited) { edited.evaluatedAt = evaluated; });
            (void)store.save();
            return;
        }
}

std::optional<QUrl> openableLink(const QString &text)
{
    static const QSet<QString> schemes{
        QStringLiteral("https"),    QStringLiteral("mailto"),   QStringLiteral("corvick"), QStringLiteral("message"),
        QStringLiteral("imessage"), QStringLiteral("messages"), QStringLiteral("sms"),     QStringLiteral("slack")};
    // The scheme is read from the text itself: Mail's links ("message://%3C…%3E") are not valid
    // URLs to QUrl, yet they are what the Mail reader builds.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = scheme.match(text);
    if (!match.hasMatch() || !schemes.contains(match.captured(1).toLower()))
        return std::nullopt;
    return QUrl::fromEncoded(text.toUtf8(), QUrl::TolerantMode);
}

} // namespace Corvick::JobStoreActions

// The one road by which a drafted step leaves the system: it re-checks the step, claims the send in
// the database, audits every decision, hands the sender a one-shot token, records the outcome and
// reconciles sends whose outcome stayed unknown. Lives on the main thread.
#pragma once

#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Gateway/OutboundSender.hpp"
#include "CorvickCore/Gateway/SendOrder.hpp"
#include "CorvickCore/Routines/GatewayPolicy.hpp"
#include "PolicyKit/Duration.hpp"
#include "PolicyKit/ProposedAction.hpp"
#include "PolicyKit/Vocabulary.hpp"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace Corvick {

class Store;
struct Loop;

class Gateway : public QObject
{
    Q_OBJECT

public:
    using PolicyFunction = std::function<GatewayPolicy(const Step &)>;
    // Adds the wait for the party's reply after an accepted send, where one is needed.
    using WaitInserter = std::function<void(const QString &stepID, const QDateTime &at)>;

    // `policy` starts as the default, manual policy for every step; the engine replaces it with
    // the store's gateway policy of a step.
    explicit Gateway(Store &store, QObject *parent = nullptr);

    [[nodiscard]] Store &store() { return m_store; }
    /// @brief Where the gateway gets a step's policy context.
    PolicyFunction policy;
    /// @brief Called after every accepted send and every send reconciled as sent; starts as the
    /// store's wait insertion (zone: the system's).
    WaitInserter insertWait;
    /// @brief Told of every send that certainly did not go out (the sender refused it), with the
    /// step and the words the owner reads; never of an unknown outcome or an opened draft.
    std::function<void(const Step &step, const QString &error)> notSent;
    /// @brief Steps whose send is between its claim and its recorded outcome.
    [[nodiscard]] const QSet<QString> &inFlight() const { return m_inFlight; }

    // Sends the order's step or opens it as a draft, through the order's sender. Suspends once, at
    // the sender. Throws the first refusal (audited as "deny"), or, after the sender, the attempt's
    // error or "Send not confirmed. Check the conversation before trying again." for anything not
    // accepted.
    QCoro::Task<void> execute(SendAction action, SendOrder order);

    struct CheckResult
    {
        QStringList reasons;
        // The provenance the decision was made on.
        QList<PolicyKit::ProvenanceEntry> provenances;
        std::optional<PolicyKit::Duration> hold;
        bool batchable = false;
        // The checked request's payload hash.
        QString hash;
    };
    // The full pre-send check; throws the first problem found and changes no record.
    CheckResult check(const SendRequest &request, const std::optional<Approval> &approval, const QDateTime &now,
                      bool sending, const std::optional<QString> &pendingAttemptID, bool preview);

    struct Preview
    {
        std::optional<PolicyKit::Duration> autoHold;
        bool batchable = false;
        // The payload hash of the step's "send" request.
        QString payloadHash;
    };
    // The policy's verdict on sending the step without an approval; throws "Draft not found" or
    // the check's refusal.
    Preview preview(const QString &stepID);

    // Asks the sender again about the step's unresolved send and records a definite answer.
    QCoro::Task<void> reconcile(QString stepID, std::shared_ptr<OutboundSender> sender);
    // Records whether the step's unresolved send went out: the step, the attempt, the job and the
    // claim ("accepted" or "failed"), saved together, then audited "reconciled". Does nothing while
    // the step is being sent, or without a step or an unresolved attempt.
    void markReconciled(const QString &stepID, bool sent, const std::optional<QString> &providerID);
    // Counts the owner's approval of a routine's sent draft on the trust ladder; never fails.
    void recordUserApproval(const Step &step, bool edited);

    // The last attempt of the step whose outcome is unknown and that nobody reconciled yet.
    [[nodiscard]] static std::optional<qsizetype> unresolvedAttempt(const QList<SendAttempt> &attempts,
                                                                    const QString &stepID);
    // The text a failure of the send path shows: the core's sentence, the policy's code, or what().
    [[nodiscard]] static QString describe(const std::exception &error);
    // The raw claim key of a step's revision; throws CorvickError for a step without a job.
    [[nodiscard]] static QString claimKey(const Step &step);

private:
    // The stored step must still produce the request's payload (whose hash the check computed
    // once); throws "This draft changed. Review this again." otherwise. Returns the stored step's
    // position.
    qsizetype assertCurrent(const SendRequest &request, const QString &requestHash) const;
    struct Prepared;
    Prepared prepare(SendAction action, const SendOrder &order);
    void finish(const Prepared &prepared, SendAction action, std::optional<SendAttempt> receipt,
                std::exception_ptr failure);
    void auditDenial(const QString &stepID, const QString &action, const std::optional<QString> &mailReplyID,
                     const std::exception &error);
    [[nodiscard]] bool endpointHasMessagedUs(const Conversation &conversation, const QString &recipient);
    // The check's two last stages: the action the policy is asked about (refusing a new
    // recipient's foreign sender), and the policy's decision on it.
    PolicyKit::ProposedAction proposedAction(const SendRequest &request, const Step &step, const Loop *loop,
                                             const Conversation *conversation, const GatewayPolicy &context);
    CheckResult decide(const PolicyKit::ProposedAction &action, const SendRequest &request,
                       const std::optional<Approval> &approval, const std::optional<QDateTime> &heldSince,
                       const QString &hash, const QDateTime &now, bool preview) const;

    Store &m_store;
    QSet<QString> m_inFlight;
};

} // namespace Corvick

// What the send path leaves behind: send requests and attempts, the owner's approvals, held and
// scheduled sends, the evening batch's groups and results, and the health of each collection source.
#pragma once

#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "PolicyKit/Vocabulary.hpp"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <tuple>

namespace Corvick {

// What the gateway hands a sender for one send.
struct SendRequest
{
    Step step;
    QString action; // "send" or "draft"
    std::optional<QString> mailReplyID;
    std::optional<QList<PolicyKit::ProvenanceEntry>> sourceProvenance;

    // The hashed payload: the step's addressing and content and the request's action, nothing else.
    [[nodiscard]] QJsonObject envelope() const;
    // The payload hash of the envelope (PolicyKit::PayloadHash).
    [[nodiscard]] QString hash() const;
    // Whether the two envelopes are equal, so their hashes are, without hashing either.
    [[nodiscard]] bool samePayload(const SendRequest &other) const;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static SendRequest fromJson(const QJsonObject &object);

private:
    // The envelope's fields, in its order; the two change together.
    [[nodiscard]] auto payload() const
    {
        return std::tie(step.id, step.revision, step.channel, action, step.sender, step.to, step.destinations,
                        step.subject, step.body, step.loopID, step.conversationID, mailReplyID, step.newRecipient);
    }
};

inline bool SendRequest::samePayload(const SendRequest &other) const
{
    return payload() == other.payload();
}

enum class SendOutcome { accepted, failed, unknown };

// The error a send in flight is left with when the program stopped before it was settled; the
// gateway recognises a step left this way by this text.
[[nodiscard]] inline QString closedWhileSendingSentence()
{
    return QStringLiteral("Corvick closed while sending. Check the conversation before trying again.");
}

[[nodiscard]] QString toWord(SendOutcome outcome);
[[nodiscard]] std::optional<SendOutcome> sendOutcomeFromWord(QStringView word);

// The receipt of one outward send of one step revision.
struct SendAttempt
{
    using Outcome = SendOutcome;

    std::optional<SendRequest> request;
    std::optional<QDateTime> reconciledAt;
    std::optional<Outcome> reconciledOutcome;
    QString id;
    QString stepID;
    qint64 revision = 0;
    std::optional<QString> providerID;
    Outcome outcome = Outcome::accepted;
    QDateTime at;
    std::optional<QString> error;

    // A new attempt with a fresh identifier and the current time.
    [[nodiscard]] static SendAttempt make(QString stepID, qint64 revision, std::optional<QString> providerID,
                                          Outcome outcome = Outcome::accepted, std::optional<QString> error = {});

    // The message may have left and the owner has not said whether it did.
    [[nodiscard]] bool unsettled() const { return outcome == Outcome::unknown && !reconciledAt; }

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static SendAttempt fromJson(const QJsonObject &object);
};

// The steps an unsettled attempt sent: not ready to approve until the owner says whether they went
// out.
[[nodiscard]] QSet<QString> unsettledSteps(const QList<SendAttempt> &attempts);

// Thrown when a send did not end in acceptance; its text is the description, unchanged.
class SendFailure : public Error
{
public:
    SendFailure(SendOutcome outcome, const QString &description)
        : Error(description)
        , m_outcome(outcome)
    {
    }
    [[nodiscard]] SendOutcome outcome() const noexcept { return m_outcome; }
    [[nodiscard]] const QString &description() const noexcept { return message(); }

private:
    SendOutcome m_outcome;
};

// The owner's approval of one step revision, bound to what was shown.
struct Approval
{
    std::optional<QString> payloadHash;
    QString stepID;
    qint64 revision = 0;
    qint64 conversationVersion = 0;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Approval fromJson(const QJsonObject &object);

    friend bool operator==(const Approval &, const Approval &) = default;
};

// An undo hold or a scheduled send of one step.
struct HeldSend
{
    enum class State { holding, releasing, cancelled, sent, failed, needsYou };
    enum class Kind { undoHold, scheduled };

    QString id = newId();
    QString stepID;
    qint64 revision = 0;
    QString payloadHash;
    std::optional<QString> routineID;
    std::optional<QString> routineVersion;
    QDateTime heldSince;
    QDateTime releaseAt;
    State state = State::holding;
    std::optional<QString> error;
    std::optional<QDateTime> sentAt;
    // Stored under "kind"; absent means an undo hold and stays absent when written back.
    std::optional<Kind> storedKind;
    std::optional<Approval> approval;

    [[nodiscard]] Kind kind() const { return storedKind.value_or(Kind::undoHold); }
    void setKind(Kind kind) { storedKind = kind; }

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static HeldSend fromJson(const QJsonObject &object);

    friend bool operator==(const HeldSend &, const HeldSend &) = default;

private:
    static QString newId();
};

[[nodiscard]] QString toWord(HeldSend::State state);
[[nodiscard]] std::optional<HeldSend::State> heldStateFromWord(QStringView word);
[[nodiscard]] QString toWord(HeldSend::Kind kind);
[[nodiscard]] std::optional<HeldSend::Kind> heldKindFromWord(QStringView word);

// The health of one collection source.
struct SourceFreshness
{
    QString id;
    std::optional<QString> collectionNote;
    std::optional<QDateTime> lastSuccessAt;
    std::optional<QString> lastError;
    std::optional<QDateTime> lastErrorAt;

    // "Messages", "Calendar", … for the known sources; otherwise the id with its first character
    // upper-cased.
    [[nodiscard]] static QString displayName(const QString &id);
    // Whether two ids name one source: the same display name ("imessage" and "Messages").
    [[nodiscard]] static bool sameSource(const QString &a, const QString &b);

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static SourceFreshness fromJson(const QJsonObject &object);
    friend bool operator==(const SourceFreshness &, const SourceFreshness &) = default;
};

// The batchable drafts of one routine ("manual" for drafts no routine governs), in store order.
struct BatchGroup
{
    QString id;
    QList<Step> steps;
};

// One requested step of a batch: sent when `error` is absent.
struct BatchResult
{
    QString stepID;
    std::optional<QString> error;

    friend bool operator==(const BatchResult &, const BatchResult &) = default;
};

} // namespace Corvick

// A job: one piece of work that needs the owner, with its parties, guidance and dated commitment,
// and the fields carried over from the earlier flag record.
#pragma once

#include "CorvickCore/Domain/Context.hpp"
#include "CorvickCore/Domain/LoopTimes.hpp"
#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Domain/ThreadCtx.hpp"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace Corvick {

enum class LoopState { needsYou, working, needsInput, readyForYou, sent, waitingOnThem, promised, done };
enum class LoopOrigin { message, calendar, composer, legacy };
enum class Urgency { normal, high, priority };
enum class GuideKind { alreadyDone, wrongPerson, wait, different, freeText };

[[nodiscard]] QString toWord(LoopState state);
[[nodiscard]] std::optional<LoopState> loopStateFromWord(QStringView word);
// "Needs you", "Waiting on them", …
[[nodiscard]] QString label(LoopState state);
[[nodiscard]] QString toWord(LoopOrigin origin);
[[nodiscard]] std::optional<LoopOrigin> loopOriginFromWord(QStringView word);
[[nodiscard]] QString toWord(Urgency urgency);
[[nodiscard]] std::optional<Urgency> urgencyFromWord(QStringView word);
// Sort rank: "priority" 0, "high" 1, "normal" 2.
[[nodiscard]] int rank(Urgency urgency);
[[nodiscard]] QString toWord(GuideKind kind);
[[nodiscard]] std::optional<GuideKind> guideKindFromWord(QStringView word);

// One person tied to a job. Parties are only appended; a removed one stays in the list.
struct LoopParty
{
    enum class LinkedBy { sender, place, mentioned, agent, user };

    QString id = newId();
    std::optional<QString> personID;
    std::optional<QString> endpointID;
    QString name;
    std::optional<Relationship::Role> role;
    LinkedBy linkedBy = LinkedBy::sender;
    double confidence = 0;
    bool confirmed = false;
    bool removed = false;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static LoopParty fromJson(const QJsonObject &object);

    friend bool operator==(const LoopParty &, const LoopParty &) = default;

private:
    static QString newId();
};

[[nodiscard]] QString toWord(LoopParty::LinkedBy linkedBy);
[[nodiscard]] std::optional<LoopParty::LinkedBy> linkedByFromWord(QStringView word);

// One guidance note of the owner on a job.
struct LoopGuidance
{
    QString id = newId();
    QString text;
    GuideKind kind = GuideKind::freeText;
    std::optional<QString> stepID;
    QDateTime at;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static LoopGuidance fromJson(const QJsonObject &object);

private:
    static QString newId();
};

struct Loop
{
    enum class Status { open, done };

    // The job model.
    std::optional<bool> scheduledTask;
    std::optional<WhenKind> whenKind;
    std::optional<QString> whenEvidence;
    std::optional<bool> whenDateOnly;
    std::optional<QList<LoopParty>> parties;
    std::optional<QList<LoopGuidance>> guidance;
    std::optional<QString> pendingGuidanceID;
    std::optional<QString> subjectText;
    std::optional<QDateTime> evaluatedAt;
    std::optional<QMap<QString, qint64>> evaluatedVersions;
    std::optional<QStringList> declinedConversationIDs;
    std::optional<ActionReason> actionReason;
    LoopState state = LoopState::needsYou;
    LoopOrigin origin = LoopOrigin::message;
    std::optional<QString> personID;
    std::optional<QString> projectID;
    std::optional<QString> placeID;
    std::optional<QDateTime> dueAt;
    std::optional<QDateTime> nextCheckAt;
    QString doneCondition;
    QString action;
    QString handler = QStringLiteral("you");
    QStringList triggers;
    QStringList conversationIDs;
    qint64 lastSeenActivityVersion = 0;
    std::optional<QString> legacyFlagID;
    // The fields of the earlier flag record.
    QString id;
    Source source = Source::imessage;
    QString contact;
    QString handle;
    std::optional<QString> line;
    bool isGroup = false;
    QString openURL;
    QString title;
    QString why;
    QString reply;
    Urgency urgency = Urgency::normal;
    QDateTime lastInboundAt;
    QString lastMessage;
    QDateTime createdAt;
    QDateTime updatedAt;
    Status status = Status::open;
    std::optional<QDateTime> snoozedUntil;
    std::optional<QDateTime> lastNotifiedAt;
    std::optional<QString> resolvedReason;
    std::optional<QString> category;
    std::optional<QString> lineId;
    std::optional<QString> transcript;
    std::optional<QString> agentTask;
    std::optional<QString> agentState;
    std::optional<QString> agentRunner;
    std::optional<QString> agentOutput;
    std::optional<QDateTime> sentAt;
    std::optional<QString> sendStatus;
    std::optional<QList<Step>> proposals;
    std::optional<QDateTime> startsAt;
    std::optional<QDateTime> endsAt;
    std::optional<QDateTime> visibleFrom;

    [[nodiscard]] QList<LoopParty> allParties() const;
    [[nodiscard]] QList<LoopParty> activeParties() const;
    [[nodiscard]] QList<LoopParty> confirmedParties() const;
    // The time-dependent tests take the current instant so one reading of now serves a whole pass.
    [[nodiscard]] bool isVisible(const QDateTime &now) const;
    [[nodiscard]] bool isOpen(const QDateTime &now) const;
    [[nodiscard]] bool isSnoozed(const QDateTime &now) const;
    [[nodiscard]] bool isVisible() const;
    [[nodiscard]] bool isOpen() const;
    [[nodiscard]] bool isSnoozed() const;
    // A reply can go straight out: a one-to-one iMessage, or a Quo thread with a line identifier.
    [[nodiscard]] bool canSend() const;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Loop fromJson(const QJsonObject &object);
};

[[nodiscard]] QString toWord(Loop::Status status);
[[nodiscard]] std::optional<Loop::Status> loopStatusFromWord(QStringView word);

} // namespace Corvick

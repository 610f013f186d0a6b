// One planned action of a job: a draft to send, a result or question for the owner, or a wait.
#pragma once

#include "CorvickCore/Domain/Channel.hpp"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace Corvick {

enum class StepKind { draft, result, question, wait };

[[nodiscard]] QString toWord(StepKind kind);
[[nodiscard]] std::optional<StepKind> stepKindFromWord(QStringView word);

// The wait record of a wait step: whom the system waits on, what was asked, when to nudge.
struct StepWait
{
    QString partyID;
    QString name;
    QString asked;
    QDateTime askedAt;
    QDateTime nudgeAt;
    QString askStepID;
    QString channels;
    std::optional<QDateTime> resolvedAt;
    std::optional<QString> answerMessageID;
    std::optional<QString> answerQuote;
    std::optional<QString> nudgeStepID;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static StepWait fromJson(const QJsonObject &object);
};

struct Step
{
    std::optional<QDateTime> proposedSendAt;
    std::optional<StepWait> wait;
    std::optional<QString> title;
    std::optional<QString> evidenceMessageID;
    std::optional<QString> evidenceNote;
    std::optional<QMap<QString, qint64>> partyVersions;
    std::optional<QMap<QString, QDateTime>> partyActivityAt;
    std::optional<QString> routineID;
    std::optional<QString> routineTriggerKey;
    std::optional<QString> playbookRuleID;
    std::optional<bool> newRecipient;
    StepKind kind = StepKind::draft;
    qint64 revision = 1;
    QStringList dependsOn;
    QString sender;
    QStringList destinations;
    std::optional<QString> conversationID;
    qint64 conversationVersion = 0;
    QString id;
    Channel channel = Channel::none;
    QString to;
    QString subject;
    QString body;
    QString why;
    QString by;
    QString status; // "pending", "failed", "sending", "sent", … (free text)
    std::optional<QString> error;
    std::optional<QString> loopID;
    std::optional<QString> runID;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> decidedAt;

    // Not a wait, and "pending" or "failed".
    [[nodiscard]] bool awaitsApproval() const;
    // "sent" or "doneByYou", or a resolved wait: the step no longer holds back its dependents.
    [[nodiscard]] bool completesDependency() const;
    // Whether `to` is a well-formed recipient for the step's channel.
    [[nodiscard]] static bool validRecipient(const Step &step);

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Step fromJson(const QJsonObject &object);
};

} // namespace Corvick

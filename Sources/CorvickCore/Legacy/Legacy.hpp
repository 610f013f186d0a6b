// The records of the earlier flag-based design: a flag per conversation that needed the owner and
// a proposal per drafted message. They exist only between reading old data and converting it.
#pragma once

#include "CorvickCore/Domain/Channel.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/ThreadCtx.hpp"
#include "CorvickCore/Support/Clock.hpp"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace Corvick::Legacy {

struct Proposal
{
    QString id;
    QString kind; // "text" or "email"
    QString to;
    QString subject;
    QString body;
    QString why;
    QString by;
    QString status; // "pending" and "failed" wait for the owner; other words pass through
    std::optional<QString> error;
    std::optional<QString> flagID;
    std::optional<QString> runID;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> decidedAt;

    // The channel the earlier design knew: e-mail for kind "email", a text for any other kind (its
    // work-app channels did not exist yet).
    [[nodiscard]] Channel channel() const;
    // Exactly "pending" or "failed".
    [[nodiscard]] bool isWaiting() const;
    // The recipient test of the earlier design: the step's test on the proposal's channel.
    [[nodiscard]] static bool validRecipient(const Proposal &proposal);

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Proposal fromJson(const QJsonObject &object);
};

struct Flag
{
    enum class Status { open, done };

    QString id;
    Source source;
    QString contact;
    QString handle;
    std::optional<QString> line;
    bool isGroup = false;
    QString openURL;
    QString title;
    QString why;
    QString reply;
    Urgency urgency;
    QDateTime lastInboundAt;
    QString lastMessage;
    QDateTime createdAt;
    QDateTime updatedAt;
    Status status;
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
    std::optional<QList<Proposal>> proposals;
    std::optional<QDateTime> startsAt;
    std::optional<QDateTime> endsAt;
    std::optional<QDateTime> visibleFrom;

    // The time tests read the instant they are given, by default the present.
    [[nodiscard]] bool isVisible(const QDateTime &now = Clock::system().now()) const;
    [[nodiscard]] bool isOpen(const QDateTime &now = Clock::system().now()) const;
    [[nodiscard]] bool isSnoozed(const QDateTime &now = Clock::system().now()) const;
    [[nodiscard]] bool canSend() const;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Flag fromJson(const QJsonObject &object);
};

[[nodiscard]] QString toWord(Flag::Status status);
[[nodiscard]] std::optional<Flag::Status> flagStatusFromWord(QStringView word);

// A whole flags.json: an array of flags. Throws Json::JsonError on any fault.
[[nodiscard]] QList<Flag> decodeFlags(const QByteArray &bytes);

} // namespace Corvick::Legacy

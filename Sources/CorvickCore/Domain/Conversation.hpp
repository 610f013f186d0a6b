// One thread on one channel and the endpoints that take part in it.
#pragma once

#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Domain/Source.hpp"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Corvick {

// One thread on one channel with the endpoints that take part in it.
struct Conversation
{
    std::optional<QDateTime> lastOutboundAt;
    QString id;
    Source channel = Source::imessage;
    QString account;
    QStringList participantIDs;
    bool isGroup = false;
    qint64 activityVersion = 0;
    std::optional<QString> lastActivityFingerprint;
    std::optional<QDateTime> lastActivityAt;

    // True when any participant matches the recipient (`Endpoint::matchesRecipient`).
    [[nodiscard]] bool containsRecipient(const QString &recipient, const QList<Endpoint> &endpoints) const;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Conversation fromJson(const QJsonObject &object);

    // The ids the readers give their threads, so a conversation opened before its first message
    // is the one the next read finds: a phone line's thread with one number, and a Messages chat.
    [[nodiscard]] static QString phoneLineThreadID(const QString &lineID, const QString &phone);
    [[nodiscard]] static QString messagesThreadID(const QString &chatIdentifier);
};

} // namespace Corvick

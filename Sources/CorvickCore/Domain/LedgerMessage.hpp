// One message of the conversation ledger: an entry of a collected conversation, identified by a
// hash of what the source gave, so collecting the same entry again yields the same identifier.
#pragma once

#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Domain/ThreadCtx.hpp"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace Corvick {

struct LedgerMessage
{
    enum class Direction { inbound, outbound, call };

    QString id;
    QString conversationID;
    std::optional<QString> partyID;
    std::optional<Relationship::Role> role;
    QDateTime at;
    Direction direction = Direction::inbound;
    QString name;
    QString handle;
    QString text;
    Source source = Source::imessage;
    // The source's own name for the message (`Entry::key`): one message of a conversation per key,
    // the words of the latest read. Absent on messages filed before it was kept.
    std::optional<QString> sourceKey = std::nullopt;

    // The ledger message of one entry of a collected thread; never fails.
    [[nodiscard]] static LedgerMessage fromThread(const ThreadCtx &thread, const Entry &entry);
    // The identifier: lower-case hex SHA-256 of "thread id|seconds|direction|entry name|text", the
    // seconds in the shortest round-trip form with ".0" on whole numbers. Computed only from the
    // collected entry, never from a stored message (stored dates lose their fraction).
    [[nodiscard]] static QString identifier(const QString &threadID, const QDateTime &at, Direction direction,
                                            const std::optional<QString> &entryName, const QString &text);

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static LedgerMessage fromJson(const QJsonObject &object);
};

[[nodiscard]] QString toWord(LedgerMessage::Direction direction);
[[nodiscard]] std::optional<LedgerMessage::Direction> directionFromWord(QStringView word);

} // namespace Corvick

// Collected conversations as sources hand them over.
#pragma once

#include "CorvickCore/Domain/Source.hpp"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <optional>

namespace Corvick {

struct Entry
{
    enum class Who { them, me, call };

    QDateTime at;
    Who who = Who::them;
    std::optional<QString> name;
    QString text;
    // True when this entry shows the owner dealt with the conversation (an own message that went out).
    bool handles = false;
    // Who wrote it, when the thread's handle does not say: a member of a group whose thread is
    // named after another member. None keeps the thread's handle.
    std::optional<QString> handle = std::nullopt;
    // The source's own name for the item (a Messages row's guid, a phone-line call's id), when it
    // has one: a later read of the same item with other words replaces it rather than adding it.
    std::optional<QString> key = std::nullopt;
};

struct ThreadCtx
{
    QString id;
    Source source = Source::imessage;
    QString contact;
    std::optional<QString> subject;
    QString handle;
    std::optional<QString> line;
    std::optional<QString> lineId;
    bool isGroup = false;
    QString openURL;
    QList<Entry> entries;
    std::optional<QString> vip;
    bool isSnapshot = false;
    std::optional<QString> snapshotTranscript;
    QStringList participants;
    bool bulk = false;

    // One line per entry: "[stamp] speaker: text", joined by line feeds; the snapshot text when set.
    [[nodiscard]] QString transcript() const;
    // The same with the owner's first name and the zone given (for tests and callers that have them).
    [[nodiscard]] QString transcript(const QString &ownerFirst, const QTimeZone &zone) const;
    // The latest entry from the other side in list order (calls never count).
    [[nodiscard]] QString lastInboundText() const;
    [[nodiscard]] std::optional<QDateTime> lastInboundAt() const;
    // True when there is no inbound message, or an entry that `handles` is at or after it.
    [[nodiscard]] bool handled() const;
};

} // namespace Corvick

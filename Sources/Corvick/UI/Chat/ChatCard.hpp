// What one proposal card shows: its lines and which buttons it offers, worked out from the
// proposal and the store as they stand.
#pragma once

#include "CorvickCore/Domain/Chat.hpp"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QVariantMap>

#include <optional>

namespace Corvick {
class Store;
}

namespace Corvick::ChatUI {

struct ChatCard
{
    QString actionID;
    QString type;
    QString summary;
    std::optional<QString> jobLine;
    std::optional<QString> personLine;
    // Drafts and scheduled replies show the recipient and the reply text instead of field lines.
    bool replyLayout = false;
    QString recipientLine;
    QString body;
    QStringList fieldLines;
    std::optional<QString> timeLine;
    std::optional<QString> note;
    QString status;
    // Applied and still reversible (a kept job copy, or a routine that is still only proposed).
    bool canUndo = false;
    // "Dismissed", "Undone", "Dropped": the word shown for a final status.
    QString statusWord;

    [[nodiscard]] static ChatCard make(const ChatAction &action, const Store &store,
                                       const QMap<QString, QString> &personNames, const QTimeZone &zone);
    // The form the QML delegate reads; absent lines are empty texts.
    [[nodiscard]] QVariantMap toVariant() const;

    friend bool operator==(const ChatCard &, const ChatCard &) = default;
};

// Every word of a status with its first letter in upper case and the rest in lower case.
[[nodiscard]] QString statusWord(const QString &status);

} // namespace Corvick::ChatUI

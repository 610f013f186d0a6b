// The cursor text a Slack collection pass hands back and gets again on the next pass: how far
// each conversation's history was read, the threads it follows, the rotation positions and the
// message groups not yet handed on.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace Corvick {

// Message groups of one conversation: group key ("" or a thread timestamp) to raw Slack messages.
using SlackGroups = QMap<QString, QList<QJsonObject>>;

struct SlackCursor
{
    QMap<QString, double> channels;
    QMap<QString, QStringList> parents;
    std::optional<qint64> nextChannel;
    std::optional<qint64> nextDirect;
    std::optional<QMap<QString, QString>> peers;
    std::optional<QMap<QString, double>> parentActivity;
    std::optional<QMap<QString, double>> parentReads;
    std::optional<QMap<QString, QStringList>> pending;
    std::optional<QMap<QString, qint64>> olderIndex;
    std::optional<QMap<QString, QString>> historyPages;
    std::optional<QMap<QString, double>> historyFloors;
    std::optional<QMap<QString, double>> historyNewest;
    std::optional<QMap<QString, QString>> replyPages;
    std::optional<QMap<QString, double>> replyFloors;
    std::optional<QMap<QString, QString>> savedGroups;
    std::optional<QMap<QString, double>> savedOldest;

    // Reads the JSON text; "channels" and "parents" are required, other keys optional, unknown keys
    // ignored. Throws Json::JsonError for text that is not such an object.
    [[nodiscard]] static SlackCursor decode(const QByteArray &text);
    // Compact JSON with sorted keys; absent fields are left out.
    [[nodiscard]] QByteArray encode() const;

    friend bool operator==(const SlackCursor &, const SlackCursor &) = default;
};

// The saved text of a conversation's message groups (compact JSON, messages as received).
[[nodiscard]] QByteArray encodeGroups(const SlackGroups &groups);
// Merges the saved text into `groups`: a key only saved is added, a key in both becomes the current
// messages followed by the saved ones. A saved value of another shape (not an object of arrays of
// objects) is ignored. Throws Json::JsonError when the text is not JSON at all.
void mergeSavedGroups(SlackGroups &groups, const QByteArray &saved);

} // namespace Corvick

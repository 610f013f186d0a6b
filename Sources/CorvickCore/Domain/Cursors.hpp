// How far each source has been collected, kept from one polling cycle to the next.
#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace Corvick {

struct Cursors
{
    std::optional<QMap<QString, QString>> connectorCursors;
    std::optional<QMap<QString, QString>> connectorReconnect;
    bool initialized = false;
    qint64 imessageRowID = 0;
    std::optional<QString> quoMsgCursor;
    std::optional<QString> quoCallCursor;
    // The phone line's ids listed at each cursor's own second and read already (the service's
    // times are whole seconds). Absent in records written before they were kept.
    std::optional<QStringList> quoMsgSeen;
    std::optional<QStringList> quoCallSeen;
    // The phone line's calls still waiting for their voicemail or summary, as the phone-line
    // reader writes them (one object per call). Absent when none waits.
    std::optional<QJsonArray> quoWaitingCalls;
    QMap<QString, QDateTime> triaged;
    // Present and empty in a new record; absent only when read without the key.
    std::optional<QMap<QString, bool>> eventsJudged = QMap<QString, bool>();
    std::optional<QMap<QString, QDateTime>> activityVersions;
    std::optional<qint64> mailRowID;
    // Sources ("imessage", work-app connector ids) read successfully at least once. Their cursor
    // may stay empty for good (an empty database, a connector that keeps no cursor), so an empty
    // cursor alone does not mean a first read.
    std::optional<QStringList> readOnce;
    // Per thread, how many checks in a row it kept from completing (context failures, threads
    // triage left out); kept across processes so a one-check run reaches the set-aside as well.
    // Absent in records written before it was kept.
    std::optional<QMap<QString, qint64>> incompleteCycles;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Cursors fromJson(const QJsonObject &object);
};

} // namespace Corvick

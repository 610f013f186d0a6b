// One run of a command-line agent on a job, with the event log the runner streamed.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace Corvick {

struct RunEvent
{
    QDateTime at;
    QString kind; // "start", "tool", "text", "result", "error"
    QString text;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static RunEvent fromJson(const QJsonObject &object);
};

// Keys earlier versions wrote: "flagID" stood where "loopID" stands now.
namespace LegacyRunKeys {
inline constexpr char16_t flagID[] = u"flagID";
}

struct Run
{
    QString id;
    QString loopID;
    QString runner; // "claude" or "codex"
    QString task;
    QString state; // "running", "done", "failed"
    QString summary;
    std::optional<QString> error;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt;
    QList<RunEvent> events;

    // Never writes "flagID".
    [[nodiscard]] QJsonObject toJson() const;
    // Takes "flagID" when "loopID" is missing or null; "loopID" wins when both are present.
    [[nodiscard]] static Run fromJson(const QJsonObject &object);
};

} // namespace Corvick

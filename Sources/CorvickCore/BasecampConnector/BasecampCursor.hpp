// The cursor text a Basecamp collection pass hands back and gets again on the next pass: the
// series' cutoff and start, the known assignments, the finished units, the parked list pages and
// the parents the owner wrote in.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace Corvick {

struct BasecampCursor
{
    // A series in progress: its cutoff. After a series ended: when that series started.
    QDateTime checkedAt;
    // The ids of every item of the assignment list as last read through.
    QStringList assignments;
    // Present only while a series is in progress.
    std::optional<QStringList> completed;
    std::optional<QMap<QString, qint64>> pages;
    std::optional<QDateTime> started;
    std::optional<qint64> deferredChecks;
    std::optional<QStringList> participatedParents;
    // Written, as false, only until a pass has gone through the assignment items once: until then
    // `assignments` says nothing about which to-dos are old. Absent means a baseline exists.
    std::optional<bool> assignmentsBaseline;

    // Reads the JSON text: "checkedAt" (seconds since 2001-01-01 00:00:00 UTC) and "assignments"
    // are required, the other members optional (null reads as absent), unknown members ignored.
    // Throws Json::JsonError.
    [[nodiscard]] static BasecampCursor decode(const QByteArray &text);
    // Compact JSON with sorted keys; absent members are left out, sets written in sorted order.
    [[nodiscard]] QByteArray encode() const;

    friend bool operator==(const BasecampCursor &, const BasecampCursor &) = default;
};

} // namespace Corvick

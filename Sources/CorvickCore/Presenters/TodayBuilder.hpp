// Builds the Today digest from a snapshot of the store's records. Pure: it reads only its
// arguments, performs no input or output and never fails, so screens call it while drawing.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Presenters/TodayDigest.hpp"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QTimeZone>
#include <limits>
#include <optional>

namespace Corvick {

class Store;
struct AllLoopsQuery;

namespace TodayBuilder {

// The section sizes of the Today screen, the key handler, the chat context and the timing run.
constexpr qint64 screenLimit = 3;
// Where every entry is wanted.
constexpr qint64 everything = std::numeric_limits<qint64>::max();
// The Today screen's section size: the demo folder shows every entry.
[[nodiscard]] constexpr qint64 screenLimitFor(bool demoData)
{
    return demoData ? everything : screenLimit;
}

// Whether a digest carries its fingerprint. It hashes the text of every job and step, which on a
// long history costs more than the rest of the digest: only a caller that needs its exact form
// asks for it.
enum class Fingerprint { computed, skipped };

// The digest. `limit` is how many entries each section shows (none when 0 or less); done jobs and
// sent holds count as new after `lastSeenAt` (all of them when absent). A draft whose send has an
// unsettled attempt among `sendAttempts` is not ready to approve. Calendar days are `zone`'s.
// With `Fingerprint::skipped` the digest's fingerprint is empty. `stepPositions`, when the caller
// keeps one, is the position in `steps` of each step's identifier: with every identifier there once,
// the scheduled sends find their steps through it, where each step would look itself up.
[[nodiscard]] TodayDigest build(const QList<Loop> &loops, const QList<Step> &steps,
                                const QList<SourceFreshness> &freshness, const QList<HeldSend> &heldSends,
                                const QList<SendAttempt> &sendAttempts, const std::optional<QDateTime> &lastSeenAt,
                                const QDateTime &now, qint64 limit, const ProjectIndex &projects, const QTimeZone &zone,
                                Fingerprint fingerprint = Fingerprint::computed,
                                const QHash<QString, qsizetype> *stepPositions = nullptr);

// The release time of the job's earliest holding scheduled send.
[[nodiscard]] std::optional<QDateTime> scheduledAt(const Loop &job, const QList<Step> &steps,
                                                   const QList<HeldSend> &heldSends);
// The earliest of the job's due, start, next-check and watched nudge times, past ones included;
// the distant future when it has none.
[[nodiscard]] QDateTime deadline(const Loop &job, const QList<Step> &steps);

// The fingerprint's row of one job, as a JSON object keyed by the field names.
[[nodiscard]] QJsonObject briefingLoop(const Loop &job, const QDateTime &deadline);

// The all-jobs list: a Today section's full list (or every job), narrowed by the query.
[[nodiscard]] QList<Loop> allLoops(const QList<Loop> &loops, const QList<Step> &steps,
                                   const QList<SourceFreshness> &freshness, const QList<HeldSend> &heldSends,
                                   const QList<SendAttempt> &sendAttempts, const std::optional<QDateTime> &lastSeenAt,
                                   const AllLoopsQuery &filter, const QDateTime &now, const ProjectIndex &projects,
                                   const QTimeZone &zone);
// The same over the store's current records and its last look at Today.
[[nodiscard]] QList<Loop> allLoops(const Store &store, const AllLoopsQuery &filter, const QDateTime &now,
                                   const QTimeZone &zone);

} // namespace TodayBuilder

} // namespace Corvick

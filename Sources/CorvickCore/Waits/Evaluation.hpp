// Stamping a job as evaluated: the time, the party versions it was judged against, and the same
// versions on its open drafts, which later staleness tests compare with.
#pragma once

#include <QDateTime>
#include <QString>

namespace Corvick {

class Store;

// Ends the waits of a done job first; then sets the job's `evaluatedVersions` and `evaluatedAt`,
// and gives its "pending" and "failed" steps that are not waits the same versions and the party
// activity. Nothing for an unknown job. Changes memory only; never saves, never throws.
void finishEvaluation(Store &store, const QString &loopID, const QDateTime &at);

} // namespace Corvick

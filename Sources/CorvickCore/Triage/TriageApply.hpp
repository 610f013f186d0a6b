// Writing one triage result for one collected thread into the store: which job it belongs to, the
// job's refreshed fields, times, project and place, state, stale drafts, the suggested reply as a
// draft, the context frame and the job's waits.
#pragma once

#include "CorvickCore/Triage/Triage.hpp"

#include <QDateTime>
#include <QString>
#include <optional>

namespace Corvick {

class Store;

// Applies `result`, made for `thread`, and returns the identifier of the job it went to (a new
// job when no existing one fits). `frame` is the job's resolved context; a frame saved for the job
// the thread attaches to takes its place. Main thread only; changes memory only, never saves and
// never throws: the caller saves afterwards.
QString applyTriage(Store &store, const Triage::Result &result, const ThreadCtx &thread,
                    std::optional<ContextFrame> frame, const QDateTime &now);

} // namespace Corvick

// The synthetic preview dataset: one embedded scenario of a small property-management and
// handyman business turned into a complete demo data folder.
#pragma once

#include <QJsonObject>
#include <QTimeZone>

namespace Corvick {

class Store;

namespace PreviewDataset {

// The embedded scenario, parsed afresh on every call. Throws CorvickError when it does not parse.
[[nodiscard]] QJsonObject previewScenario();

// Replaces the store's projects, jobs, steps, runs, conversations, endpoints, source health,
// routines, trust and held sends with the preview dataset; writes config.json and projects.json,
// saves, and finally writes the demo marker. Calendar dates are worked out in `zone`. The store
// must be open and writable. Throws; the marker is written only after the final save succeeded.
void install(Store &store, const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace PreviewDataset
} // namespace Corvick

// The canned rows the preview form of the learned-features screens shows, whatever the owner's own
// data: learned observations, facts about one sample tenant, and routines.
#pragma once

#include "CorvickCore/Domain/FeatureItem.hpp"

#include <QList>

namespace Corvick::PreviewData {

// 11 rows in the groups "Projects", "People" and "Facts"; built once.
[[nodiscard]] const QList<FeatureItem> &observations();
// 4 rows about one sample tenant; built once.
[[nodiscard]] const QList<FeatureItem> &facts();
// 8 rows: three proposed routines and five active ones with their trust level; built once.
[[nodiscard]] const QList<FeatureItem> &routines();

} // namespace Corvick::PreviewData

// The hard floors a message's own words raise: money, legal matters and lease or tenant notices.
#pragma once

#include "PolicyKit/Vocabulary.hpp"

#include <QString>

#include <set>

namespace Corvick::TextFloors {

// The floors found in the subject and body (lower-cased, whole words; any "$" is money).
[[nodiscard]] std::set<PolicyKit::HardFloor> found(const QString &subject, const QString &body);

} // namespace Corvick::TextFloors

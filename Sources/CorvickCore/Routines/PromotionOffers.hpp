// Promotion offers as the store keeps them: the trust key's JSON text, a colon and the routine
// version the offer was earned under, so any content change of the routine withdraws the offer.
#pragma once

#include "PolicyKit/TrustLadder.hpp"

#include <QString>

#include <optional>

namespace Corvick {

class Store;

namespace PromotionOffers {

[[nodiscard]] QString identifier(const PolicyKit::TrustKey &key, const QString &routineVersion);
// The trust key of an offer; none for a text that does not decode.
[[nodiscard]] std::optional<PolicyKit::TrustKey> key(const QString &identifier);

// Drops every offer of the routine's keys; identifiers that do not decode stay. Saves nothing.
void clearRoutineOffers(Store &store, const QString &routineID);

} // namespace PromotionOffers
} // namespace Corvick

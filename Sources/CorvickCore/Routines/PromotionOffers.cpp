#include "CorvickCore/Routines/PromotionOffers.hpp"

#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick::PromotionOffers {

QString identifier(const PolicyKit::TrustKey &key, const QString &routineVersion)
{
    return QString::fromUtf8(Json::store(key.toJson())) + QLatin1Char(':') + routineVersion;
}

std::optional<PolicyKit::TrustKey> key(const QString &identifier)
{
    // The key's JSON ends where a prefix first reads as a whole key object; a "}:" inside one of
    // its texts leaves an unterminated string before it, which does not read.
    for (qsizetype at = identifier.indexOf(QStringLiteral("}:")); at >= 0;
         at = identifier.indexOf(QStringLiteral("}:"), at + 1)) {
        try {
            return PolicyKit::TrustKey::fromJson(Json::parseObject(identifier.left(at + 1).toUtf8()));
        } catch (const std::exception &) {
        }
    }
    return std::nullopt;
}

void clearRoutineOffers(Store &store, const QString &routineID)
{
    store.promotionOffers().removeIf([&](const QString &offer) {
        const auto decoded = key(offer);
        return decoded && decoded->routineID() == routineID;
    });
}

} // namespace Corvick::PromotionOffers

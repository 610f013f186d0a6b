// JSON form of the connector states.
#include "CorvickCore/Domain/ConnectorState.hpp"

#include "CorvickCore/Support/Coding.hpp"

namespace Corvick {

using namespace Json;

QJsonObject ConnectorState::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("enabled"), enabled},
                       {QStringLiteral("variables"), Coding::stringMap(variables)}};
    putOptional(object, QStringLiteral("dryRunHash"), dryRunHash);
    putOptional(object, QStringLiteral("approvedHash"), approvedHash);
    return object;
}

ConnectorState ConnectorState::fromJson(const QJsonObject &object)
{
    return {requireString(object, u"id"), optionalString(object, u"dryRunHash"),
            optionalString(object, u"approvedHash"), requireBool(object, u"enabled"),
            Coding::readStringMap(requireObject(object, u"variables"), u"variables")};
}

} // namespace Corvick

// The scope enumeration with its payload-carrying JSON form.
#include "CorvickCore/Domain/MemoryScope.hpp"

#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick {

bool MemoryScope::covers(const std::optional<QString> &projectID, const std::optional<QString> &placeID) const
{
    switch (scopeCase) {
    case Case::everywhere:
        return true;
    case Case::project:
        return projectID && *projectID == identifier;
    case Case::place:
        return placeID && *placeID == identifier;
    }
    return false;
}

QJsonObject MemoryScope::toJson() const
{
    switch (scopeCase) {
    case Case::place:
        return {{QStringLiteral("place"), QJsonObject{{QStringLiteral("_0"), identifier}}}};
    case Case::project:
        return {{QStringLiteral("project"), QJsonObject{{QStringLiteral("_0"), identifier}}}};
    case Case::everywhere:
        break;
    }
    return {{QStringLiteral("everywhere"), QJsonObject()}};
}

MemoryScope MemoryScope::fromJson(const QJsonObject &object)
{
    if (object.size() != 1)
        throw Json::JsonError(QStringLiteral("Invalid number of keys found, expected one."));
    const QString key = object.constBegin().key();
    const QJsonObject payload = Json::asObject(object.constBegin().value(), key);
    if (key == QLatin1String("everywhere"))
        return everywhere();
    if (key == QLatin1String("place"))
        return place(Json::requireString(payload, u"_0"));
    if (key == QLatin1String("project"))
        return project(Json::requireString(payload, u"_0"));
    throw Json::JsonError(QStringLiteral("Unknown scope \"%1\".").arg(key));
}

} // namespace Corvick

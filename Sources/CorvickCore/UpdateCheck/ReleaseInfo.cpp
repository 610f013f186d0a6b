// The feed record's JSON form.
#include "CorvickCore/UpdateCheck/ReleaseInfo.hpp"

#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick {

// Writes a release record as JSON and reads it back, with decode parsing the feed's bytes before
// fromJson picks out the keys.
QJsonObject ReleaseInfo::toJson() const
{
    QJsonObject object{{QStringLiteral("version"), version}, {QStringLiteral("url"), url}};
    Json::putOptional(object, QStringLiteral("build"), build);
    Json::putOptional(object, QStringLiteral("minimumSystemVersion"), minimumSystemVersion);
    Json::putOptional(object, QStringLiteral("publishedAt"), publishedAt);
    return object;
}

ReleaseInfo ReleaseInfo::fromJson(const QJsonObject &object)
{
    // The order follows the member declarations, not the order used in toJson. A QString also
    // converts to an optional one, so exchanging url and build here would not be caught by the
    // compiler.
    return {Json::requireString(object, u"version"), Json::optionalString(object, u"build"),
            Json::requireString(object, u"url"), Json::optionalString(object, u"minimumSystemVersion"),
            Json::optionalString(object, u"publishedAt")};
}

ReleaseInfo ReleaseInfo::decode(const QByteArray &bytes)
{
    return fromJson(Json::parseObject(bytes));
}

} // namespace Corvick

#include "CorvickCore/BasecampAuth/BasecampToken.hpp"

#include "CorvickCore/BasecampAuth/ReferenceDate.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QJsonObject>

namespace Corvick {

QByteArray BasecampToken::encode() const
{
    QJsonObject object;
    object.insert(QStringLiteral("accessToken"), accessToken);
    object.insert(QStringLiteral("refreshToken"), refreshToken);
    object.insert(QStringLiteral("expiresAt"), ReferenceDate::seconds(expiresAt));
    return Json::compact(object);
}

BasecampToken BasecampToken::decode(const QByteArray &text)
{
    const QJsonObject object = Json::parseObject(text);
    BasecampToken token;
    token.accessToken = Json::requireString(object, u"accessToken");
    token.refreshToken = Json::requireString(object, u"refreshToken");
    const auto expiresAt = ReferenceDate::date(Json::requireDouble(object, u"expiresAt"));
    if (!expiresAt)
        throw Json::JsonError(QStringLiteral("\"expiresAt\" is out of range."));
    token.expiresAt = *expiresAt;
    return token;
}

} // namespace Corvick

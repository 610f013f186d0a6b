#include "Corvick/UI/Kit/CorvickDragRef.hpp"

#include "Foundation/Json.hpp"

namespace Corvick::Kit {

QByteArray CorvickDragRef::encode() const
{
    namespace Json = Foundation::Json;
    return QByteArrayLiteral("{\"kind\":") + Json::compact(QJsonValue(kind)) + QByteArrayLiteral(",\"id\":") +
           Json::compact(QJsonValue(id)) + '}';
}

std::optional<CorvickDragRef> CorvickDragRef::decode(const QByteArray &payload)
{
    namespace Json = Foundation::Json;
    if (payload.size() > maxPayloadBytes) {
        return std::nullopt;
    }
    try {
        const QJsonObject object = Json::parseObject(payload);
        return CorvickDragRef{Json::requireString(object, u"kind"), Json::requireString(object, u"id")};
    } catch (const Json::JsonError &) {
        return std::nullopt;
    }
}

} // namespace Corvick::Kit

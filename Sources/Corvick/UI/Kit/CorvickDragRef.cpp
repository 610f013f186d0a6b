#include "Corvick/UI/Kit/CorvickDragRef.hpp"

#include "Foundation/Json.hpp"

#include <algorithm>

namespace Corvick::Kit {

namespace {
bool isIdentifierText(const QString &text)
{
    if (!text.isValidUtf16()) {
        return false;
    }
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20; });
}
} // namespace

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
        CorvickDragRef reference{Json::requireString(object, u"kind"), Json::requireString(object, u"id")};
        // JSON escapes can spell a lone surrogate, which is no text, and Qt's reader lets raw
        // control characters through, which JSON forbids; neither names a job or a person, and
        // neither would survive re-encoding within the size limit.
        if (!isIdentifierText(reference.kind) || !isIdentifierText(reference.id)) {
            return std::nullopt;
        }
        return reference;
    } catch (const Json::JsonError &) {
        return std::nullopt;
    }
}

} // namespace Corvick::Kit

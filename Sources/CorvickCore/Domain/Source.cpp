#include "CorvickCore/Domain/Source.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <array>

namespace Corvick {

namespace {
constexpr std::array<const char16_t *, 6> sourceWords{u"imessage", u"quo", u"calendar", u"mail", u"slack", u"basecamp"};
} // namespace

QString toWord(Source source)
{
    return Words::word(sourceWords, source);
}
std::optional<Source> sourceFromWord(QStringView word)
{
    return Words::find<Source>(sourceWords, word);
}
Source requireSource(const QJsonObject &object, QStringView key)
{
    return Json::requireEnum<Source>(object, key, sourceFromWord);
}

} // namespace Corvick

// The answer record's words and JSON form.
#include "CorvickCore/Waits/WaitAnswer.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <array>

namespace Corvick {

namespace {
constexpr std::array<const char16_t *, 4> kindWords{u"yes", u"no", u"question", u"unclear"};
} // namespace

QString toWord(WaitAnswer::Kind kind)
{
    return Words::word(kindWords, kind);
}

std::optional<WaitAnswer::Kind> waitAnswerKindFromWord(QStringView word)
{
    return Words::find<WaitAnswer::Kind>(kindWords, word);
}

QJsonObject WaitAnswer::toJson() const
{
    QJsonObject object{{QStringLiteral("kind"), toWord(kind)}};
    Json::putOptional(object, QStringLiteral("dependent_body"), dependent_body);
    Json::putOptional(object, QStringLiteral("dependent_title"), dependent_title);
    Json::putOptional(object, QStringLiteral("reply_body"), reply_body);
    return object;
}

WaitAnswer WaitAnswer::fromJson(const QJsonObject &object)
{
    return {Json::requireEnum<Kind>(object, u"kind", waitAnswerKindFromWord),
            Json::optionalString(object, u"dependent_body"), Json::optionalString(object, u"dependent_title"),
            Json::optionalString(object, u"reply_body")};
}

} // namespace Corvick

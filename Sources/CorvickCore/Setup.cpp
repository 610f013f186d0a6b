// JSON forms of the setup state and the connector states.
#include "CorvickCore/Setup.hpp"

#include "CorvickCore/Coding.hpp"
#include "CorvickCore/Words.hpp"

namespace Corvick {

using namespace Json;

namespace {
constexpr std::array<const char16_t *, 7> stepWords{u"welcome", u"access",        u"accounts", u"notes",
                                                    u"agents",  u"notifications", u"ready"};
}

QString toWord(SetupStep step)
{
    return Words::word(stepWords, step);
}
std::optional<SetupStep> setupStepFromWord(QStringView word)
{
    return Words::find<SetupStep>(stepWords, word);
}

QJsonObject SetupState::toJson() const
{
    QJsonObject object;
    Fmt::putDate(object, QStringLiteral("completedAt"), completedAt);
    if (step)
        object.insert(QStringLiteral("step"), toWord(*step));
    return object;
}

SetupState SetupState::fromJson(const QJsonObject &object)
{
    return {Fmt::optionalDate(object, u"completedAt"), optionalEnum<SetupStep>(object, u"step", setupStepFromWord)};
}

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

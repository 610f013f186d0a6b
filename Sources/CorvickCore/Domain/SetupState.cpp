// The setup record's words and JSON form.
#include "CorvickCore/Domain/SetupState.hpp"

#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick {

namespace {
// The words follow the order of SetupStep, from welcome at 0 to ready at 6. A step put into only
// one of the two lists would pair later values with the wrong words.
constexpr std::array<const char16_t *, 7> kSteps{u"welcome", u"access",        u"accounts", u"notes",
                                                 u"agents",  u"notifications", u"ready"};
}

QString toWord(SetupStep step)
{
    return Words::word(kSteps, step);
}

std::optional<SetupStep> setupStepFromWord(QStringView word)
{
    return Words::find<SetupStep>(kSteps, word);
}

QJsonObject SetupState::toJson() const
{
    QJsonObject object;
    Fmt::putDate(object, QStringLiteral("completedAt"), completedAt);
    if (step)
        object.insert(QStringLiteral("step"), toWord(*step));
    return object;
}

// Neither key is required, so an empty object reads as a state with no completion date and no
// step.
SetupState SetupState::fromJson(const QJsonObject &object)
{
    return {Fmt::optionalDate(object, u"completedAt"),
            Json::optionalEnum<SetupStep>(object, u"step", setupStepFromWord)};
}

} // namespace Corvick

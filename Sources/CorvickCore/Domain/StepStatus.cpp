// The step status words.
#include "CorvickCore/Domain/StepStatus.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <array>

namespace Corvick {

namespace {
// In case order, `other` left out.
constexpr std::array<const char16_t *, 15> stepStatusWords{
    u"pending",   u"failed", u"sending", u"sent",     u"opened",   u"unknown",   u"rejected",  u"answered",
    u"doneByYou", u"stale",  u"later",   u"watching", u"resolved", u"cancelled", u"superseded"};
static_assert(stepStatusWords.size() == std::size_t(StepStatus::other));
} // namespace

QString toWord(StepStatus status)
{
    return status == StepStatus::other ? QString() : Words::word(stepStatusWords, status);
}

StepStatus stepStatusFromWord(QStringView word)
{
    return Words::find<StepStatus>(stepStatusWords, word).value_or(StepStatus::other);
}

bool isStatus(QStringView word, StepStatus status)
{
    // QStringView compares lengths before texts.
    return status != StepStatus::other && word == QStringView(stepStatusWords[std::size_t(status)]);
}

} // namespace Corvick

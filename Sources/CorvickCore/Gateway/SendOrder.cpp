// The send actions' words.
#include "CorvickCore/Gateway/SendOrder.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <array>

namespace Corvick {

namespace {
constexpr std::array<const char16_t *, 2> sendActionWords{u"send", u"draft"};
} // namespace

QString toWord(SendAction action)
{
    return Words::word(sendActionWords, action);
}

} // namespace Corvick

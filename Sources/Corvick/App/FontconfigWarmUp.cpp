#include "Corvick/App/FontconfigWarmUp.hpp"

#include <fontconfig/fontconfig.h>

namespace Corvick {

std::jthread warmUpFontconfig()
{
    return std::jthread([] { FcInit(); });
}

} // namespace Corvick

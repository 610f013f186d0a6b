#include "Corvick/App/FontconfigWarmUp.hpp"

#include <fontconfig/fontconfig.h>

namespace Corvick {

FontconfigWarmUp::FontconfigWarmUp()
    : m_thread([] { FcInit(); })
{
}

FontconfigWarmUp::~FontconfigWarmUp()
{
    m_thread.join();
}

} // namespace Corvick

#include "Corvick/App/SymbolWarmUp.hpp"

#include "Corvick/UI/Kit/SymbolIcon.hpp"

namespace Corvick {

std::jthread warmUpSymbols()
{
    return std::jthread([] { Kit::SymbolIcon::preloadAll(); });
}

} // namespace Corvick

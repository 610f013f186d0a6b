// The back stack's push and pop.
#include "Corvick/UI/Shell/RouteHistory.hpp"

namespace Corvick {

void RouteHistory::push(const NavEntry &entry)
{
    if (!m_stack.isEmpty() && m_stack.last() == entry)
        return;
    m_stack.append(entry);
    if (m_stack.size() > capacity)
        m_stack.removeFirst();
}

std::optional<NavEntry> RouteHistory::pop()
{
    if (m_stack.isEmpty())
        return std::nullopt;
    return m_stack.takeLast();
}

} // namespace Corvick

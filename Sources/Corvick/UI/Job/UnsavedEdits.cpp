// The keeper of draft edits left unsaved on a page.
#include "Corvick/UI/Job/UnsavedEdits.hpp"

namespace Corvick::Job {

UnsavedEdits &UnsavedEdits::shared()
{
    static UnsavedEdits edits;
    return edits;
}

std::optional<UnsavedEdits::Edit> UnsavedEdits::take(const QString &stepID)
{
    const auto found = m_edits.constFind(stepID);
    if (found == m_edits.cend())
        return std::nullopt;
    Edit edit = *found;
    m_edits.erase(found);
    return edit;
}

} // namespace Corvick::Job

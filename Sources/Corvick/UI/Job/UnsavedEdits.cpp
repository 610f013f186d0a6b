// The keeper of draft edits not yet saved.
#include "Corvick/UI/Job/UnsavedEdits.hpp"

namespace Corvick::Job {

UnsavedEdits &UnsavedEdits::shared()
{
    static UnsavedEdits edits;
    return edits;
}

quint64 UnsavedEdits::keep(const QString &stepID, Edit edit)
{
    m_entries.insert(stepID, {std::move(edit), ++m_revision});
    return m_revision;
}

quint64 UnsavedEdits::drop(const QString &stepID)
{
    // The step keeps its revision without an edit, so a view still holding the dropped edit sees
    // that it is older than the drop.
    m_entries.insert(stepID, {std::nullopt, ++m_revision});
    return m_revision;
}

} // namespace Corvick::Job

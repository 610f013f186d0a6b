// Draft edits the owner has not saved, kept by step for the program's life. Every view of a step
// (Today's pane, the job page) writes its edit here as the owner types, so whichever view shows the
// step next gives back the latest edit instead of an older one or none.
#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace Corvick::Job {

class UnsavedEdits
{
public:
    struct Edit
    {
        QString text;
        QString recipient;
    };
    // A step's edit as last written, none once saved or undone. Revisions grow with every write to
    // any step, so two views can tell whose state is newer; 0 is a step never written.
    struct Entry
    {
        std::optional<Edit> edit;
        quint64 revision = 0;
    };

    // The program's one keeper, shared by every job page and Today's pane.
    [[nodiscard]] static UnsavedEdits &shared();

    // Both return the revision written.
    quint64 keep(const QString &stepID, Edit edit);
    quint64 drop(const QString &stepID);
    [[nodiscard]] Entry find(const QString &stepID) const { return m_entries.value(stepID); }

private:
    QHash<QString, Entry> m_entries;
    quint64 m_revision = 0;
};

} // namespace Corvick::Job

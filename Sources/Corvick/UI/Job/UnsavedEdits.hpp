// Draft edits the owner left a job page without saving, kept by step for the program's life so
// the page that shows the step again gives them back instead of dropping them without a word.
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

    // The program's one keeper, shared by every job page and Today's pane.
    [[nodiscard]] static UnsavedEdits &shared();

    void keep(const QString &stepID, Edit edit) { m_edits.insert(stepID, std::move(edit)); }
    // The edit kept for the step, handed out once.
    [[nodiscard]] std::optional<Edit> take(const QString &stepID);

private:
    QHash<QString, Edit> m_edits;
};

} // namespace Corvick::Job

// The job page's one editable copy of the draft under approval, shared by the page, the approval
// card and the approve button. Only the page loads it.
#pragma once

#include "Corvick/UI/Job/UnsavedEdits.hpp"
#include "CorvickCore/Domain/Step.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Corvick::Job {

class DraftEditor : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the job page")
    /// @brief The body as the owner sees and edits it.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    /// @brief The recipient as the owner sees and edits it (edited for e-mail drafts only).
    Q_PROPERTY(QString recipient READ recipient WRITE setRecipient NOTIFY recipientChanged)
    /// @brief True while the approval card is in edit mode.
    Q_PROPERTY(bool editing READ editing WRITE setEditing NOTIFY editingChanged)
    /// @brief True while the edit shown is one the owner left unsaved on an earlier visit.
    Q_PROPERTY(bool restored READ restored NOTIFY restoredChanged)

public:
    explicit DraftEditor(QObject *parent = nullptr);

    [[nodiscard]] const QString &text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] const QString &recipient() const { return m_recipient; }
    void setRecipient(const QString &recipient);
    [[nodiscard]] bool editing() const { return m_editing; }
    void setEditing(bool editing);
    // The owner asks to edit (the edit key, Edit): edit mode opens, and an edit already open (one
    // that came back unsaved) asks for the keyboard again, so the words typed next go into it.
    void edit();
    [[nodiscard]] const std::optional<QString> &stepID() const { return m_stepID; }
    [[nodiscard]] bool restored() const { return m_restored; }

    // Where unsaved edits are written as they change, and come back from when a step is loaded;
    // none keeps nothing.
    void setKeeper(UnsavedEdits *keeper) { m_keeper = keeper; }

    // Fills the editor from the step, unless it already holds this step and is being edited or
    // shows the step's body: an edit in progress survives a change to the same step. A step with
    // an edit kept opens in edit mode with that edit; one whose kept state is newer than the
    // editor's (another view of the step edited, saved or undid it) takes that state.
    void load(const Step &step);
    // The step's edit ends everywhere: the draft was rejected.
    void discard();

Q_SIGNALS:
    void textChanged();
    void recipientChanged();
    void editingChanged();
    void restoredChanged();
    // The field should take the keyboard, its cursor at the end: `edit` on an edit already open.
    void keyboardWanted();

private:
    QString m_text;
    QString m_recipient;
    bool m_editing = false;
    std::optional<QString> m_stepID;
    // The stored step's body and recipient as last loaded: what an unsaved edit differs from.
    QString m_storedText;
    QString m_storedRecipient;
    bool m_restored = false;
    UnsavedEdits *m_keeper = nullptr;
    // The keeper's revision of the step that the editor's contents reflect.
    quint64 m_revision = 0;

    void setRestored(bool restored);
    void show(const QString &text, const QString &recipient);
    // Writes the owner's change to the keeper: the edit, or none once it matches the stored step.
    void remember();
    void adopt(const UnsavedEdits::Entry &kept);
};

} // namespace Corvick::Job

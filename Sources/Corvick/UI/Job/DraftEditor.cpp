// The page's draft editor.
#include "Corvick/UI/Job/DraftEditor.hpp"

namespace Corvick::Job {

DraftEditor::DraftEditor(QObject *parent)
    : QObject(parent)
{
}

void DraftEditor::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

void DraftEditor::setRecipient(const QString &recipient)
{
    if (recipient == m_recipient)
        return;
    m_recipient = recipient;
    Q_EMIT recipientChanged();
}

void DraftEditor::setEditing(bool editing)
{
    if (editing == m_editing)
        return;
    m_editing = editing;
    if (!editing)
        setRestored(false);
    Q_EMIT editingChanged();
}

void DraftEditor::edit()
{
    // Opening edit mode moves the keyboard by itself; an open one does not change, so it asks.
    if (m_editing)
        Q_EMIT keyboardWanted();
    setEditing(true);
}

void DraftEditor::setRestored(bool restored)
{
    if (restored == m_restored)
        return;
    m_restored = restored;
    Q_EMIT restoredChanged();
}

void DraftEditor::keepUnsaved()
{
    if (!m_keeper || !m_stepID || (m_text == m_storedText && m_recipient == m_storedRecipient))
        return;
    m_keeper->keep(*m_stepID, {m_text, m_recipient});
}

void DraftEditor::load(const Step &step)
{
    // The same step, not changed since it was loaded, leaves unsaved text as it is (the pane came
    // back to this job); a new body replaces it unless the owner is still editing.
    const bool unchanged = step.body == m_storedText && step.to == m_storedRecipient;
    if (m_stepID == step.id && (m_editing || m_text == step.body || unchanged)) {
        m_storedText = step.body;
        m_storedRecipient = step.to;
        return;
    }
    if (m_stepID != step.id)
        keepUnsaved();
    m_stepID = step.id;
    m_storedText = step.body;
    m_storedRecipient = step.to;
    std::optional<UnsavedEdits::Edit> kept = m_keeper ? m_keeper->take(step.id) : std::nullopt;
    // An edit that the step now holds (saved, or sent as approved) is nothing left to finish.
    if (kept && kept->text == step.body && kept->recipient == step.to)
        kept.reset();
    setText(kept ? kept->text : step.body);
    setRecipient(kept ? kept->recipient : step.to);
    setEditing(kept.has_value());
    setRestored(kept.has_value());
}

} // namespace Corvick::Job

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
    remember();
}

void DraftEditor::setRecipient(const QString &recipient)
{
    if (recipient == m_recipient)
        return;
    m_recipient = recipient;
    Q_EMIT recipientChanged();
    remember();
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

void DraftEditor::show(const QString &text, const QString &recipient)
{
    const bool textMoved = text != m_text;
    const bool recipientMoved = recipient != m_recipient;
    m_text = text;
    m_recipient = recipient;
    if (textMoved)
        Q_EMIT textChanged();
    if (recipientMoved)
        Q_EMIT recipientChanged();
}

void DraftEditor::remember()
{
    if (!m_keeper || !m_stepID)
        return;
    if (m_text == m_storedText && m_recipient == m_storedRecipient)
        m_revision = m_keeper->drop(*m_stepID);
    else
        m_revision = m_keeper->keep(*m_stepID, {m_text, m_recipient});
}

void DraftEditor::adopt(const UnsavedEdits::Entry &kept)
{
    m_revision = kept.revision;
    show(kept.edit ? kept.edit->text : m_storedText, kept.edit ? kept.edit->recipient : m_storedRecipient);
    setEditing(kept.edit.has_value());
    setRestored(kept.edit.has_value());
}

void DraftEditor::discard()
{
    if (m_keeper && m_stepID)
        m_revision = m_keeper->drop(*m_stepID);
}

void DraftEditor::load(const Step &step)
{
    UnsavedEdits::Entry kept = m_keeper ? m_keeper->find(step.id) : UnsavedEdits::Entry{};
    // An edit that the step now holds (saved, or sent as approved) is nothing left to finish.
    if (kept.edit && kept.edit->text == step.body && kept.edit->recipient == step.to)
        kept = {std::nullopt, m_keeper->drop(step.id)};
    const bool same = m_stepID == step.id;
    const bool unchanged = step.body == m_storedText && step.to == m_storedRecipient;
    m_stepID = step.id;
    m_storedText = step.body;
    m_storedRecipient = step.to;
    // The same step, not changed since it was loaded, leaves unsaved text as it is (the pane came
    // back to this job); a new body replaces it unless the owner is still editing. Another view's
    // later edit, save or undo of the step wins over what this editor holds.
    if (same && kept.revision <= m_revision) {
        if (m_editing || m_text == step.body || unchanged)
            return;
        discard();
        kept = {std::nullopt, m_revision};
    }
    adopt(kept);
}

} // namespace Corvick::Job

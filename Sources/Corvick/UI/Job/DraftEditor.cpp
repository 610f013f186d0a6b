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
    Q_EMIT editingChanged();
}

void DraftEditor::load(const Step &step)
{
    if (m_stepID == step.id && (m_editing || m_text == step.body))
        return;
    m_stepID = step.id;
    setText(step.body);
    setRecipient(step.to);
    setEditing(false);
}

} // namespace Corvick::Job

// The job page's one editable copy of the draft under approval, shared by the page, the approval
// card and the approve button. Only the page loads it.
#pragma once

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

public:
    explicit DraftEditor(QObject *parent = nullptr);

    [[nodiscard]] const QString &text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] const QString &recipient() const { return m_recipient; }
    void setRecipient(const QString &recipient);
    [[nodiscard]] bool editing() const { return m_editing; }
    void setEditing(bool editing);
    [[nodiscard]] const std::optional<QString> &stepID() const { return m_stepID; }

    // Fills the editor from the step, unless it already holds this step and is being edited or
    // shows the step's body: an edit in progress survives a change to the same step.
    void load(const Step &step);

Q_SIGNALS:
    void textChanged();
    void recipientChanged();
    void editingChanged();

private:
    QString m_text;
    QString m_recipient;
    bool m_editing = false;
    std::optional<QString> m_stepID;
};

} // namespace Corvick::Job

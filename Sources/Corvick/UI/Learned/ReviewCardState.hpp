// One review card's own state (the scope, the open editor, the typed text and the last failure),
// kept in C++ by item id so a recycled delegate never loses what the owner typed.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Corvick::Learned {

class ReviewCardState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the review cards")
    /// @brief The scope word sent with every review.
    Q_PROPERTY(QString scope READ scope WRITE setScope NOTIFY changed)
    /// @brief True while the correction editor is open.
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    /// @brief The correction being typed.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    /// @brief The card's last failure sentence, "" for none.
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    explicit ReviewCardState(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    [[nodiscard]] const QString &scope() const { return m_scope; }
    void setScope(const QString &scope) { set(m_scope, scope); }
    [[nodiscard]] bool editing() const { return m_editing; }
    void setEditing(bool editing)
    {
        if (m_editing == editing)
            return;
        m_editing = editing;
        Q_EMIT changed();
    }
    [[nodiscard]] const QString &text() const { return m_text; }
    void setText(const QString &text) { set(m_text, text); }
    [[nodiscard]] const QString &error() const { return m_error; }
    void setError(const QString &error) { set(m_error, error); }

Q_SIGNALS:
    void changed();

private:
    void set(QString &field, const QString &value)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT changed();
    }

    QString m_scope;
    bool m_editing = false;
    QString m_text;
    QString m_error;
};

} // namespace Corvick::Learned

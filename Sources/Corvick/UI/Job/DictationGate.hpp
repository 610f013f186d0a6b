// The narrow face of dictation the job page needs: which field is being dictated into, and
// finishing dictation in a field before its text is used. The dictation controller takes this
// place once it exists; until then nothing is ever dictated and finishing acts at once.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace Corvick::Job {

class DictationGate : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    /// @brief The field words are dictated into, "" for none.
    Q_PROPERTY(QString activeField READ activeField NOTIFY activeFieldChanged)

public:
    explicit DictationGate(QObject *parent = nullptr);

    [[nodiscard]] const QString &activeField() const { return m_activeField; }
    // @brief True while words are dictated into `field`.
    Q_INVOKABLE [[nodiscard]] bool dictating(const QString &field) const
    {
        return !field.isEmpty() && m_activeField == field;
    }
    // Ends dictation in `field` (dropping unfinished words with `cancel`) and runs `then` once its
    // words are committed; at once when nothing is dictated there.
    virtual void finish(const QString &field, bool cancel, std::function<void()> then);

    // Marks a field as dictated into (the dictation controller's start).
    void setActiveField(const QString &field);

Q_SIGNALS:
    void activeFieldChanged();

private:
    QString m_activeField;
};

} // namespace Corvick::Job

// Whether the owner is working inside a job page (editing a draft, guiding, typing a task): the
// main window's Escape handling leaves the page alone while it is. Views report a Boolean each;
// the flag is their OR, and a view that goes away stops counting.
#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Corvick {

class JobInteraction : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the main window")
    /// @brief True while any reporter says it is busy.
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)

public:
    explicit JobInteraction(QObject *parent = nullptr);

    [[nodiscard]] bool active() const { return !m_objects.isEmpty() || !m_keys.isEmpty(); }
    /// @brief One view's value; it counts until it reports false or is destroyed.
    Q_INVOKABLE void report(QObject *reporter, bool busy);
    // A reporter known by a name instead of an object.
    void report(const QString &key, bool busy);

Q_SIGNALS:
    void activeChanged();

private:
    void changed(bool before);

    QHash<const QObject *, QMetaObject::Connection> m_objects;
    QSet<QString> m_keys;
};

} // namespace Corvick

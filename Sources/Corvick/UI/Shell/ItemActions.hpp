// The in-process notice by which the keyboard asks a job page to approve, edit or guide. It names
// the job, so a page acts only on a notice for its own job: a late "approve" never lands on
// another job's page.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace Corvick {

class ItemActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // The one process-wide notice object (C++ owned).
    [[nodiscard]] static ItemActions &shared();
    static ItemActions *create(QQmlEngine *, QJSEngine *);

    /// @brief Sends the notice for one job with "approve", "edit" or "guide".
    Q_INVOKABLE void post(const QString &loopID, const QString &word);

Q_SIGNALS:
    void itemAction(const QString &loopID, const QString &word);

private:
    ItemActions() = default;
};

} // namespace Corvick

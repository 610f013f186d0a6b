// The in-process notice by which the keyboard asks a job page to approve, edit or guide. It names
// the job, so a page acts only on a notice for its own job: a late "approve" never lands on
// another job's page.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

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

    // The window takes keys from its first frame, while its screens are still being made: an
    // "edit" posted while no draft card exists waits for the job's card, which takes it once.
    /// @brief True, once, when an edit of the job waits for its card.
    [[nodiscard]] bool takeWaitingEdit(const QString &loopID);
    /// @brief The owner moved to another job or screen: an edit still waiting is dropped.
    void dropWaiting() { m_waitingEdit.reset(); }
    // Draft cards count themselves in and out, so a notice knows whether any card could take it.
    void cardMade() { ++m_cards; }
    void cardGone() { --m_cards; }

Q_SIGNALS:
    void itemAction(const QString &loopID, const QString &word);

private:
    ItemActions() = default;

    std::optional<QString> m_waitingEdit;
    int m_cards = 0;
};

} // namespace Corvick

// The pieces of the main window held until its first frame (its hosted screens and the pieces that
// need the stock controls). Released, they are made one per event-loop turn rather than all in one:
// on a large folder the screens take a quarter of a second to make, and the window answers its
// hand-off socket and draws between them. Those queued ahead (the shown screen) are made first.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace Corvick {

class HeldPieces : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// @brief The pieces queued and not made yet.
    Q_PROPERTY(int waiting READ waiting NOTIFY waitingChanged)

public:
    explicit HeldPieces(QObject *parent = nullptr);

    // @brief Queues `piece`, whose `make()` is called on a later turn; `ahead` makes it before the
    // pieces queued without. A piece destroyed while queued is skipped.
    Q_INVOKABLE void add(QObject *piece, bool ahead = false);
    [[nodiscard]] int waiting() const { return int(m_ahead.size() + m_rest.size()); }

Q_SIGNALS:
    void waitingChanged();
    // Once the queue has run empty: every piece queued so far is made.
    void allMade();

private:
    void askTurn();
    void makeNext();

    QList<QPointer<QObject>> m_ahead;
    QList<QPointer<QObject>> m_rest;
    bool m_turnAsked = false;
};

} // namespace Corvick

// The held pieces' queue, one piece per event-loop turn.
#include "Corvick/UI/Shell/HeldPieces.hpp"

namespace Corvick {

HeldPieces::HeldPieces(QObject *parent)
    : QObject(parent)
{
}

void HeldPieces::add(QObject *piece, bool ahead)
{
    if (!piece)
        return;
    (ahead ? m_ahead : m_rest).append(QPointer(piece));
    Q_EMIT waitingChanged();
    askTurn();
}

void HeldPieces::askTurn()
{
    // Queued: a piece added now is made after the turn that added it, never inside it.
    if (m_turnAsked)
        return;
    m_turnAsked = true;
    QMetaObject::invokeMethod(this, &HeldPieces::makeNext, Qt::QueuedConnection);
}

void HeldPieces::makeNext()
{
    m_turnAsked = false;
    QList<QPointer<QObject>> &queue = m_ahead.isEmpty() ? m_rest : m_ahead;
    if (!queue.isEmpty()) {
        const QPointer<QObject> piece = queue.takeFirst();
        if (piece)
            QMetaObject::invokeMethod(piece.data(), "make");
        Q_EMIT waitingChanged();
    }
    if (waiting() > 0)
        askTurn();
    else
        Q_EMIT allMade();
}

} // namespace Corvick

// The held pieces' queue, one piece or one slice of a piece per event-loop turn.
#include "Corvick/UI/Shell/HeldPieces.hpp"

#include <QQmlEngine>
#include <QTimer>

#include <algorithm>

namespace Corvick {

HeldPieces::HeldPieces(QObject *parent)
    : QObject(parent)
{
    m_turn.setSingleShot(true);
    connect(&m_turn, &QTimer::timeout, this, &HeldPieces::makeNext);
}

HeldPieces::~HeldPieces()
{
    giveBackIncubation();
}

void HeldPieces::add(QObject *piece, bool ahead)
{
    if (!piece)
        return;
    (ahead ? m_ahead : m_rest).append(QPointer(piece));
    Q_EMIT waitingChanged();
    askTurn();
}

void HeldPieces::loading(QObject *piece, bool on)
{
    const bool was = m_loading.removeAll(QPointer(piece)) > 0;
    if (on)
        m_loading.append(QPointer(piece));
    else if (was)
        askTurn();
}

bool HeldPieces::making() const
{
    const bool loading = std::any_of(m_loading.cbegin(), m_loading.cend(),
                                     [](const QPointer<QObject> &piece) { return !piece.isNull(); });
    return m_incubating && (loading || m_slices.incubatingObjectCount() > 0);
}

void HeldPieces::askTurn()
{
    // A piece added now is made on a later turn, never inside the one that added it.
    if (!m_turn.isActive())
        m_turn.start(0);
}

void HeldPieces::makeNext()
{
    // A piece being made asynchronously goes on, one slice per turn, before the next one starts.
    // While its file is read no turn is asked: it asks one when its objects start being made.
    if (making()) {
        if (m_slices.incubatingObjectCount() > 0) {
            m_slices.incubateFor(sliceMs);
            askTurn();
        }
        return;
    }
    QList<QPointer<QObject>> &queue = m_ahead.isEmpty() ? m_rest : m_ahead;
    if (!queue.isEmpty()) {
        const QPointer<QObject> piece = queue.takeFirst();
        takeIncubation();
        if (piece)
            QMetaObject::invokeMethod(piece.data(), "make");
        Q_EMIT waitingChanged();
    }
    if (making())
        return;
    if (waiting() > 0) {
        askTurn();
        return;
    }
    giveBackIncubation();
    Q_EMIT allMade();
}

void HeldPieces::takeIncubation()
{
    if (m_incubating)
        return;
    m_engine = qmlEngine(this);
    if (!m_engine)
        return;
    m_incubating = true;
    m_previous = m_engine->incubationController();
    m_engine->setIncubationController(&m_slices);
}

void HeldPieces::giveBackIncubation()
{
    if (!m_incubating)
        return;
    m_incubating = false;
    if (m_engine && m_engine->incubationController() == &m_slices)
        m_engine->setIncubationController(m_previous);
    m_previous = nullptr;
}

} // namespace Corvick

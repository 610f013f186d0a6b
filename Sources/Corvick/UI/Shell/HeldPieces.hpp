// The pieces of the main window held until its first frame (its hosted screens and the pieces that
// need the stock controls). Released, they are made one per event-loop turn rather than all in one:
// on a large folder the screens take a quarter of a second to make, and the window answers its
// hand-off socket and draws between them. Those queued ahead (the shown screen) are made first.
// A piece may be made asynchronously (a screen's Loader): it says so (`loading`), its file is read
// on the engine's loader thread and it is then made in slices, one per turn; the next piece waits
// until it and everything it started (a list's rows) are made.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlIncubationController>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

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
    ~HeldPieces() override;

    /// @brief Queues `piece`, whose `make()` is called on a later turn; `ahead` makes it before the
    /// pieces queued without. A piece destroyed while queued is skipped.
    Q_INVOKABLE void add(QObject *piece, bool ahead = false);
    [[nodiscard]] int waiting() const { return int(m_ahead.size() + m_rest.size()); }
    /// @brief A piece's asynchronous making started (`on`) or ended.
    Q_INVOKABLE void loading(QObject *piece, bool on);

    // How long one turn incubates an asynchronous piece, in milliseconds. An object's own work (a
    // view-model made in a binding) is not cut, so a turn can run over by that much.
    static constexpr int sliceMs = 25;

Q_SIGNALS:
    void waitingChanged();
    // Once the queue has run empty: every piece queued so far is made.
    void allMade();

private:
    // Incubates the engine's asynchronous objects only when asked, a slice per turn.
    class Slices : public QQmlIncubationController
    {
    public:
        explicit Slices(HeldPieces &pieces)
            : m_pieces(pieces)
        {
        }
        using QQmlIncubationController::incubateFor;

    protected:
        void incubatingObjectCountChanged(int count) override
        {
            if (count > 0)
                m_pieces.askTurn();
        }

    private:
        HeldPieces &m_pieces;
    };

    void askTurn();
    void makeNext();
    // Whether a piece made asynchronously is still being made.
    [[nodiscard]] bool making() const;
    // While pieces are made the engine incubates through `m_slices`; the window's own controller
    // (which incubates a little after each frame) is put back once they are all made.
    void takeIncubation();
    void giveBackIncubation();

    // The engine this singleton belongs to, while its incubation is ours.
    QPointer<QQmlEngine> m_engine;
    Slices m_slices{*this};
    QList<QPointer<QObject>> m_loading;
    QQmlIncubationController *m_previous = nullptr;
    bool m_incubating = false;
    QList<QPointer<QObject>> m_ahead;
    QList<QPointer<QObject>> m_rest;
    QTimer m_turn;
};

} // namespace Corvick

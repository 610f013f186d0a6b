// Whether the owner has left the program's windows alone for a while: no pointer, key, wheel or
// touch input, and no window brought forward, for `idleAfterMs`. A moving highlight that only
// decorates (the waiting text's sweep) rests then, so a page nobody is using draws nothing; the
// next input sets it moving again.
#pragma once

#include <QObject>
#include <QTimer>

namespace Corvick::Kit {

class InputIdle : public QObject
{
    Q_OBJECT

public:
    // Four sweeps of a waiting text.
    static constexpr int defaultIdleAfterMs = 12000;

    // The application's one watcher, listening to every event the application gets.
    [[nodiscard]] static InputIdle *instance();

    [[nodiscard]] bool idle() const { return m_idle; }
    // The owner did something: not idle, and idle again `idleAfterMs` from now.
    void noteInput();
    void setIdleAfterMs(int ms);
    [[nodiscard]] int idleAfterMs() const { return m_timer.interval(); }

signals:
    void idleChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    InputIdle();
    void setIdle(bool idle);

    bool m_idle = false;
    QTimer m_timer;
};

} // namespace Corvick::Kit

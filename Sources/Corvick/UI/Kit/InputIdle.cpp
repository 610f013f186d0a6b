#include "Corvick/UI/Kit/InputIdle.hpp"

#include <QCoreApplication>
#include <QEvent>

namespace Corvick::Kit {

InputIdle::InputIdle()
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(defaultIdleAfterMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { setIdle(true); });
    m_timer.start();
}

InputIdle *InputIdle::instance()
{
    static InputIdle *watcher = [] {
        auto *made = new InputIdle;
        if (QCoreApplication *app = QCoreApplication::instance()) {
            made->setParent(app);
            app->installEventFilter(made);
        }
        return made;
    }();
    return watcher;
}

void InputIdle::noteInput()
{
    m_timer.start();
    setIdle(false);
}

void InputIdle::setIdleAfterMs(int ms)
{
    m_timer.setInterval(ms);
    if (!m_idle)
        m_timer.start();
}

void InputIdle::setIdle(bool idle)
{
    if (idle == m_idle)
        return;
    m_idle = idle;
    emit idleChanged();
}

bool InputIdle::eventFilter(QObject *watched, QEvent *event)
{
    // Only what comes from the window system is the owner's: Qt Quick sends moves of its own to
    // the items under a resting pointer as the scene changes, and the sweep's own frames would
    // then keep it from ever resting.
    if (!event->spontaneous())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
    case QEvent::WindowActivate:
        // Many objects see each event on its way; restarting a timer is all the work.
        noteInput();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Corvick::Kit

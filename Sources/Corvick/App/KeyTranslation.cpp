// Key, back-button and swipe events as presses.
#include "Corvick/App/KeyTranslation.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QQuickItem>

namespace Corvick {

std::optional<KeyPress> translateEvent(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto *key = static_cast<const QKeyEvent *>(event);
        KeyPress press;
        // Under Ctrl text() is a control character: the key code names the key.
        const int code = key->key();
        if (code == Qt::Key_Escape)
            press.key = QStringLiteral("\x1b");
        else if (code == Qt::Key_Return || code == Qt::Key_Enter)
            press.key = QStringLiteral("\r");
        else if (code >= Qt::Key_A && code <= Qt::Key_Z)
            press.key = QChar(u'a' + (code - Qt::Key_A));
        else if (code == Qt::Key_BracketLeft)
            press.key = QStringLiteral("[");
        else
            press.key = key->text().toLower();
        const Qt::KeyboardModifiers modifiers = key->modifiers();
        press.command = modifiers.testFlag(Qt::ControlModifier);
        press.alt = modifiers.testFlag(Qt::AltModifier);
        press.meta = modifiers.testFlag(Qt::MetaModifier);
        press.repeat = key->isAutoRepeat();
        return press;
    }
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        KeyPress press;
        if (mouse->button() != Qt::BackButton) {
            press.type = KeyPress::Type::pointer;
            return press;
        }
        press.type = KeyPress::Type::otherMouse;
        press.button = 3;
        return press;
    }
    case QEvent::NativeGesture: {
        const auto *gesture = static_cast<const QNativeGestureEvent *>(event);
        if (gesture->gestureType() != Qt::SwipeNativeGesture)
            return std::nullopt;
        KeyPress press;
        press.type = KeyPress::Type::swipe;
        press.deltaX = gesture->delta().x() != 0 ? gesture->delta().x() : gesture->value();
        return press;
    }
    default:
        return std::nullopt;
    }
}

KeyScene currentKeyScene()
{
    KeyScene scene;
    const QObject *focus = QGuiApplication::focusObject();
    scene.textFocus = focus && (focus->inherits("QQuickTextInput") || focus->inherits("QQuickTextEdit"));
    // The chat panel names its message field "chatField"; the field's own input is "chatFieldInput".
    scene.chatFieldFocus = scene.textFocus && focus->objectName() == QLatin1String("chatFieldInput");
    // A modal popup (a sheet) holds the focus inside its own item tree.
    for (const QObject *item = focus; item; item = item->parent())
        if (item->inherits("QQuickPopupItem")) {
            scene.sheetOpen = true;
            break;
        }
    return scene;
}

} // namespace Corvick

// The desktop clipboard behind the Clipboard interface.
#include "Corvick/Platform/Clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace Corvick {

bool SystemClipboard::setText(const QString &text)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->clear();
    clipboard->setText(text);
    return clipboard->text() == text;
}

} // namespace Corvick

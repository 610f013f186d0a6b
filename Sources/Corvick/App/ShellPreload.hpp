// The main window's QML read ahead of the window. Started before the store opens, the QML engine's
// loader thread reads the shell's types and opens the modules they import (QtQuick alone: the
// pieces that need the stock controls, layouts or shapes wait for the first frame) while the main
// thread opens the store and builds the window's models. The window is then made on the same
// engine and finds the shell's types loaded, or waits only for what is left. Once the first frame
// is drawn, the loader thread reads what the frame after it needs (`readAhead`).
#pragma once

#include <QList>
#include <QUrl>

#include <memory>
#include <vector>

class QQmlComponent;
class QQmlEngine;

namespace Corvick {

class ShellPreload
{
public:
    ShellPreload();
    ~ShellPreload();
    ShellPreload(const ShellPreload &) = delete;
    ShellPreload &operator=(const ShellPreload &) = delete;

    // The engine the shell is loading on; it must outlive any view made on it.
    [[nodiscard]] QQmlEngine *engine() const { return m_engine.get(); }

    // Starts reading `source` and the modules it imports on the loader thread; a later synchronous
    // load of it finds them read, or waits only for the rest.
    void readAhead(const QUrl &source);

    // The main window's content, and where the program's QML modules are found.
    static QUrl shellSource();
    // Two of the pieces ShellView holds until its first frame is drawn, which between them import
    // the stock controls and shapes that all of them need.
    static QList<QUrl> heldPieces();
    static void addImportPath(QQmlEngine &engine);

private:
    std::unique_ptr<QQmlEngine> m_engine;
    // Held until the preload goes, so the loaded types stay in the engine's cache for the window;
    // declared after the engine, so it goes first.
    std::unique_ptr<QQmlComponent> m_component;
    std::vector<std::unique_ptr<QQmlComponent>> m_later;
};

} // namespace Corvick

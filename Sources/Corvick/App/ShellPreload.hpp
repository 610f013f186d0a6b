// The main window's QML read ahead of the window. Started before the store opens, the QML engine's
// loader thread reads the shell's types and opens the modules they import (the controls, layouts
// and shapes plugins among them, the larger part of the time to the first frame) while the main
// thread opens the store and builds the window's models. The window is then made on the same
// engine and finds the shell's types loaded, or waits only for what is left.
#pragma once

#include <QUrl>

#include <memory>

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

    // The main window's content, and where the program's QML modules are found.
    static QUrl shellSource();
    static void addImportPath(QQmlEngine &engine);

private:
    std::unique_ptr<QQmlEngine> m_engine;
    // Held until the preload goes, so the loaded types stay in the engine's cache for the window;
    // declared after the engine, so it goes first.
    std::unique_ptr<QQmlComponent> m_component;
};

} // namespace Corvick

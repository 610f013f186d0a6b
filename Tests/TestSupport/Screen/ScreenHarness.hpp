// Loads a QML screen offscreen (software renderer) for smoke tests: finds items by objectName,
// clicks, hovers and types through QTest, switches the theme, fails the test on any QML warning,
// and with CORVICK_SCREENS_DIR set saves light and dark captures for review.
#pragma once

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace CorvickTest {

class ScreenHarness
{
public:
    ScreenHarness();
    // Fails the test when any QML or kit warning was logged while the harness lived.
    ~ScreenHarness();
    ScreenHarness(const ScreenHarness &) = delete;
    ScreenHarness &operator=(const ScreenHarness &) = delete;

    // Creates the component at `url` with `properties`, shows it in a window of `size` (the root's
    // implicit size when empty) and waits for the first frame. Null (and a test failure) on error.
    QQuickItem *load(const QUrl &url, const QVariantMap &properties = {}, QSize size = {});
    [[nodiscard]] QQuickWindow *window() const { return m_window.get(); }
    [[nodiscard]] QQmlEngine &engine() { return *m_engine; }

    // The item named `objectName` under the root (a test failure when absent).
    [[nodiscard]] QQuickItem *find(const QString &objectName) const;
    // Finds a child named `objectName` inside `scope`.
    [[nodiscard]] static QQuickItem *findIn(QQuickItem *scope, const QString &objectName);
    // The same through the visual tree (`scope` itself included): a view's delegates and a
    // Repeater's rows are child items, not always QObject children. An item only in the object tree
    // (a popup's contents before it is shown) is found when the visual tree has none.
    [[nodiscard]] static QQuickItem *findInTree(QQuickItem *scope, const QString &objectName);
    // The same, failing the test when nothing has the name.
    static QQuickItem *requireInTree(QQuickItem *scope, const QString &objectName);
    // The "text" of the item `requireInTree` finds; empty when there is none.
    [[nodiscard]] static QString textInTree(QQuickItem *scope, const QString &objectName);

    void click(QQuickItem *item);
    void hover(QQuickItem *item);
    // Moves the pointer to the window's top-left corner, off every control.
    void unhover();
    void type(const QString &text);
    // `notches` turns of a mouse wheel over `item`'s centre; more than 0 scrolls towards the top.
    void wheel(QQuickItem *item, int notches);

    void setDark(bool dark);
    void setReduceMotion(bool reduce);

    // Renders a fresh frame and waits until it is on screen.
    void waitForFrame();
    // Polls the event loop until `condition` holds or 5 s pass; true when it held.
    bool waitUntil(const std::function<bool()> &condition);
    [[nodiscard]] QImage capture();
    // With CORVICK_SCREENS_DIR set: writes <name>-light.png and <name>-dark.png there.
    void grab(const QString &name);

    [[nodiscard]] QStringList warnings() const;

private:
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem *m_root = nullptr;
};

} // namespace CorvickTest

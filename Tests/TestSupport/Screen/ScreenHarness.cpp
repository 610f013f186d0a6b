/*
 * Runs one QML screen in a real window and turns logged warnings into test failures. The
 * constructor hooks the message handler and the engine's warning signal into one shared list; load
 * then builds the window and root item that the finders, input calls and captures work on. Input
 * goes to the window at scene positions, as a user's would, and the destructor tears the screen
 * down before it checks the list. The theme is a single shared object, so the constructor resets
 * it for each harness.
 */
#include "TestSupport/Screen/ScreenHarness.hpp"

#include "Corvick/Platform/DesktopAppearance.hpp"
#include "Corvick/UI/Kit/Theme.hpp"

#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace CorvickTest {

namespace {

// Messages can be logged from any thread, a render thread among them, so each use of
// capturedWarnings takes this lock.
QMutex warningsMutex;
QStringList capturedWarnings;
QtMessageHandler previousHandler = nullptr;
// Live harnesses share one list and one handler: the first clears and installs, the last restores.
// With two alive, a warning caused by one also fails the other if that is destroyed later.
int harnesses = 0;

// QML, JavaScript and the kit's own warnings (an unknown symbol) fail a screen test.
void captureWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray category(context.category ? context.category : "");
    const bool watched = category.startsWith("qml") || category.startsWith("js") || category.startsWith("corvick.") ||
                         category.startsWith("qt.qml") || category.startsWith("qt.quick");
    if (type >= QtWarningMsg && watched) {
        QMutexLocker lock(&warningsMutex);
        capturedWarnings.append(QString::fromUtf8(category) + QStringLiteral(": ") + message);
    }
    // The lock is already released here, so the earlier handler never runs while holding it.
    if (previousHandler) {
        previousHandler(type, context, message);
    }
}

Corvick::Kit::Theme *theme()
{
    return Corvick::Kit::Theme::instance();
}

} // namespace

ScreenHarness::ScreenHarness()
    : m_engine(std::make_unique<QQmlEngine>())
{
    if (harnesses++ == 0) {
        QMutexLocker lock(&warningsMutex);
        capturedWarnings.clear();
        previousHandler = qInstallMessageHandler(captureWarnings);
    }
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The engine's own warnings reach the list through the signal connected below instead of
    // standard error.
    m_engine->setOutputWarningsToStandardError(false);
    QObject::connect(m_engine.get(), &QQmlEngine::warnings, [](const QList<QQmlError> &errors) {
        QMutexLocker lock(&warningsMutex);
        for (const QQmlError &error : errors) {
            capturedWarnings.append(error.toString());
        }
    });
    // Every screen test starts light; Reduce Motion comes from the user setting, as in the app
    // when no settings portal answers.
    theme()->setDark(false);
    theme()->setReduceMotion(Corvick::DesktopAppearance::settingsReduceMotion());
}

ScreenHarness::~ScreenHarness()
{
    // The window owns the root item, so it goes before the engine that the item's bindings run in.
    // The list is read only afterwards, so that warnings logged during teardown count too.
    m_window.reset();
    m_engine.reset();
    const QStringList seen = warnings();
    EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char('\n')).toStdString();
    if (--harnesses == 0) {
        qInstallMessageHandler(previousHandler);
        previousHandler = nullptr;
    }
}

QStringList ScreenHarness::warnings() const
{
    QMutexLocker lock(&warningsMutex);
    return capturedWarnings;
}

QQuickItem *ScreenHarness::load(const QUrl &url, const QVariantMap &properties, QSize size)
{
    QQmlComponent component(m_engine.get(), url);
    if (component.isError()) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    // Initial properties are set before creation completes, which is what lets a screen declare
    // required properties.
    QObject *object = component.createWithInitialProperties(properties);
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        ADD_FAILURE() << "not an item: " << component.errorString().toStdString();
        // Creation may have given an object that is not a visual item; nothing owns it yet. After
        // a failed creation the pointer is null and the delete does nothing.
        delete object;
        return nullptr;
    }
    // A second load destroys the previous window together with its root, so item pointers from the
    // earlier screen must not be used after it.
    m_window = std::make_unique<QQuickWindow>();
    m_window->setColor(theme()->window());
    // The window is the connection's context, so the connection ends with it although the theme
    // lives on.
    QObject::connect(theme(), &Corvick::Kit::Theme::darkChanged, m_window.get(),
                     [w = m_window.get()] { w->setColor(theme()->window()); });
    // The parent item only places the root in the scene; the QObject parent is what makes the
    // window delete it.
    item->setParentItem(m_window->contentItem());
    item->setParent(m_window.get());
    m_root = item;
    // A size counts as empty when either side is zero or less, and then both sides come from the
    // root. Fractions round up and the minimum is 1: an implicit 120.4 by 0 gives 121 by 1.
    if (size.isEmpty()) {
        size = QSize(qMax(1, qCeil(item->implicitWidth())), qMax(1, qCeil(item->implicitHeight())));
    }
    item->setSize(size);
    m_window->resize(size);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get())) {
        ADD_FAILURE() << "window was not exposed";
    }
    waitForFrame();
    return item;
}

QQuickItem *ScreenHarness::findIn(QQuickItem *scope, const QString &objectName)
{
    if (!scope) {
        return nullptr;
    }
    // Searches all levels of QObject children but never matches scope itself.
    return scope->findChild<QQuickItem *>(objectName);
}

namespace {

// Walks depth first, a parent before its children, and returns the first match. The scope must not
// be null; findInTree checks that.
QQuickItem *findInVisualTree(QQuickItem *scope, const QString &objectName)
{
    if (scope->objectName() == objectName)
        return scope;
    const QList<QQuickItem *> children = scope->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findInVisualTree(child, objectName))
            return found;
    }
    return nullptr;
}

} // namespace

QQuickItem *ScreenHarness::findInTree(QQuickItem *scope, const QString &objectName)
{
    if (!scope)
        return nullptr;
    if (QQuickItem *found = findInVisualTree(scope, objectName))
        return found;
    return scope->findChild<QQuickItem *>(objectName);
}

QQuickItem *ScreenHarness::requireInTree(QQuickItem *scope, const QString &objectName)
{
    QQuickItem *found = findInTree(scope, objectName);
    if (!found) {
        ADD_FAILURE() << "no item named " << objectName.toStdString();
    }
    return found;
}

QString ScreenHarness::textInTree(QQuickItem *scope, const QString &objectName)
{
    QQuickItem *found = requireInTree(scope, objectName);
    // An item without a "text" property also gives an empty string, but without a failure.
    return found ? found->property("text").toString() : QString();
}

QQuickItem *ScreenHarness::find(const QString &objectName) const
{
    // The root is compared separately because findIn looks only below its scope. Before load the
    // root is null and the lookup ends in the failure below.
    QQuickItem *item = m_root && m_root->objectName() == objectName ? m_root : findIn(m_root, objectName);
    if (!item) {
        ADD_FAILURE() << "no item named " << objectName.toStdString();
    }
    return item;
}

void ScreenHarness::click(QQuickItem *item)
{
    if (!item) {
        return;
    }
    // An item of 40 by 20 at scene position (100, 50) is clicked at (120, 60). The window decides
    // who receives the click, so something lying on top at that point gets it instead.
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre);
}

void ScreenHarness::hover(QQuickItem *item)
{
    if (!item) {
        return;
    }
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseMove(m_window.get(), centre);
}

void ScreenHarness::unhover()
{
    QTest::mouseMove(m_window.get(), QPoint(0, 0));
}

void ScreenHarness::wheel(QQuickItem *item, int notches)
{
    if (!item) {
        return;
    }
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    // Qt counts 120 units of angle for one wheel notch, so 3 notches give 360 and -1 gives -120.
    QWheelEvent event(centre, m_window->mapToGlobal(centre), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Stamped as a real event is: a view measures the wheel's speed between events.
    static QElapsedTimer clock;
    // Being static, the clock runs on across calls and harnesses, so later events never carry an
    // earlier time.
    if (!clock.isValid())
        clock.start();
    event.setTimestamp(quint64(clock.elapsed()) + 1000);
    QCoreApplication::sendEvent(m_window.get(), &event);
}

void ScreenHarness::type(const QString &text)
{
    // Text of any script: each character is sent as the text of one key press.
    for (const QChar ch : text) {
        QTest::sendKeyEvent(QTest::Click, m_window.get(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

void ScreenHarness::setDark(bool dark)
{
    theme()->setDark(dark);
}

void ScreenHarness::setReduceMotion(bool reduce)
{
    theme()->setReduceMotion(reduce);
}

void ScreenHarness::waitForFrame()
{
    if (!m_window) {
        return;
    }
    // The spy exists before the update is requested, so the frame that answers it cannot be
    // missed.
    QSignalSpy swapped(m_window.get(), &QQuickWindow::frameSwapped);
    m_window->update();
    if (!swapped.wait(5000)) {
        ADD_FAILURE() << "no frame was rendered";
    }
}

bool ScreenHarness::waitUntil(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 5000);
}

QImage ScreenHarness::capture()
{
    waitForFrame();
    // Needs a loaded window; grab checks for one before it comes here.
    return m_window->grabWindow();
}

void ScreenHarness::grab(const QString &name)
{
    const QString dir = qEnvironmentVariable("CORVICK_SCREENS_DIR");
    if (dir.isEmpty() || !m_window) {
        return;
    }
    QDir().mkpath(dir);
    // The loop switches the shared theme, so the value found here is put back at the end. The name
    // "inbox" gives inbox-light.png first and then inbox-dark.png.
    const bool wasDark = theme()->dark();
    for (const bool dark : {false, true}) {
        setDark(dark);
        const QImage image = capture();
        const QString path =
            QDir(dir).filePath(name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
    setDark(wasDark);
    waitForFrame();
}

} // namespace CorvickTest

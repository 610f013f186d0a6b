// The appearance reader against a fake settings portal on a private session bus: answers, wrong
// reply types, silence, change signals, and no bus at all.
#include "Corvick/Platform/DesktopAppearance.hpp"
#include "Corvick/UI/Kit/Theme.hpp"
#include "TestSupport/SessionBus.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using Corvick::DesktopAppearance;
using Corvick::Kit::Theme;
using namespace std::chrono_literals;

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    enum class Mode { Answer, WrongType, Silent };
    Mode mode = Mode::Answer;
    uint colorScheme = 1;
    bool animations = false;
    QList<QDBusMessage> held;

public slots:
    QDBusVariant Read(const QString &nameSpace, const QString &key, const QDBusMessage &message)
    {
        if (mode == Mode::Silent) {
            message.setDelayedReply(true);
            held.append(message);
            return {};
        }
        QVariant value;
        if (mode == Mode::WrongType) {
            value = QStringLiteral("dark");
        } else if (nameSpace == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme")) {
            value = QVariant::fromValue(colorScheme);
        } else {
            value = QVariant::fromValue(animations);
        }
        // Read answers a variant holding a variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }
};

class DesktopAppearanceBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus = std::make_unique<CorvickTest::SessionBus>();
        if (!bus->running()) {
            GTEST_SKIP() << bus->problem().toStdString();
        }
        static int serial = 0;
        clientName = QStringLiteral("client-%1").arg(++serial);
        serviceName = QStringLiteral("service-%1").arg(serial);
        service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus->address(), serviceName));
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus->address(), clientName));
        ASSERT_TRUE(service->isConnected());
        ASSERT_TRUE(client->isConnected());
    }
    void TearDown() override
    {
        service.reset();
        client.reset();
        QDBusConnection::disconnectFromBus(serviceName);
        QDBusConnection::disconnectFromBus(clientName);
        bus.reset();
    }
    void registerPortal()
    {
        ASSERT_TRUE(service->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        ASSERT_TRUE(service->registerObject(portalPath, &portal, QDBusConnection::ExportAllSlots));
    }
    void emitChange(const QString &nameSpace, const QString &key, const QVariant &value)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(portalPath, settingsInterface, QStringLiteral("SettingChanged"));
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
        ASSERT_TRUE(service->send(signal));
    }
    // Starts the reader and waits until both reads answered or timed out.
    void startAndSettle(DesktopAppearance &appearance)
    {
        QSignalSpy changed(&appearance, &DesktopAppearance::changed);
        appearance.start();
        EXPECT_FALSE(appearance.settled()); // asynchronous: start() never waits for the portal
        ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.settled(); }, 5000));
        EXPECT_GE(changed.count(), 1);
    }

    std::unique_ptr<CorvickTest::SessionBus> bus;
    QString clientName, serviceName;
    std::unique_ptr<QDBusConnection> service, client;
    FakePortal portal;
};

} // namespace

// What waits for the appearance (the first window) runs once the portal has answered, knowing the
// colour scheme: not before, and once only.
TEST_F(DesktopAppearanceBus, WhenSettledRunsOnceTheAnswerIsIn)
{
    registerPortal();
    DesktopAppearance appearance(*client, 5s);
    QObject context;
    QList<std::optional<bool>> seen;
    appearance.whenSettled(&context, 60s, [&] { seen.append(appearance.portalDark()); });
    EXPECT_EQ(seen.size(), 1) << "nothing asked yet: runs at once";
    seen.clear();
    appearance.start();
    appearance.whenSettled(&context, 60s, [&] { seen.append(appearance.portalDark()); });
    EXPECT_TRUE(seen.isEmpty()) << "the portal has not answered yet";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty(); }, 5000));
    EXPECT_EQ(seen, (QList<std::optional<bool>>{true}));
    // A later change of the scheme does not run it again.
    emitChange(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2u);
    QSignalSpy changed(&appearance, &DesktopAppearance::changed);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(seen.size(), 1);
}

TEST_F(DesktopAppearanceBus, ReadsTheColourSchemeAndAnimationsAndThemeFollows)
{
    registerPortal();
    DesktopAppearance appearance(*client, 5s);
    startAndSettle(appearance);
    EXPECT_EQ(appearance.portalDark(), true);
    EXPECT_EQ(appearance.portalReduceMotion(), true);

    Theme *theme = Theme::instance();
    theme->setDark(false);
    theme->setReduceMotion(false);
    theme->follow(&appearance);
    EXPECT_TRUE(theme->dark());
    EXPECT_TRUE(theme->reduceMotion());

    // A change of the colour scheme arrives as a signal; another namespace changes nothing.
    QSignalSpy changed(&appearance, &DesktopAppearance::changed);
    emitChange(QStringLiteral("org.gnome.desktop.background"), QStringLiteral("color-scheme"), 2u);
    emitChange(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2u);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(appearance.portalDark(), false);
    EXPECT_FALSE(theme->dark());
    appearance.disconnect(theme);
    theme->setReduceMotion(false);
}

TEST_F(DesktopAppearanceBus, WrongReplyTypesFallBack)
{
    registerPortal();
    portal.mode = FakePortal::Mode::WrongType;
    DesktopAppearance appearance(*client, 5s);
    startAndSettle(appearance);
    EXPECT_EQ(appearance.portalDark(), std::nullopt);
    EXPECT_EQ(appearance.portalReduceMotion(), std::nullopt);
}

TEST_F(DesktopAppearanceBus, APortalThatNeverAnswersTimesOut)
{
    registerPortal();
    portal.mode = FakePortal::Mode::Silent;
    DesktopAppearance appearance(*client, 50ms);
    startAndSettle(appearance);
    // On a loaded machine the reader can give up before the bus has handed both reads to the
    // portal: what matters is that they reached it and were never answered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return portal.held.size() == 2; }, 5000));
    EXPECT_EQ(portal.held.size(), 2);
    EXPECT_EQ(appearance.portalDark(), std::nullopt);
}

TEST_F(DesktopAppearanceBus, NoPortalOnTheBusFallsBack)
{
    DesktopAppearance appearance(*client, 5s);
    startAndSettle(appearance);
    EXPECT_EQ(appearance.portalDark(), std::nullopt);
    EXPECT_EQ(appearance.portalReduceMotion(), std::nullopt);
}

TEST(DesktopAppearance, WithoutABusItSettlesAtOnce)
{
    DesktopAppearance appearance(QDBusConnection(QStringLiteral("no-such-connection")));
    QSignalSpy changed(&appearance, &DesktopAppearance::changed);
    appearance.start();
    EXPECT_TRUE(appearance.settled());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(appearance.portalDark(), std::nullopt);
}

TEST(DesktopAppearance, ValueReadingTable)
{
    EXPECT_EQ(DesktopAppearance::darkFromColorScheme(QVariant::fromValue(1u)), true);
    EXPECT_EQ(DesktopAppearance::darkFromColorScheme(QVariant::fromValue(0u)), false);
    EXPECT_EQ(DesktopAppearance::darkFromColorScheme(QVariant::fromValue(2u)), false);
    EXPECT_EQ(DesktopAppearance::darkFromColorScheme(QVariant(QStringLiteral("1"))), std::nullopt);
    EXPECT_EQ(DesktopAppearance::reduceMotionFromAnimations(QVariant(false)), true);
    EXPECT_EQ(DesktopAppearance::reduceMotionFromAnimations(QVariant(true)), false);
    EXPECT_EQ(DesktopAppearance::reduceMotionFromAnimations(QVariant::fromValue(0u)), std::nullopt);
    // Two layers of variant are unwrapped, no more.
    const QVariant twice = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(7u)))));
    EXPECT_EQ(DesktopAppearance::unwrapReply(twice), QVariant(7u));

    const std::pair<QVariant, bool> settings[] = {
        {QVariant(), false},        {QVariant(true), true},
        {QVariant(false), false},   {QVariant("true"), true},
        {QVariant("1"), true},      {QVariant("banana"), false},
        {QVariant("false"), false}, {QVariant(QStringList{"true"}), false},
    };
    for (const auto &[value, reduce] : settings) {
        EXPECT_EQ(DesktopAppearance::reduceMotionFromSetting(value), reduce) << value.toString().toStdString();
    }
}

#include "DesktopAppearanceTests.moc"

// The settings portal over the session bus: two reads and the change signal.
#include "Corvick/Platform/DesktopAppearance.hpp"
#include "CorvickCore/Platform/PlatformLog.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaType>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <memory>
#include <utility>

namespace Corvick {

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString interfaceNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString animationsKey = QStringLiteral("enable-animations");
} // namespace

DesktopAppearance::DesktopAppearance(QDBusConnection bus, std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_timeout(timeout)
{
}

void DesktopAppearance::start()
{
    if (!m_bus.isConnected()) {
        qCInfo(platformLog) << "no session bus; appearance follows the palette";
        emit changed();
        return;
    }
    if (!m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                       SLOT(onSettingChanged(QDBusMessage)))) {
        qCInfo(platformLog) << "cannot follow settings portal changes:" << m_bus.lastError().message();
    }
    m_pending = 2;
    read(appearanceNamespace, colorSchemeKey);
    read(interfaceNamespace, animationsKey);
    // A portal that never answers must not hold the appearance hostage: after the time-out the
    // fallbacks stand, and a late answer still applies.
    QTimer::singleShot(m_timeout, this, [this] {
        if (m_pending > 0) {
            qCInfo(platformLog) << "settings portal did not answer; using fallbacks";
            m_pending = 0;
            emit changed();
        }
    });
}

void DesktopAppearance::read(const QString &nameSpace, const QString &key)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << nameSpace << key;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, nameSpace, key](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            apply(nameSpace, key, unwrapReply(reply.arguments().constFirst()));
        } else {
            qCInfo(platformLog) << "settings portal read failed:" << key << reply.errorName();
        }
        finishOne();
    });
}

void DesktopAppearance::finishOne()
{
    if (m_pending == 0) {
        emit changed(); // a late answer after the time-out
        return;
    }
    if (--m_pending == 0) {
        emit changed();
    }
}

void DesktopAppearance::apply(const QString &nameSpace, const QString &key, const QVariant &value)
{
    if (nameSpace == appearanceNamespace && key == colorSchemeKey) {
        m_portalDark = darkFromColorScheme(value);
    } else if (nameSpace == interfaceNamespace && key == animationsKey) {
        m_portalReduceMotion = reduceMotionFromAnimations(value);
    }
}

void DesktopAppearance::onSettingChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3 || arguments.at(0).metaType() != QMetaType::fromType<QString>() ||
        arguments.at(1).metaType() != QMetaType::fromType<QString>()) {
        return;
    }
    const QString nameSpace = arguments.at(0).toString();
    const QString key = arguments.at(1).toString();
    const bool known = (nameSpace == appearanceNamespace && key == colorSchemeKey) ||
                       (nameSpace == interfaceNamespace && key == animationsKey);
    if (!known) {
        return;
    }
    apply(nameSpace, key, unwrapReply(arguments.at(2)));
    emit changed();
}

QVariant DesktopAppearance::unwrapReply(const QVariant &reply)
{
    QVariant value = reply;
    // Read's value arrives as a variant holding a variant; a signal's value as one variant.
    for (int depth = 0; depth < 2 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

std::optional<bool> DesktopAppearance::darkFromColorScheme(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<uint>()) {
        return std::nullopt;
    }
    return value.toUInt() == 1;
}

std::optional<bool> DesktopAppearance::reduceMotionFromAnimations(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<bool>()) {
        return std::nullopt;
    }
    return !value.toBool();
}

bool DesktopAppearance::reduceMotion() const
{
    return m_portalReduceMotion.value_or(settingsReduceMotion());
}

void DesktopAppearance::whenSettled(QObject *context, std::chrono::milliseconds wait, std::function<void()> then)
{
    if (settled()) {
        then();
        return;
    }
    // The first of the two runs it; the other's connection goes with `once`.
    auto *once = new QObject(context);
    const auto done = std::make_shared<bool>(false);
    const auto run = [once, done, then = std::move(then)] {
        if (std::exchange(*done, true))
            return;
        once->deleteLater();
        then();
    };
    connect(this, &DesktopAppearance::changed, once, [this, run] {
        if (settled())
            run();
    });
    QTimer::singleShot(wait, once, run);
}

void DesktopAppearance::watch(QObject *context, std::function<void()> onChange)
{
    connect(this, &DesktopAppearance::changed, context, std::move(onChange));
}

bool DesktopAppearance::settingsReduceMotion()
{
    return reduceMotionFromSetting(QSettings().value(QStringLiteral("reduceMotion")));
}

bool DesktopAppearance::reduceMotionFromSetting(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<bool>()) {
        return value.toBool();
    }
    // QSettings' text files give strings; anything but a plain true is off.
    if (value.metaType() != QMetaType::fromType<QString>()) {
        return false;
    }
    const QString text = value.toString();
    return text == QLatin1String("true") || text == QLatin1String("1");
}

} // namespace Corvick

// Reads the desktop's appearance and animation settings from the settings portal, without ever
// blocking: both reads are asynchronous with a time-out, and every failure leaves "unknown".
#pragma once

#include "CorvickCore/Platform/Appearance.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace Corvick {

class DesktopAppearance : public QObject, public Appearance
{
    Q_OBJECT
public:
    explicit DesktopAppearance(QDBusConnection bus, std::chrono::milliseconds timeout = std::chrono::milliseconds(1000),
                               QObject *parent = nullptr);

    // Sends both reads and subscribes to changes; `changed` follows each answer and the time-out.
    void start();

    /// @brief The portal's colour scheme: dark for 1, light for any other answer; unknown without one.
    [[nodiscard]] std::optional<bool> portalDark() const { return m_portalDark; }
    /// @brief Reduce Motion as the portal says it (animations disabled); unknown without an answer.
    [[nodiscard]] std::optional<bool> portalReduceMotion() const { return m_portalReduceMotion; }
    // The portal's colour scheme.
    [[nodiscard]] std::optional<bool> dark() const override { return m_portalDark; }
    // The portal's Reduce Motion, or the user setting while the portal has not said.
    [[nodiscard]] bool reduceMotion() const override;
    void watch(QObject *context, std::function<void()> onChange) override;
    /// @brief True once both reads answered or the time-out passed.
    [[nodiscard]] bool settled() const { return m_pending == 0; }
    // Runs `then` once, on `context`'s thread: at once when settled, else when the reads settle or
    // after `wait`, whichever comes first (a window made then opens in the desktop's appearance).
    void whenSettled(QObject *context, std::chrono::milliseconds wait, std::function<void()> then);

    // The user setting `reduceMotion` (default false).
    [[nodiscard]] static bool settingsReduceMotion();
    // A stored `reduceMotion` value: only a true boolean or the text "true" or "1" turns it on.
    [[nodiscard]] static bool reduceMotionFromSetting(const QVariant &value);
    // The value of a Settings.Read reply: the portal nests the value in two variants.
    [[nodiscard]] static QVariant unwrapReply(const QVariant &reply);
    // The colour scheme's meaning: nullopt when the value is not an unsigned number.
    [[nodiscard]] static std::optional<bool> darkFromColorScheme(const QVariant &value);
    // Reduce Motion from `enable-animations`: nullopt when the value is not a boolean.
    [[nodiscard]] static std::optional<bool> reduceMotionFromAnimations(const QVariant &value);

signals:
    void changed();

public slots:
    // QtDBus delivers signals to public slots only.
    // Takes the whole message: QtDBus cannot connect a slot with a QDBusVariant parameter here.
    void onSettingChanged(const QDBusMessage &message);

private:
    void read(const QString &nameSpace, const QString &key);
    void apply(const QString &nameSpace, const QString &key, const QVariant &value);
    void finishOne();

    QDBusConnection m_bus;
    std::chrono::milliseconds m_timeout;
    std::optional<bool> m_portalDark;
    std::optional<bool> m_portalReduceMotion;
    int m_pending = 0;
};

} // namespace Corvick

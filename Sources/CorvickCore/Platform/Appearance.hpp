// Appearance: the desktop's colour scheme and motion setting, as the screens' theme follows them.
// The application implements it over the desktop's settings portal.
#pragma once

#include <QObject>

#include <functional>
#include <optional>

namespace Corvick {

class Appearance
{
public:
    virtual ~Appearance() = default;
    // Whether the desktop's colour scheme is dark; unknown while the desktop has not said.
    [[nodiscard]] virtual std::optional<bool> dark() const = 0;
    // Whether animations are to be reduced.
    [[nodiscard]] virtual bool reduceMotion() const = 0;
    // Calls `onChange` on the main thread after every change, for as long as `context` lives.
    virtual void watch(QObject *context, std::function<void()> onChange) = 0;
};

} // namespace Corvick

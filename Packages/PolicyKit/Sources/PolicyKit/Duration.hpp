// A span of time counted in attoseconds, with its stored two-integer JSON form.
#pragma once

#include "PolicyKit/Json.hpp"

#include <QJsonValue>

#include <compare>

namespace PolicyKit {

struct Duration
{
    // 10^-18 second units; 120 seconds is 1.2e20, well beyond 64 bits.
    Int128 attoseconds = 0;

    static constexpr Int128 attosecondsPerSecond = Int128(1'000'000'000'000'000'000LL);

    [[nodiscard]] static constexpr Duration seconds(qint64 seconds) { return {Int128(seconds) * attosecondsPerSecond}; }
    // Whole seconds plus the fraction, as a floating-point number.
    [[nodiscard]] double toSeconds() const;
    [[nodiscard]] bool isPositive() const { return attoseconds > 0; }

    // The stored form: [high, low], the signed 128-bit count split into its high signed 64-bit
    // half and its low unsigned 64-bit half; 120 seconds is [6, 9319535557742690304]. Write it
    // with Json::write and read it from Json::parse, which keep the low half exact.
    [[nodiscard]] QJsonValue toJson() const;
    // Throws Json::DecodingError unless the value is an array of exactly those two integers.
    [[nodiscard]] static Duration fromJson(const QJsonValue &value);

    friend constexpr bool operator==(const Duration &, const Duration &) = default;
    friend constexpr auto operator<=>(const Duration &a, const Duration &b) { return a.attoseconds <=> b.attoseconds; }
};

} // namespace PolicyKit

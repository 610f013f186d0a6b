// The two-integer form of a span of time, computed in 128 bits so no attosecond is lost.
#include "PolicyKit/Duration.hpp"

#include <QJsonArray>

#include <limits>

namespace PolicyKit {

namespace {
constexpr Int128 twoTo64 = Int128(1) << 64;
} // namespace

double Duration::toSeconds() const
{
    const Int128 whole = attoseconds / attosecondsPerSecond;
    const Int128 fraction = attoseconds % attosecondsPerSecond;
    // The whole part can exceed 64 bits; the fraction is below 10^18 and always fits.
    return double(whole) + double(qint64(fraction)) / 1e18;
}

QJsonValue Duration::toJson() const
{
    // Arithmetic shift: the high half carries the sign, the low half is the unsigned remainder.
    const auto high = qint64(attoseconds >> 64);
    const auto low = Int128(UInt128(attoseconds) & ((UInt128(1) << 64) - 1));
    return QJsonArray{QJsonValue(high), Json::integer(low)};
}

Duration Duration::fromJson(const QJsonValue &value)
{
    const QJsonArray pair = Json::asArray(value, u"holdForUndo");
    if (pair.size() != 2)
        throw Json::DecodingError(QStringLiteral("A span of time must be two integers."));
    const auto high = Json::toInteger(pair.at(0));
    const auto low = Json::toInteger(pair.at(1));
    if (!high || *high < Int128(std::numeric_limits<qint64>::min()) ||
        *high > Int128(std::numeric_limits<qint64>::max()))
        throw Json::DecodingError(QStringLiteral("The high half of a span of time must be a signed 64-bit integer."));
    if (!low || *low < 0 || *low >= twoTo64)
        throw Json::DecodingError(QStringLiteral("The low half of a span of time must be an unsigned 64-bit integer."));
    return {*high * twoTo64 + *low};
}

} // namespace PolicyKit

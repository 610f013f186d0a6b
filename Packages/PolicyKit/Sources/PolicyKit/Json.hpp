// The policy library's own JSON codec: a canonical compact writer (keys sorted by UTF-8 bytes, "/"
// escaped or not) and a reader that keeps integers beyond 64 bits exact, plus strict field readers.
#pragma once

#include "Foundation/Error.hpp"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <exception>
#include <optional>

namespace PolicyKit {

// Undo holds are 128-bit attosecond counts; `__extension__` keeps -Wpedantic quiet about the type.
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

namespace Json {

// The codec's failures; the sentence is Foundation's `message()`.
class Error : public Foundation::Error
{
public:
    using Foundation::Error::Error;
    [[nodiscard]] const QString &description() const { return message(); }
};

// A value JSON cannot hold (NaN, infinity).
class EncodingError : public Error
{
public:
    using Error::Error;
};

// Malformed text, a missing member or a member of the wrong type or shape.
class DecodingError : public Error
{
public:
    using Error::Error;
};

enum class Slash { Plain, Escaped };

// Compact JSON with object members sorted by the UTF-8 bytes of their keys at every level,
// integral numbers without a fraction, other numbers in their shortest round-trip text, and big
// integers (see `integer`) as bare digits. Throws EncodingError for NaN or infinity.
[[nodiscard]] QByteArray write(const QJsonValue &value, Slash slash = Slash::Plain);

// Parses a whole document. Integer tokens outside the 64-bit signed range keep their exact value
// (read them with `toInteger`); everything else reads as QJsonDocument reads it.
[[nodiscard]] QJsonValue parse(const QByteArray &text);

// A JSON integer of any 128-bit value. QJsonValue holds only 64-bit integers, so a larger one is
// carried as a marker that `write` prints as its digits and `toInteger` reads back.
[[nodiscard]] QJsonValue integer(Int128 value);
// The exact integer held by `value` (a 64-bit integer or a big integer), or nullopt.
[[nodiscard]] std::optional<Int128> toInteger(const QJsonValue &value);

// Strict readers. A required member that is missing or null, or any present member of the wrong
// type, throws DecodingError naming the member; the optional readers treat null as missing.
[[nodiscard]] QJsonValue member(const QJsonObject &object, QStringView key);
[[nodiscard]] QString requireString(const QJsonObject &object, QStringView key);
[[nodiscard]] std::optional<QString> optionalString(const QJsonObject &object, QStringView key);
[[nodiscard]] qint64 requireInt(const QJsonObject &object, QStringView key);
[[nodiscard]] std::optional<qint64> optionalInt(const QJsonObject &object, QStringView key);
[[nodiscard]] QJsonObject requireObject(const QJsonObject &object, QStringView key);
[[nodiscard]] QJsonArray requireArray(const QJsonObject &object, QStringView key);
[[nodiscard]] std::optional<QJsonArray> optionalArray(const QJsonObject &object, QStringView key);

[[nodiscard]] QString asString(const QJsonValue &value, QStringView what);
[[nodiscard]] qint64 asInt(const QJsonValue &value, QStringView what);
[[nodiscard]] int asInt32(const QJsonValue &value, QStringView what);
[[nodiscard]] QJsonObject asObject(const QJsonValue &value, QStringView what);
[[nodiscard]] QJsonArray asArray(const QJsonValue &value, QStringView what);

// The one member of `object` named after a case of a tagged variant; members with other names are
// ignored. Throws DecodingError "Invalid number of keys found, expected one." for none or several.
struct TaggedCase
{
    int index;
    QJsonValue payload;
};
[[nodiscard]] TaggedCase taggedCase(const QJsonObject &object, std::initializer_list<QStringView> caseNames);

// An enumeration read by its word: an unknown word throws DecodingError.
template <typename E, typename FromWord>
[[nodiscard]] E asEnum(const QJsonValue &value, QStringView what, FromWord fromWord)
{
    const QString word = asString(value, what);
    if (auto result = fromWord(word))
        return *result;
    throw DecodingError(QStringLiteral("Unknown value \"%1\" for \"%2\".").arg(word, what.toString()));
}

} // namespace Json
} // namespace PolicyKit

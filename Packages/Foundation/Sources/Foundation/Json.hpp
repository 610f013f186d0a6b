// Canonical JSON writers and strict reading helpers shared by every record's coding.
#pragma once

#include "Foundation/Error.hpp"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>

namespace Foundation::Json {

// The three written forms. Compact: no white space, keys sorted by UTF-8 bytes at every level.
// Store: compact, and "/" written as "\/". Pretty: two-space indent, sorted keys, final newline.
enum class Form { Compact, Store, Pretty };

// Thrown by the writers for a value JSON cannot hold (NaN, infinity) and by the readers.
class JsonError : public Error
{
public:
    using Error::Error;
};

// A package's own value carried as an object (PolicyKit's integers beyond 64 bits): returns the
// text to print in place of the object, or nullopt for an ordinary object.
using Literal = std::function<std::optional<QByteArray>(const QJsonObject &)>;

[[nodiscard]] QByteArray write(const QJsonValue &value, Form form = Form::Compact, const Literal &literal = {});
[[nodiscard]] inline QByteArray compact(const QJsonValue &value)
{
    return write(value, Form::Compact);
}
[[nodiscard]] inline QByteArray store(const QJsonValue &value)
{
    return write(value, Form::Store);
}
[[nodiscard]] inline QByteArray pretty(const QJsonValue &value)
{
    return write(value, Form::Pretty);
}

// A JSON string: UTF-8, `"`, `\` and control characters escaped ("\u00xx" beyond the short
// forms), "/" escaped as "\/" only when asked; appended to `out` with its quotes.
void writeString(QByteArray &out, const QString &text, bool escapeSlash = false);

// A JSON number as the writers print it: integral values without a fraction or exponent,
// everything else in the shortest text that reads back to the same double.
[[nodiscard]] QByteArray numberText(double value);

// Parses a whole document whose top level is an object; throws JsonError with Qt's reason.
[[nodiscard]] QJsonObject parseObject(const QByteArray &bytes);
// The keys of the top-level object of a document `parseObject` accepts, in the order written,
// repeats included (the parsed object keeps one of each), each unescaped.
[[nodiscard]] QStringList writtenKeys(const QByteArray &bytes);
// Parses a whole document whose top level is an array; throws JsonError with Qt's reason.
[[nodiscard]] QJsonArray parseArray(const QByteArray &bytes);

// Strict readers. A required key that is missing, or any present value of the wrong type, throws
// JsonError naming the key. For the optional readers a missing key or null is absent.
[[nodiscard]] QString requireString(const QJsonObject &object, QStringView key);
[[nodiscard]] std::optional<QString> optionalString(const QJsonObject &object, QStringView key);
[[nodiscard]] bool requireBool(const QJsonObject &object, QStringView key);
[[nodiscard]] std::optional<bool> optionalBool(const QJsonObject &object, QStringView key);
// Integers refuse fractions and values outside int64.
[[nodiscard]] qint64 requireInt(const QJsonObject &object, QStringView key);
[[nodiscard]] std::optional<qint64> optionalInt(const QJsonObject &object, QStringView key);
[[nodiscard]] double requireDouble(const QJsonObject &object, QStringView key);
[[nodiscard]] std::optional<double> optionalDouble(const QJsonObject &object, QStringView key);
[[nodiscard]] QJsonObject requireObject(const QJsonObject &object, QStringView key);
[[nodiscard]] std::optional<QJsonObject> optionalObject(const QJsonObject &object, QStringView key);
[[nodiscard]] QJsonArray requireArray(const QJsonObject &object, QStringView key);
[[nodiscard]] std::optional<QJsonArray> optionalArray(const QJsonObject &object, QStringView key);
// A list of strings; any element that is not a string rejects the whole list.
[[nodiscard]] QStringList requireStrings(const QJsonObject &object, QStringView key);
[[nodiscard]] std::optional<QStringList> optionalStrings(const QJsonObject &object, QStringView key);

// Value-level checks for array elements and nested values.
[[nodiscard]] QString asString(const QJsonValue &value, QStringView what);
[[nodiscard]] qint64 asInt(const QJsonValue &value, QStringView what);
[[nodiscard]] double asDouble(const QJsonValue &value, QStringView what);
[[nodiscard]] QJsonObject asObject(const QJsonValue &value, QStringView what);
// True when the value came from an integer token (or a whole number Qt folded into one).
[[nodiscard]] bool isInteger(const QJsonValue &value);

// An enumeration stored as its word: `fromWord` returns nullopt for an unknown word, which throws.
template <typename E, typename FromWord>
[[nodiscard]] E requireEnum(const QJsonObject &object, QStringView key, FromWord fromWord)
{
    const QString word = requireString(object, key);
    if (auto value = fromWord(word))
        return *value;
    throw JsonError(QStringLiteral("Unknown value \"%1\" for \"%2\".").arg(word, key.toString()));
}

template <typename E, typename FromWord>
[[nodiscard]] std::optional<E> optionalEnum(const QJsonObject &object, QStringView key, FromWord fromWord)
{
    const auto word = optionalString(object, key);
    if (!word)
        return std::nullopt;
    if (auto value = fromWord(*word))
        return *value;
    throw JsonError(QStringLiteral("Unknown value \"%1\" for \"%2\".").arg(*word, key.toString()));
}

// Writes `value` under `key` only when present: absent optionals are left out, never null.
template <typename T> void putOptional(QJsonObject &object, const QString &key, const std::optional<T> &value)
{
    if (value)
        object.insert(key, QJsonValue(*value));
}

} // namespace Foundation::Json

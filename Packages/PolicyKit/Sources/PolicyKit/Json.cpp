// The policy library's JSON codec: the shared canonical writer, plus what is the library's own.
// Qt's reader turns integers beyond 64 bits into doubles, which would lose the low word of an undo
// hold; hence the scanner in front of it and the marker the writer prints as digits.
#include "PolicyKit/Json.hpp"

#include "Foundation/Json.hpp"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaType>

#include <cctype>
#include <limits>

namespace PolicyKit::Json {

namespace {

// The member name of the big-integer marker. It starts with U+0000, which no key of ours holds.
const QString &bigIntegerKey()
{
    static const QString key = QStringLiteral("\u0000bigint");
    return key;
}

// -?(0|[1-9][0-9]*), the JSON integer grammar.
bool isIntegerToken(QByteArrayView token)
{
    qsizetype i = 0;
    if (i < token.size() && token[i] == '-')
        ++i;
    if (i == token.size())
        return false;
    if (token[i] == '0')
        return i + 1 == token.size();
    for (; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9')
            return false;
    }
    return true;
}

// The value of an integer token, or nullopt when it does not fit 128 bits.
std::optional<Int128> integerValue(QByteArrayView token)
{
    if (!isIntegerToken(token))
        return std::nullopt;
    const bool negative = token.front() == '-';
    // Accumulate towards the sign so that the most negative value fits too.
    constexpr Int128 max = Int128(~UInt128(0) >> 1);
    constexpr Int128 min = -max - 1;
    Int128 value = 0;
    for (qsizetype i = negative ? 1 : 0; i < token.size(); ++i) {
        const int digit = token[i] - '0';
        if (negative) {
            if (value < (min + digit) / 10)
                return std::nullopt;
            value = value * 10 - digit;
        } else {
            if (value > (max - digit) / 10)
                return std::nullopt;
            value = value * 10 + digit;
        }
    }
    return value;
}

QByteArray integerText(Int128 value)
{
    if (value == 0)
        return QByteArrayLiteral("0");
    const bool negative = value < 0;
    UInt128 magnitude = negative ? UInt128(0) - UInt128(value) : UInt128(value);
    QByteArray digits;
    while (magnitude != 0) {
        digits.prepend(char('0' + int(magnitude % 10)));
        magnitude /= 10;
    }
    if (negative)
        digits.prepend('-');
    return digits;
}

bool fitsInt64(Int128 value)
{
    return value >= Int128(std::numeric_limits<qint64>::min()) && value <= Int128(std::numeric_limits<qint64>::max());
}

// The digits of a big-integer marker, or nullopt when `object` is an ordinary object.
std::optional<QByteArray> bigIntegerDigits(const QJsonObject &object)
{
    if (object.size() != 1 || object.begin().key() != bigIntegerKey() || !object.begin().value().isString())
        return std::nullopt;
    QByteArray digits = object.begin().value().toString().toLatin1();
    if (!integerValue(digits))
        return std::nullopt;
    return digits;
}

// Rewrites every integer token outside the 64-bit range as a big-integer marker object, so that
// Qt's parser (which checks everything else) keeps its exact digits.
QByteArray markBigIntegers(const QByteArray &text, int &marked)
{
    QByteArray out;
    qsizetype copied = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9'))
            continue;
        qsizetype end = i;
        while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '-' ||
                                     text[end] == '+' || text[end] == '.' || text[end] == 'e' || text[end] == 'E'))
            ++end;
        const QByteArrayView token(text.constData() + i, end - i);
        if (auto value = integerValue(token); value && !fitsInt64(*value)) {
            out.append(text.constData() + copied, i - copied);
            out.append("{\"\\u0000bigint\":\"");
            out.append(token.data(), token.size());
            out.append("\"}");
            copied = end;
            ++marked;
        }
        i = end - 1;
    }
    if (copied == 0)
        return text;
    out.append(text.constData() + copied, text.size() - copied);
    return out;
}

// Big-integer markers in a parsed value, to tell the scanner's own from look-alikes in the input.
int countMarkers(const QJsonValue &value)
{
    int count = 0;
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray())
            count += countMarkers(element);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (bigIntegerDigits(object))
            return 1;
        for (auto it = object.begin(); it != object.end(); ++it)
            count += countMarkers(it.value());
    }
    return count;
}

[[noreturn]] void typeError(QStringView what, const char *expected)
{
    throw DecodingError(QStringLiteral("\"%1\" must be %2.").arg(what.toString(), QLatin1String(expected)));
}

// Foundation's reader, for the readers whose rules are Foundation's: its failure in this
// library's type, which the callers catch.
template <typename Read> auto decoding(Read read)
{
    try {
        return read();
    } catch (const Foundation::Json::JsonError &error) {
        throw DecodingError(error.message());
    }
}

// A present, non-null member, or nullopt.
std::optional<QJsonValue> present(const QJsonObject &object, QStringView key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull() || it->isUndefined())
        return std::nullopt;
    return *it;
}

} // namespace

QByteArray write(const QJsonValue &value, Slash slash)
{
    // The shared writer, with the big-integer markers printed as their digits.
    static const Foundation::Json::Literal bigIntegers = [](const QJsonObject &object) {
        return bigIntegerDigits(object);
    };
    try {
        return Foundation::Json::write(
            value, slash == Slash::Escaped ? Foundation::Json::Form::Store : Foundation::Json::Form::Compact,
            bigIntegers);
    } catch (const Foundation::Json::JsonError &error) {
        throw EncodingError(error.message());
    }
}

QJsonValue parse(const QByteArray &text)
{
    QJsonParseError error;
    int marked = 0;
    const QJsonDocument document = QJsonDocument::fromJson(markBigIntegers(text, marked), &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(error.errorString());
    if (!document.isArray() && !document.isObject())
        throw DecodingError(QStringLiteral("Expected a JSON object or array."));
    const QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    // Text that spells a marker itself would come back from `write` as a bare number.
    if (countMarkers(value) != marked)
        throw DecodingError(QStringLiteral("The text uses a reserved member name."));
    return value;
}

QJsonValue integer(Int128 value)
{
    if (fitsInt64(value))
        return QJsonValue(qint64(value));
    return QJsonObject{{bigIntegerKey(), QString::fromLatin1(integerText(value))}};
}

std::optional<Int128> toInteger(const QJsonValue &value)
{
    if (Foundation::Json::isInteger(value))
        return Int128(value.toInteger());
    if (value.isObject()) {
        if (auto digits = bigIntegerDigits(value.toObject()))
            return integerValue(*digits);
    }
    return std::nullopt;
}

QJsonValue member(const QJsonObject &object, QStringView key)
{
    if (auto value = present(object, key))
        return *value;
    throw DecodingError(QStringLiteral("\"%1\" is missing.").arg(key.toString()));
}

QString asString(const QJsonValue &value, QStringView what)
{
    return decoding([&] { return Foundation::Json::asString(value, what); });
}

qint64 asInt(const QJsonValue &value, QStringView what)
{
    const auto number = toInteger(value);
    if (!number || !fitsInt64(*number))
        typeError(what, "a 64-bit integer");
    return qint64(*number);
}

int asInt32(const QJsonValue &value, QStringView what)
{
    const qint64 number = asInt(value, what);
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        typeError(what, "a 32-bit integer");
    return int(number);
}

QJsonObject asObject(const QJsonValue &value, QStringView what)
{
    if (!value.isObject() || bigIntegerDigits(value.toObject()))
        typeError(what, "an object");
    return value.toObject();
}

QJsonArray asArray(const QJsonValue &value, QStringView what)
{
    if (!value.isArray())
        typeError(what, "an array");
    return value.toArray();
}

QString requireString(const QJsonObject &object, QStringView key)
{
    return asString(member(object, key), key);
}

std::optional<QString> optionalString(const QJsonObject &object, QStringView key)
{
    return decoding([&] { return Foundation::Json::optionalString(object, key); });
}

qint64 requireInt(const QJsonObject &object, QStringView key)
{
    return asInt(member(object, key), key);
}

std::optional<qint64> optionalInt(const QJsonObject &object, QStringView key)
{
    if (auto value = present(object, key))
        return asInt(*value, key);
    return std::nullopt;
}

QJsonObject requireObject(const QJsonObject &object, QStringView key)
{
    return asObject(member(object, key), key);
}

QJsonArray requireArray(const QJsonObject &object, QStringView key)
{
    return asArray(member(object, key), key);
}

std::optional<QJsonArray> optionalArray(const QJsonObject &object, QStringView key)
{
    return decoding([&] { return Foundation::Json::optionalArray(object, key); });
}

TaggedCase taggedCase(const QJsonObject &object, std::initializer_list<QStringView> caseNames)
{
    std::optional<TaggedCase> found;
    int matches = 0;
    // Iterate rather than look up: Qt 6.4's lookup by key misses keys outside the BMP.
    for (auto it = object.begin(); it != object.end(); ++it) {
        int index = 0;
        for (QStringView name : caseNames) {
            if (it.key() == name) {
                ++matches;
                found = TaggedCase{index, it.value()};
            }
            ++index;
        }
    }
    if (matches != 1)
        throw DecodingError(QStringLiteral("Invalid number of keys found, expected one."));
    return *found;
}

} // namespace PolicyKit::Json

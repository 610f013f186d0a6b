// The policy library's JSON codec. Qt's writer cannot sort keys by UTF-8 bytes or leave "/"
// unescaped on request, and its reader turns integers beyond 64 bits into doubles, which would
// lose the low word of an undo hold; hence this small writer and the scanner in front of Qt's reader.
#include "PolicyKit/Json.hpp"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaType>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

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

QByteArray numberText(double value)
{
    if (!std::isfinite(value))
        throw EncodingError(QStringLiteral("A number that is not finite cannot be written as JSON."));
    char buffer[400];
    std::to_chars_result result;
    if (value == std::trunc(value) && std::fabs(value) < 1e300) {
        if (value == 0)
            return std::signbit(value) ? QByteArrayLiteral("-0") : QByteArrayLiteral("0");
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    } else {
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    }
    return QByteArray(buffer, int(result.ptr - buffer));
}

bool isInt64Value(const QJsonValue &value)
{
    return value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong;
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

void writeString(QByteArray &out, const QString &text, Slash slash)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out.append('"');
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (u) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '/':
            out.append(slash == Slash::Escaped ? "\\/" : "/");
            break;
        default:
            if (u < 0x20) {
                out.append("\\u00");
                out.append(hex[u >> 4]);
                out.append(hex[u & 0xF]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

void writeValue(QByteArray &out, const QJsonValue &value, Slash slash);

void writeObject(QByteArray &out, const QJsonObject &object, Slash slash)
{
    if (auto digits = bigIntegerDigits(object)) {
        out.append(*digits);
        return;
    }
    struct Member
    {
        QByteArray key;
        QJsonValue value;
    };
    // Values come from the iterator: Qt 6.4's lookup by key misses keys outside the BMP.
    std::vector<Member> members;
    members.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it)
        members.push_back({it.key().toUtf8(), it.value()});
    std::sort(members.begin(), members.end(), [](const Member &a, const Member &b) { return a.key < b.key; });
    out.append('{');
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0)
            out.append(',');
        writeString(out, QString::fromUtf8(members[i].key), slash);
        out.append(':');
        writeValue(out, members[i].value, slash);
    }
    out.append('}');
}

void writeValue(QByteArray &out, const QJsonValue &value, Slash slash)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append("null");
        break;
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        break;
    case QJsonValue::Double:
        out.append(isInt64Value(value) ? QByteArray::number(value.toInteger()) : numberText(value.toDouble()));
        break;
    case QJsonValue::String:
        writeString(out, value.toString(), slash);
        break;
    case QJsonValue::Array: {
        out.append('[');
        bool first = true;
        for (const QJsonValue &element : value.toArray()) {
            if (!first)
                out.append(',');
            first = false;
            writeValue(out, element, slash);
        }
        out.append(']');
        break;
    }
    case QJsonValue::Object:
        writeObject(out, value.toObject(), slash);
        break;
    }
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

// A present, non-null member, or nullopt.
std::optional<QJsonValue> present(const QJsonObject &object, QStringView key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull() || it->isUndefined())
        return std::nullopt;
    return *it;
}

} // namespace

Error::Error(QString description)
    : m_description(std::move(description))
    , m_utf8(m_description.toUtf8())
{
}

QByteArray write(const QJsonValue &value, Slash slash)
{
    QByteArray out;
    writeValue(out, value, slash);
    return out;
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
    if (isInt64Value(value))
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
    if (!value.isString())
        typeError(what, "a string");
    return value.toString();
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
    if (auto value = present(object, key))
        return asString(*value, key);
    return std::nullopt;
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
    if (auto value = present(object, key))
        return asArray(*value, key);
    return std::nullopt;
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

// Canonical JSON writers (our own serialiser: Qt's cannot sort by UTF-8 bytes, escape "/" or print
// numbers in the forms the stored files need) and the strict readers.
#include "Foundation/Json.hpp"
#include "Foundation/JsonString.hpp"
#include "Foundation/Text.hpp"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaType>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace Foundation::Json {

void writeUtf8String(QByteArray &out, QByteArrayView utf8, bool escapeSlash)
{
    static const char hex[] = "0123456789abcdef";
    // No reserve here: an exact reserve for each string of a long document would reallocate the
    // whole document every time, where appending grows it geometrically.
    out.append('"');
    char control[] = "\\u0000";
    const char *const bytes = utf8.data();
    const qsizetype size = utf8.size();
    // Runs of bytes that need no escape are copied whole.
    qsizetype run = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const auto u = static_cast<unsigned char>(bytes[i]);
        const char *escape = nullptr;
        switch (u) {
        case '"':
            escape = "\\\"";
            break;
        case '\\':
            escape = "\\\\";
            break;
        case '\b':
            escape = "\\b";
            break;
        case '\f':
            escape = "\\f";
            break;
        case '\n':
            escape = "\\n";
            break;
        case '\r':
            escape = "\\r";
            break;
        case '\t':
            escape = "\\t";
            break;
        case '/':
            if (!escapeSlash)
                continue;
            escape = "\\/";
            break;
        default:
            if (u >= 0x20)
                continue;
            control[4] = hex[u >> 4];
            control[5] = hex[u & 0xF];
            escape = control;
        }
        out.append(bytes + run, i - run);
        out.append(escape);
        run = i + 1;
    }
    out.append(bytes + run, size - run);
    out.append('"');
}

void writeString(QByteArray &out, const QString &text, bool escapeSlash)
{
    writeUtf8String(out, text.toUtf8(), escapeSlash);
}

namespace {

void writeIndent(QByteArray &out, int depth)
{
    out.append('\n');
    out.append(QByteArray(depth * 2, ' '));
}

struct Writer
{
    Form form;
    const Literal *literal;
};

void writeValue(QByteArray &out, const QJsonValue &value, const Writer &writer, int depth);

void writeObject(QByteArray &out, const QJsonObject &object, const Writer &writer, int depth)
{
    if (writer.literal && *writer.literal) {
        if (std::optional<QByteArray> text = (*writer.literal)(object)) {
            out.append(*text);
            return;
        }
    }
    const Form form = writer.form;
    if (object.isEmpty()) {
        out.append("{}");
        return;
    }
    struct Member
    {
        QByteArray bytes;
        QString key;
        QJsonValue value;
    };
    // Values are taken from the iterator: Qt 6.4's lookup by key misses keys outside the BMP.
    std::vector<Member> members;
    members.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it)
        members.push_back({it.key().toUtf8(), it.key(), it.value()});
    std::sort(members.begin(), members.end(), [](const Member &a, const Member &b) { return a.bytes < b.bytes; });
    const bool pretty = form == Form::Pretty;
    out.append('{');
    bool first = true;
    for (const Member &member : members) {
        if (!first)
            out.append(',');
        first = false;
        if (pretty)
            writeIndent(out, depth + 1);
        writeString(out, member.key, form == Form::Store);
        out.append(pretty ? ": " : ":");
        writeValue(out, member.value, writer, depth + 1);
    }
    if (pretty)
        writeIndent(out, depth);
    out.append('}');
}

void writeArray(QByteArray &out, const QJsonArray &array, const Writer &writer, int depth)
{
    const Form form = writer.form;
    if (array.isEmpty()) {
        out.append("[]");
        return;
    }
    const bool pretty = form == Form::Pretty;
    out.append('[');
    bool first = true;
    for (const QJsonValue &element : array) {
        if (!first)
            out.append(',');
        first = false;
        if (pretty)
            writeIndent(out, depth + 1);
        writeValue(out, element, writer, depth + 1);
    }
    if (pretty)
        writeIndent(out, depth);
    out.append(']');
}

void writeValue(QByteArray &out, const QJsonValue &value, const Writer &writer, int depth)
{
    const Form form = writer.form;
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append("null");
        break;
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        break;
    case QJsonValue::Double:
        if (isInteger(value))
            out.append(QByteArray::number(value.toInteger()));
        else
            out.append(numberText(value.toDouble()));
        break;
    case QJsonValue::String:
        writeString(out, value.toString(), form == Form::Store);
        break;
    case QJsonValue::Array:
        writeArray(out, value.toArray(), writer, depth);
        break;
    case QJsonValue::Object:
        writeObject(out, value.toObject(), writer, depth);
        break;
    }
}

[[noreturn]] void typeError(QStringView key, const char *expected)
{
    throw JsonError(QStringLiteral("\"%1\" must be %2.").arg(key.toString(), QLatin1String(expected)));
}

[[noreturn]] void missing(QStringView key)
{
    throw JsonError(QStringLiteral("\"%1\" is missing.").arg(key.toString()));
}

// A present value, or nullopt for a missing key or null.
std::optional<QJsonValue> present(const QJsonObject &object, QStringView key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull() || it->isUndefined())
        return std::nullopt;
    return *it;
}

QJsonValue required(const QJsonObject &object, QStringView key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isUndefined())
        missing(key);
    return *it;
}

} // namespace

QByteArray write(const QJsonValue &value, Form form, const Literal &literal)
{
    QByteArray out;
    writeValue(out, value, Writer{form, &literal}, 0);
    if (form == Form::Pretty)
        out.append('\n');
    return out;
}

QByteArray numberText(double value)
{
    if (!std::isfinite(value))
        throw JsonError(QStringLiteral("A number that is not finite cannot be written as JSON."));
    // A whole number of 300 digits and more is written with its exponent, as fractions are.
    if (std::fabs(value) >= 1e300)
        return Text::numberBytes(value, Text::NumberForm::Readable);
    return Text::numberBytes(value, Text::NumberForm::Whole);
}

bool isInteger(const QJsonValue &value)
{
    return value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong;
}

QJsonObject parseObject(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonError(error.errorString());
    if (!document.isObject())
        throw JsonError(QStringLiteral("Expected a JSON object."));
    return document.object();
}

QStringList writtenKeys(const QByteArray &bytes)
{
    QStringList keys;
    int depth = 0;
    bool keyNext = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '"') {
            const qsizetype start = i;
            for (++i; i < bytes.size() && bytes.at(i) != '"'; ++i)
                if (bytes.at(i) == '\\')
                    ++i;
            if (depth == 1 && keyNext) {
                // The string as written, unescaped by the parser itself.
                const QJsonDocument key = QJsonDocument::fromJson('[' + bytes.mid(start, i - start + 1) + ']', nullptr);
                keys.append(key.array().at(0).toString());
                keyNext = false;
            }
        } else if (c == '{' || c == '[') {
            keyNext = ++depth == 1;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            keyNext = true;
        }
    }
    return keys;
}

QJsonArray parseArray(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonError(error.errorString());
    if (!document.isArray())
        throw JsonError(QStringLiteral("Expected a JSON array."));
    return document.array();
}

QString asString(const QJsonValue &value, QStringView what)
{
    if (!value.isString())
        typeError(what, "a string");
    return value.toString();
}

qint64 asInt(const QJsonValue &value, QStringView what)
{
    if (!value.isDouble())
        typeError(what, "an integer");
    if (isInteger(value))
        return value.toInteger();
    // Qt keeps integer tokens beyond int64 as doubles; those and fractions are refused.
    typeError(what, "an integer");
}

double asDouble(const QJsonValue &value, QStringView what)
{
    if (!value.isDouble())
        typeError(what, "a number");
    return value.toDouble();
}

QJsonObject asObject(const QJsonValue &value, QStringView what)
{
    if (!value.isObject())
        typeError(what, "an object");
    return value.toObject();
}

namespace {
// The text at `key`, read in place: a string made into a QJsonValue first is copied into a value
// of its own. Missing throws when `required`; null counts as absent otherwise.
std::optional<QString> stringAt(const QJsonObject &object, QStringView key, bool required)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isUndefined() || (!required && it->isNull())) {
        if (required)
            missing(key);
        return std::nullopt;
    }
    if (!it->isString())
        typeError(key, "a string");
    return it->toString();
}
} // namespace

QString requireString(const QJsonObject &object, QStringView key)
{
    return *stringAt(object, key, true);
}

std::optional<QString> optionalString(const QJsonObject &object, QStringView key)
{
    return stringAt(object, key, false);
}

bool requireBool(const QJsonObject &object, QStringView key)
{
    const QJsonValue value = required(object, key);
    if (!value.isBool())
        typeError(key, "true or false");
    return value.toBool();
}

std::optional<bool> optionalBool(const QJsonObject &object, QStringView key)
{
    if (auto value = present(object, key)) {
        if (!value->isBool())
            typeError(key, "true or false");
        return value->toBool();
    }
    return std::nullopt;
}

qint64 requireInt(const QJsonObject &object, QStringView key)
{
    return asInt(required(object, key), key);
}

std::optional<qint64> optionalInt(const QJsonObject &object, QStringView key)
{
    if (auto value = present(object, key))
        return asInt(*value, key);
    return std::nullopt;
}

double requireDouble(const QJsonObject &object, QStringView key)
{
    return asDouble(required(object, key), key);
}

std::optional<double> optionalDouble(const QJsonObject &object, QStringView key)
{
    if (auto value = present(object, key))
        return asDouble(*value, key);
    return std::nullopt;
}

QJsonObject requireObject(const QJsonObject &object, QStringView key)
{
    return asObject(required(object, key), key);
}

std::optional<QJsonObject> optionalObject(const QJsonObject &object, QStringView key)
{
    if (auto value = present(object, key))
        return asObject(*value, key);
    return std::nullopt;
}

QJsonArray requireArray(const QJsonObject &object, QStringView key)
{
    const QJsonValue value = required(object, key);
    if (!value.isArray())
        typeError(key, "an array");
    return value.toArray();
}

std::optional<QJsonArray> optionalArray(const QJsonObject &object, QStringView key)
{
    if (auto value = present(object, key)) {
        if (!value->isArray())
            typeError(key, "an array");
        return value->toArray();
    }
    return std::nullopt;
}

namespace {
QStringList strings(const QJsonArray &array, QStringView key)
{
    QStringList list;
    list.reserve(array.size());
    // Each element read in place, as `stringAt` reads a member.
    for (auto element = array.constBegin(); element != array.constEnd(); ++element) {
        if (!element->isString())
            typeError(key, "a string");
        list.append(element->toString());
    }
    return list;
}
} // namespace

QStringList requireStrings(const QJsonObject &object, QStringView key)
{
    return strings(requireArray(object, key), key);
}

std::optional<QStringList> optionalStrings(const QJsonObject &object, QStringView key)
{
    if (auto array = optionalArray(object, key))
        return strings(*array, key);
    return std::nullopt;
}

} // namespace Foundation::Json

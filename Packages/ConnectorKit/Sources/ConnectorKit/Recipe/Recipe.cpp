#include "ConnectorKit/Recipe/Recipe.hpp"

#include "ConnectorKit/Authoring/RecipeResources.hpp"
#include "ConnectorKit/JSON/ConnectorError.hpp"
#include "ConnectorKit/Validation/SchemaValidator.hpp"

#include <array>
#include <cmath>
#include <cstring>

namespace ConnectorKit {

namespace {
constexpr std::array transformWords{"join", "lowercase", "phone", "trim", "first"};
constexpr std::array styleWords{"none", "headers", "pageParam", "cursor", "linkHeader"};
constexpr std::array authWords{"basic", "bearer", "apiKeyHeader", "apiKeyQuery"};

[[noreturn]] void badKey(const QString &key, const char *what)
{
    throw ConnectorError::invalid(QStringLiteral("Recipe key \"%1\" %2").arg(key, QLatin1String(what)));
}

const JSONValue &requireObject(const JSONValue &value, const QString &key)
{
    if (!value.isObject())
        badKey(key, "must be an object");
    return value;
}

JSONValue requireKey(const JSONValue &object, const QString &key)
{
    if (!object.has(key))
        badKey(key, "is missing");
    return object.member(key);
}

QString requireText(const JSONValue &object, const QString &key)
{
    const JSONValue v = requireKey(object, key);
    if (!v.isString())
        badKey(key, "must be text");
    return v.toString();
}

std::optional<QString> optionalText(const JSONValue &object, const QString &key)
{
    const JSONValue v = object.member(key);
    if (v.isNull())
        return std::nullopt;
    if (!v.isString())
        badKey(key, "must be text");
    return v.toString();
}

qint64 toInteger(const JSONValue &v, const QString &key)
{
    const double d = v.toNumber();
    if (!v.isNumber() || !std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.0e15)
        badKey(key, "must be an integer");
    return qint64(d);
}

qint64 requireInteger(const JSONValue &object, const QString &key)
{
    return toInteger(requireKey(object, key), key);
}

std::optional<qint64> optionalInteger(const JSONValue &object, const QString &key)
{
    const JSONValue v = object.member(key);
    if (v.isNull())
        return std::nullopt;
    return toInteger(v, key);
}

bool requireBool(const JSONValue &object, const QString &key)
{
    const JSONValue v = requireKey(object, key);
    if (!v.isBool())
        badKey(key, "must be true or false");
    return v.toBool();
}

QStringList requireTextList(const JSONValue &object, const QString &key)
{
    const JSONValue v = requireKey(object, key);
    if (!v.isArray())
        badKey(key, "must be a list of texts");
    QStringList result;
    for (const auto &element : v.toArray()) {
        if (!element.isString())
            badKey(key, "must be a list of texts");
        result.append(element.toString());
    }
    return result;
}

template <typename Enum, size_t N>
Enum requireWord(const JSONValue &object, const QString &key, const std::array<const char *, N> &words)
{
    const QString word = requireText(object, key);
    for (size_t i = 0; i < N; ++i) {
        if (word == QLatin1String(words[i]))
            return Enum(i);
    }
    badKey(key, "has an unknown value");
}

MappingTransform readTransform(const JSONValue &json)
{
    requireObject(json, QStringLiteral("transforms"));
    return {requireWord<MappingTransform::Kind>(json, "type", transformWords), optionalText(json, "separator")};
}

FieldMapping readMapping(const JSONValue &json, const QString &field)
{
    requireObject(json, field);
    FieldMapping m;
    m.path = requireText(json, "path");
    const JSONValue transforms = requireKey(json, "transforms");
    if (!transforms.isArray())
        badKey("transforms", "must be a list");
    for (const auto &t : transforms.toArray())
        m.transforms.append(readTransform(t));
    m.verified = requireBool(json, "verified");
    return m;
}

Pagination readPagination(const JSONValue &json)
{
    requireObject(json, QStringLiteral("pagination"));
    Pagination p;
    p.style = requireWord<Pagination::Style>(json, "style", styleWords);
    p.maxPages = requireInteger(json, "maxPages");
    p.totalHeader = optionalText(json, "totalHeader");
    p.pageHeader = optionalText(json, "pageHeader");
    p.pageParam = optionalText(json, "pageParam");
    p.sizeParam = optionalText(json, "sizeParam");
    p.size = optionalInteger(json, "size");
    p.start = optionalInteger(json, "start");
    p.cursorParam = optionalText(json, "cursorParam");
    p.nextPath = optionalText(json, "nextPath");
    return p;
}

RecipeStep readStep(const JSONValue &json)
{
    requireObject(json, QStringLiteral("steps"));
    RecipeStep s;
    // The method is read before anything else so that a write method is named as such.
    s.method = requireText(json, "method");
    if (s.method != QLatin1String("GET"))
        throw ConnectorError::invalid(QStringLiteral("Only GET is permitted"));
    s.id = requireText(json, "id");
    s.path = requireText(json, "path");
    const JSONValue query = requireKey(json, "query");
    if (!query.isObject())
        badKey("query", "must be an object");
    for (const auto &[name, value] : query.toObject()) {
        if (!value.isString())
            badKey(name, "must be text");
        s.query[name] = value.toString();
    }
    s.pagination = readPagination(requireKey(json, "pagination"));
    s.items = requireText(json, "items");
    s.filter = optionalText(json, "filter");
    s.requestVerified = requireBool(json, "requestVerified");
    const JSONValue map = requireKey(json, "map");
    if (!map.isObject())
        badKey("map", "must be an object");
    for (const auto &[field, mapping] : map.toObject())
        s.map[field] = readMapping(mapping, field);
    return s;
}

Authentication readAuth(const JSONValue &json)
{
    requireObject(json, QStringLiteral("auth"));
    Authentication a;
    a.type = requireWord<Authentication::Kind>(json, "type", authWords);
    a.name = optionalText(json, "name");
    a.keySlot = requireText(json, "keySlot");
    a.secretSlot = optionalText(json, "secretSlot");
    return a;
}

JSONValue textArray(const QStringList &list)
{
    JSONValue::Array out;
    for (const auto &t : list)
        out.append(JSONValue::string(t));
    return JSONValue::array(std::move(out));
}

void putOptional(JSONValue::Object &out, const char *key, const std::optional<QString> &value)
{
    if (value)
        out[QLatin1String(key)] = JSONValue::string(*value);
}

void putOptional(JSONValue::Object &out, const char *key, const std::optional<qint64> &value)
{
    if (value)
        out[QLatin1String(key)] = JSONValue::number(double(*value));
}
} // namespace

QString toWord(MappingTransform::Kind kind)
{
    return QLatin1String(transformWords.at(size_t(kind)));
}
QString toWord(Pagination::Style style)
{
    return QLatin1String(styleWords.at(size_t(style)));
}
QString toWord(Authentication::Kind kind)
{
    return QLatin1String(authWords.at(size_t(kind)));
}

Recipe Recipe::fromJson(const JSONValue &document)
{
    SchemaValidator::validate(document, JSONValue::parse(RecipeResources::recipeSchema()));
    requireObject(document, QStringLiteral("$"));
    Recipe r;
    r.recipeFormat = requireInteger(document, "recipeFormat");
    r.capabilitySchema = requireInteger(document, "capabilitySchema");
    r.vendor = requireText(document, "vendor");
    r.version = requireText(document, "version");
    r.docsURL = requireText(document, "docsURL");
    r.baseURL = requireText(document, "baseURL");
    r.variables = requireTextList(document, "variables");
    r.auth = readAuth(requireKey(document, "auth"));
    const JSONValue capabilities = requireKey(document, "capabilities");
    if (!capabilities.isObject())
        badKey("capabilities", "must be an object");
    for (const auto &[name, capability] : capabilities.toObject()) {
        requireObject(capability, name);
        const JSONValue steps = requireKey(capability, "steps");
        if (!steps.isArray())
            badKey("steps", "must be a list");
        CapabilityRecipe c;
        for (const auto &step : steps.toArray())
            c.steps.append(readStep(step));
        r.capabilities[name] = std::move(c);
    }
    r.notes = requireTextList(document, "notes");
    return r;
}

Recipe Recipe::read(const QByteArray &bytes)
{
    return fromJson(JSONValue::parse(bytes));
}

JSONValue Recipe::toJson() const
{
    JSONValue::Object capabilityObjects;
    for (const auto &[name, capability] : capabilities) {
        JSONValue::Array steps;
        for (const RecipeStep &s : capability.steps) {
            JSONValue::Object query;
            for (const auto &[k, v] : s.query)
                query[k] = JSONValue::string(v);
            JSONValue::Object pagination{{"style", JSONValue::string(toWord(s.pagination.style))},
                                         {"maxPages", JSONValue::number(double(s.pagination.maxPages))}};
            putOptional(pagination, "totalHeader", s.pagination.totalHeader);
            putOptional(pagination, "pageHeader", s.pagination.pageHeader);
            putOptional(pagination, "pageParam", s.pagination.pageParam);
            putOptional(pagination, "sizeParam", s.pagination.sizeParam);
            putOptional(pagination, "size", s.pagination.size);
            putOptional(pagination, "start", s.pagination.start);
            putOptional(pagination, "cursorParam", s.pagination.cursorParam);
            putOptional(pagination, "nextPath", s.pagination.nextPath);
            JSONValue::Object map;
            for (const auto &[field, m] : s.map) {
                JSONValue::Array transforms;
                for (const auto &t : m.transforms) {
                    JSONValue::Object tj{{"type", JSONValue::string(toWord(t.type))}};
                    putOptional(tj, "separator", t.separator);
                    transforms.append(JSONValue::object(std::move(tj)));
                }
                map[field] = JSONValue::object({{"path", JSONValue::string(m.path)},
                                                {"transforms", JSONValue::array(std::move(transforms))},
                                                {"verified", JSONValue::boolean(m.verified)}});
            }
            JSONValue::Object step{{"id", JSONValue::string(s.id)},
                                   {"method", JSONValue::string(s.method)},
                                   {"path", JSONValue::string(s.path)},
                                   {"query", JSONValue::object(std::move(query))},
                                   {"pagination", JSONValue::object(std::move(pagination))},
                                   {"items", JSONValue::string(s.items)},
                                   {"requestVerified", JSONValue::boolean(s.requestVerified)},
                                   {"map", JSONValue::object(std::move(map))}};
            putOptional(step, "filter", s.filter);
            steps.append(JSONValue::object(std::move(step)));
        }
        capabilityObjects[name] = JSONValue::object({{"steps", JSONValue::array(std::move(steps))}});
    }
    JSONValue::Object auth{{"type", JSONValue::string(toWord(this->auth.type))},
                           {"keySlot", JSONValue::string(this->auth.keySlot)}};
    putOptional(auth, "name", this->auth.name);
    putOptional(auth, "secretSlot", this->auth.secretSlot);
    return JSONValue::object({{"recipeFormat", JSONValue::number(double(recipeFormat))},
                              {"capabilitySchema", JSONValue::number(double(capabilitySchema))},
                              {"vendor", JSONValue::string(vendor)},
                              {"version", JSONValue::string(version)},
                              {"docsURL", JSONValue::string(docsURL)},
                              {"baseURL", JSONValue::string(baseURL)},
                              {"variables", textArray(variables)},
                              {"auth", JSONValue::object(std::move(auth))},
                              {"capabilities", JSONValue::object(std::move(capabilityObjects))},
                              {"notes", textArray(notes)}});
}

// ---- Transforms ----

JSONValue::Array MappingTransform::apply(const JSONValue::Array &values) const
{
    JSONValue::Array out;
    switch (type) {
    case Kind::join: {
        QStringList texts;
        for (const auto &v : values) {
            if (const auto t = v.text())
                texts.append(*t);
        }
        out.append(JSONValue::string(texts.join(separator.value_or(QStringLiteral(" ")))));
        break;
    }
    case Kind::lowercase:
    case Kind::phone:
    case Kind::trim:
        out.reserve(values.size());
        for (const auto &v : values) {
            const auto t = v.text();
            if (!t)
                continue;
            out.append(JSONValue::string(applyToText(*t)));
        }
        break;
    case Kind::first:
        if (!values.isEmpty())
            out.append(values.first());
        break;
    }
    return out;
}

QString MappingTransform::applyToText(const QString &text) const
{
    switch (type) {
    case Kind::lowercase:
        return text.toLower();
    case Kind::phone:
        return phone(text);
    case Kind::trim:
        return text.trimmed();
    case Kind::join: // one text joined is itself
    case Kind::first:
        break;
    }
    return text;
}

QString MappingTransform::phone(const QString &text)
{
    // Every record of a listing goes through here, so the digits are gathered in one pass, behind
    // room for the longest prefix, into the result itself, which is then cut to size.
    constexpr qsizetype room = 2;
    QString out(room + text.size(), Qt::Uninitialized);
    QChar *const digits = out.data() + room;
    qsizetype count = 0;
    for (const QChar c : text) {
        if (c.isNumber())
            digits[count++] = c;
    }
    QLatin1String prefix("");
    if (count == 10)
        prefix = QLatin1String("+1");
    else if ((count == 11 && digits[0] == QLatin1Char('1')) || text.startsWith(QLatin1Char('+')))
        prefix = QLatin1String("+");
    const qsizetype size = prefix.size() + count;
    if (size == 0)
        return QString(QLatin1String(""));
    QChar *to = digits - prefix.size();
    for (qsizetype i = 0; i < prefix.size(); ++i)
        to[i] = prefix[i];
    if (to != out.data())
        std::memmove(out.data(), to, size_t(size) * sizeof(QChar));
    out.truncate(size);
    // (A long text with few digits does not keep its length's worth of room.)
    if (out.capacity() > 2 * size + 16)
        out.squeeze();
    return out;
}

} // namespace ConnectorKit

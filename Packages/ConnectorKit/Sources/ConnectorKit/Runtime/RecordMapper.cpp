/*
 * Turns one JSON item into a canonical record object by the field mappings of a recipe step.
 * Mappings are first compiled into a plan of parsed JSON paths, which can then serve any number of
 * items. For each item the plan yields a list of values per field, flattened and transformed, and
 * canonicalObject reduces those lists to the record's shape or throws when the record cannot
 * stand. When just the text of a single-valued path is wanted, a shortcut skips the lists. Nothing
 * is kept between calls except a C locale for number parsing.
 */
#include "ConnectorKit/Runtime/RecordMapper.hpp"

#include "ConnectorKit/JSON/JSONPath.hpp"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include <locale.h>

namespace ConnectorKit::RecordMapper {

namespace {
// Null, arrays and objects do not count. Callers dereference text() without a check once this
// holds, so a kind added here must have a text form.
bool isScalar(const JSONValue &v)
{
    return v.isBool() || v.isNumber() || v.isString();
}

// strtod in the C locale, whatever the process locale is.
std::optional<double> cNumber(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QChar first = text.front();
    // strtod skips leading white space, so text such as " 5" would otherwise pass as a number.
    if (first == QLatin1Char(' ') || (first.unicode() >= 0x09 && first.unicode() <= 0x0d))
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    if (bytes.contains('\0'))
        return std::nullopt;
    // Made once and kept for the life of the process. Under a process locale with a decimal comma,
    // plain strtod would stop at the point in "12.5".
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    char *end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    // The whole text must be used up: "12.50" gives 12.5, while "12 USD" stops after two
    // characters and gives none.
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}
} // namespace

// Placeholders in a path are filled in before it is parsed, so a plan holds only for the
// variables, input and step values given here. Its entries follow the map's field name order.
Plan compile(const std::map<QString, FieldMapping> &mappings, const TextMap &variables, const TextMap &input,
             const StepValues &steps)
{
    Plan plan;
    plan.reserve(mappings.size());
    for (const auto &[name, mapping] : mappings)
        plan.push_back(
            {name, JSONPath(Template::render(mapping.path, variables, input, steps, false, true)), mapping.transforms});
    return plan;
}

// Transforms are not compared, so equality means the same mapping only for plans compiled from the
// same field mappings. Entries are paired by position, which works because compile orders them by
// name.
bool samePaths(const Plan &a, const Plan &b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const CompiledMapping &x, const CompiledMapping &y) {
                          return x.field == y.field && x.path.tokens() == y.path.tokens();
                      });
}

JSONValue::Array mappedValues(const JSONValue &item, const CompiledMapping &mapping)
{
    JSONValue::Array found = mapping.path.values(item);
    JSONValue::Array values;
    // Values that need no flattening (the usual single scalar) are taken as found.
    if (std::none_of(found.cbegin(), found.cend(), [](const JSONValue &v) { return v.isArray() || v.isNull(); })) {
        values = std::move(found);
    } else {
        // Just one level is opened and only outer nulls are dropped: "a", ["b", ["c"], null], null
        // becomes "a", "b", ["c"], null.
        for (const JSONValue &value : std::as_const(found)) {
            if (value.isArray())
                values.append(value.toArray());
            else if (!value.isNull())
                values.append(value);
        }
    }
    for (const MappingTransform &transform : mapping.transforms)
        values = transform.apply(values);
    return values;
}

// Looks at the first value alone: a leading null or object gives none even when a scalar follows.
std::optional<QString> firstText(const JSONValue::Array &values)
{
    if (values.isEmpty() || !isScalar(values.first()))
        return std::nullopt;
    return values.first().text();
}

// The transforms of a single scalar act on its text alone, so no list is built.
std::optional<QString> scalarText(const JSONValue &item, const CompiledMapping &mapping, JSONPath::Hint *hint)
{
    // None also comes back for a missing or non-scalar value, so a caller cannot tell from it
    // which case applied.
    if (!mapping.path.isSingle())
        return std::nullopt;
    const JSONValue *value = hint ? mapping.path.single(item, *hint) : mapping.path.single(item);
    if (!value || !isScalar(*value))
        return std::nullopt;
    std::optional<QString> text = value->text();
    for (const MappingTransform &transform : mapping.transforms)
        *text = transform.applyToText(*text);
    return text;
}

// Non-scalars are left out, so positions in the result may not match those in the input.
QStringList texts(const JSONValue::Array &values)
{
    QStringList out;
    out.reserve(values.size());
    for (const JSONValue &v : values) {
        if (isScalar(v))
            out.append(*v.text());
    }
    return out;
}

Fields fields(const JSONValue &item, const Plan &plan)
{
    Fields out;
    // A field whose path found nothing still gets an entry with an empty list; canonicalObject
    // then counts it as mapped.
    for (const CompiledMapping &mapping : plan)
        out[mapping.field] = mappedValues(item, mapping);
    return out;
}

// Compiles the mappings on each call; for many items, compile once and use the overload above.
Fields fields(const JSONValue &item, const std::map<QString, FieldMapping> &mappings, const TextMap &variables,
              const TextMap &input, const StepValues &steps)
{
    return fields(item, compile(mappings, variables, input, steps));
}

JSONValue canonicalObject(const JSONValue &item, const Fields &fields, Capability capability)
{
    JSONValue::Object object{{QStringLiteral("raw"), item}};
    for (const auto &[name, values] : fields) {
        JSONValue value;
        if (name == QLatin1String("emails") || name == QLatin1String("phones") || name == QLatin1String("tenantIDs")) {
            JSONValue::Array texts;
            for (const JSONValue &v : values) {
                if (isScalar(v))
                    texts.append(JSONValue::string(*v.text()));
            }
            value = JSONValue::array(std::move(texts));
        } else if (name == QLatin1String("amount")) {
            // Text that is not a number leaves the amount null instead of failing the record.
            if (!values.isEmpty() && isScalar(values.first())) {
                if (const auto number = cNumber(*values.first().text()))
                    value = JSONValue::number(*number);
            }
        } else if (!values.isEmpty() && isScalar(values.first())) {
            value = JSONValue::string(*values.first().text());
        }
        if (name.startsWith(QLatin1String("address."))) {
            // The address built so far is read, extended and put back, so "address.city" adds
            // "city" beside the parts set by earlier fields.
            JSONValue::Object address = object[QStringLiteral("address")].toObject();
            address[name.mid(8)] = value;
            object[QStringLiteral("address")] = JSONValue::object(std::move(address));
        } else {
            object[name] = value;
        }
    }
    // Lists the recipe does not map become empty arrays, so these three keys are arrays in every
    // record.
    for (const char *list : {"emails", "phones", "tenantIDs"}) {
        if (!object.count(QLatin1String(list)))
            object[QLatin1String(list)] = JSONValue::array({});
    }
    // The default depends on the capability and applies only without a role mapping; a mapped role
    // that found no value is already present as null and stays so.
    if (!object.count(QStringLiteral("role"))) {
        const char *role = capability == Capability::owners    ? "owner"
                           : capability == Capability::tenants ? "tenant"
                           : capability == Capability::vendors ? "vendor"
                                                               : "client";
        object[QStringLiteral("role")] = JSONValue::string(QLatin1String(role));
    }
    const auto id = object.count(QStringLiteral("id")) ? object.at(QStringLiteral("id")).text() : std::nullopt;
    if (!id || id->isEmpty())
        throw ConnectorError::invalid(QStringLiteral("Mapped record lacks id"));
    // JSON has no form for these, so the record cannot be written.
    const auto amount = object.find(QStringLiteral("amount"));
    // Parsing lets such values through: "1e999" overflows to infinity and "nan" is accepted by
    // strtod_l.
    if (amount != object.end() && amount->second.isNumber() && !std::isfinite(amount->second.toNumber()))
        throw ConnectorError::invalid(QStringLiteral("Canonical mapping failed for ") + toWord(capability));
    return JSONValue::object(std::move(object));
}

} // namespace ConnectorKit::RecordMapper

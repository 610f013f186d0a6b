/*
 * Walks a JSON value and its schema together and throws at the first mismatch, naming the path
 * reached, such as "$.steps[2].id". checkAt is the centre: it follows a reference, tests the
 * choices and the type, then picks further checks by the value's kind. The array and object
 * helpers call checkAt again for their children, and checkChoices does so for each option. `root`
 * is handed down unchanged so that a reference at any depth resolves against the whole document,
 * and `depth` grows with each nested call so that the recursion ends.
 */
#include "ConnectorKit/Validation/SchemaValidator.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cmath>
#include <optional>

namespace ConnectorKit::SchemaValidator {

namespace {
// A "$ref" chain that loops back on itself ({"$ref": "#"}) would recurse for ever; no schema of
// ours nests anywhere near this deep.
constexpr int maxSchemaDepth = 64;

[[noreturn]] void violation(const QString &path)
{
    throw ConnectorError::invalid(QStringLiteral("Schema violation at ") + path);
}

// Reads a limit from the keyword's text. "2" gives 2, while "1.5", a missing text or a number
// beyond qint64 gives none, and the callers then apply no limit.
std::optional<qint64> givesInteger(const JSONValue &keyword)
{
    const auto text = keyword.text();
    if (!text)
        return std::nullopt;
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    if (!re.match(*text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Counts characters as a reader sees them: "e" followed by a combining accent is two UTF-16 units
// but counts as one. The finder starts at position 0, so each boundary it reaches closes one
// character, and an empty text counts 0.
qsizetype graphemes(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool typeFits(const QString &type, const JSONValue &value)
{
    switch (value.kind()) {
    case JSONValue::Kind::Bool:
        return type == QLatin1String("boolean");
    case JSONValue::Kind::Number:
        // A number written 2.0 fits "integer" as well as "number", since only its value counts.
        // Infinity equals its own truncation, hence the test that the value is finite.
        return type == QLatin1String("number") ||
               (type == QLatin1String("integer") && std::isfinite(value.toNumber()) &&
                std::trunc(value.toNumber()) == value.toNumber());
    case JSONValue::Kind::String:
        return type == QLatin1String("string");
    case JSONValue::Kind::Array:
        return type == QLatin1String("array");
    case JSONValue::Kind::Object:
        return type == QLatin1String("object");
    case JSONValue::Kind::Null:
        return false;
    }
    return false;
}

// Declared ahead because the helpers below and checkAt call each other.
void checkAt(const JSONValue &value, const JSONValue &schema, const JSONValue &root, const QString &path, int depth);

// Follows references inside `root` only. "#/defs/step" is split into "defs" and "step", each
// looked up as a member of the one before. A reference that leads nowhere is reported at the path
// of the value being checked, not at a place in the schema.
JSONValue resolveRef(const QString &ref, const JSONValue &root, const QString &path)
{
    if (!ref.startsWith(QLatin1String("#/")))
        violation(path);
    JSONValue target = root;
    for (const QString &part : ref.mid(2).split(QLatin1Char('/')))
        target = target.member(part);
    if (target.isNull())
        violation(path);
    return target;
}

// The three keywords are independent: a value must pass each one that is present. They apply to
// values of every kind, which is why they run before the switch in checkAt.
void checkChoices(const JSONValue &value, const JSONValue &schema, const JSONValue &root, const QString &path,
                  int depth)
{
    const JSONValue constant = schema.member("const");
    if (!constant.isNull() && value != constant)
        violation(path);

    const JSONValue enumeration = schema.member("enum");
    if (enumeration.isArray() && !enumeration.toArray().contains(value))
        violation(path);

    const JSONValue anyOf = schema.member("anyOf");
    if (anyOf.isArray()) {
        // One fitting option is enough, and an empty list of options fails every value. The errors
        // of the options are dropped, so the failure is reported at this value even if the
        // mismatch lay deeper. Exceeding the depth limit inside an option also counts as not
        // fitting.
        bool passed = false;
        for (const JSONValue &option : anyOf.toArray()) {
            try {
                checkAt(value, option, root, path, depth + 1);
                passed = true;
                break;
            } catch (const ConnectorError &) {
                // an option that does not fit; try the next
            }
        }
        if (!passed)
            violation(path);
    }
}

// Both bounds are inclusive: a minimum of 1 accepts 1 and refuses 0.5.
void checkNumber(const JSONValue &value, const JSONValue &schema, const QString &path)
{
    const JSONValue minimum = schema.member("minimum");
    if (minimum.isNumber() && minimum.toNumber() > value.toNumber())
        violation(path);
    const JSONValue maximum = schema.member("maximum");
    if (maximum.isNumber() && maximum.toNumber() < value.toNumber())
        violation(path);
}

void checkArray(const JSONValue &value, const JSONValue &schema, const JSONValue &root, const QString &path, int depth)
{
    const auto &elements = value.toArray();
    if (const auto min = givesInteger(schema.member("minItems")); min && elements.size() < *min)
        violation(path);
    const JSONValue unique = schema.member("uniqueItems");
    if (unique.isBool() && unique.toBool()) {
        // Compares each element with those before it, so the work grows with the square of the
        // length: 100 distinct elements take 4950 comparisons.
        for (qsizetype i = 1; i < elements.size(); ++i) {
            for (qsizetype j = 0; j < i; ++j) {
                if (elements[i] == elements[j])
                    violation(path);
            }
        }
    }
    const JSONValue items = schema.member("items");
    if (!items.isNull()) {
        for (qsizetype i = 0; i < elements.size(); ++i)
            checkAt(elements[i], items, root, path + QStringLiteral("[%1]").arg(i), depth + 1);
    }
}

// Required names are tested first, then each member, then the count. A member with a schema under
// "properties" is checked against that; any other is refused when "additionalProperties" is false,
// checked when it is an object, and accepted otherwise.
void checkObject(const JSONValue &value, const JSONValue &schema, const JSONValue &root, const QString &path, int depth)
{
    for (const JSONValue &name : schema.member("required").elements()) {
        const auto text = name.text();
        if (text && !value.has(*text))
            violation(path);
    }
    const JSONValue properties = schema.member("properties");
    const JSONValue additional = schema.member("additionalProperties");
    for (const auto &[key, member] : value.toObject()) {
        const JSONValue propertySchema = properties.member(key);
        const QString memberPath = path + QLatin1Char('.') + key;
        if (!propertySchema.isNull()) {
            checkAt(member, propertySchema, root, memberPath, depth + 1);
        } else if (additional.isBool() && !additional.toBool()) {
            // Reported at the object that holds the extra key: an unexpected "x" inside "$.auth"
            // gives "$.auth".
            violation(path);
        } else if (additional.isObject()) {
            checkAt(member, additional, root, memberPath, depth + 1);
        }
    }
    // Counts all members, whether or not "properties" lists them. The cast keeps the comparison
    // signed.
    if (const auto min = givesInteger(schema.member("minProperties")); min && qint64(value.toObject().size()) < *min)
        violation(path);
}

void checkAt(const JSONValue &value, const JSONValue &schema, const JSONValue &root, const QString &path, int depth)
{
    // A schema that is not an object sets no rules, so any value passes.
    if (!schema.isObject())
        return;
    // Depths 0 to 64 are checked and 65 throws. Nested values, options and references all draw on
    // the same allowance, so deep data can reach it too.
    if (depth > maxSchemaDepth)
        violation(path);

    // The referenced schema replaces this one, so keywords written beside "$ref" are not looked
    // at. The depth must grow here as well: a loop of references stays on the same value, and
    // nothing else would stop it.
    if (const auto ref = schema.member("$ref").text()) {
        checkAt(value, resolveRef(*ref, root, path), root, path, depth + 1);
        return;
    }

    checkChoices(value, schema, root, path, depth);

    if (const auto type = schema.member("type").text()) {
        if (!typeFits(*type, value))
            violation(path);
    }

    // Chosen by the value's kind, not by "type", so a keyword meant for another kind has no
    // effect: "minLength" does not touch a number.
    switch (value.kind()) {
    case JSONValue::Kind::Number:
        checkNumber(value, schema, path);
        break;
    case JSONValue::Kind::String:
        if (const auto min = givesInteger(schema.member("minLength")); min && graphemes(value.toString()) < *min)
            violation(path);
        break;
    case JSONValue::Kind::Array:
        checkArray(value, schema, root, path, depth);
        break;
    case JSONValue::Kind::Object:
        checkObject(value, schema, root, path, depth);
        break;
    default:
        break;
    }
}
} // namespace

// Paths in errors continue from the `path` given, so a caller checking part of a document gets
// them in terms of the whole.
void check(const JSONValue &value, const JSONValue &schema, const JSONValue &root, const QString &path)
{
    checkAt(value, schema, root, path, 0);
}

void validate(const JSONValue &value, const JSONValue &schema)
{
    checkAt(value, schema, schema, QStringLiteral("$"), 0);
}

} // namespace ConnectorKit::SchemaValidator

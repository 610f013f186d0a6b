/*
 * Turns a model's answer into a typed recipe with its open points, and builds the request that
 * asks for one. decode() is the strict way in: schema, field readers and recipe rules run in turn,
 * then each mapping left unverified must have an explanation, and the first failure throws.
 * fromJson() alone checks the answer's shape but not those explanations.
 */
#include "ConnectorKit/Authoring/RecipeAuthoringSpec.hpp"

#include "ConnectorKit/Authoring/RecipeResources.hpp"
#include "ConnectorKit/JSON/ConnectorError.hpp"
#include "ConnectorKit/Validation/RecipeValidator.hpp"
#include "ConnectorKit/Validation/SchemaValidator.hpp"

#include <QSet>

namespace ConnectorKit {

namespace {
// member() yields null both for an absent key and for a value that is no object, so one type test
// covers both. Empty text passes.
QString requireText(const JSONValue &json, const char *key)
{
    const JSONValue v = json.member(QLatin1String(key));
    if (!v.isString())
        throw ConnectorError::invalid(
            QStringLiteral("Answer key \"%1\" is missing or not text").arg(QLatin1String(key)));
    return v.toString();
}

JSONValue requireArray(const JSONValue &json, const char *key)
{
    const JSONValue v = json.member(QLatin1String(key));
    if (!v.isArray())
        throw ConnectorError::invalid(
            QStringLiteral("Answer key \"%1\" is missing or not a list").arg(QLatin1String(key)));
    return v;
}
} // namespace

UnverifiedMapping UnverifiedMapping::fromJson(const JSONValue &json)
{
    return {requireText(json, "capability"), requireText(json, "field"), requireText(json, "reason")};
}

JSONValue UnverifiedMapping::toJson() const
{
    return JSONValue::object({{"capability", JSONValue::string(capability)},
                              {"field", JSONValue::string(field)},
                              {"reason", JSONValue::string(reason)}});
}

AuthoringResponse AuthoringResponse::fromJson(const JSONValue &json)
{
    if (!json.isObject() || !json.has(QStringLiteral("recipe")))
        throw ConnectorError::invalid(QStringLiteral("Answer key \"recipe\" is missing"));
    AuthoringResponse response;
    response.recipe = Recipe::fromJson(json.member(QStringLiteral("recipe")));
    // Copies of an array value share one list, so the list walked here is also held by `json`,
    // which must outlive the loop.
    for (const JSONValue &entry : requireArray(json, "unverifiedMappings").toArray())
        response.unverifiedMappings.append(UnverifiedMapping::fromJson(entry));
    for (const JSONValue &question : requireArray(json, "questions").toArray()) {
        if (!question.isString())
            throw ConnectorError::invalid(QStringLiteral("Answer key \"questions\" must hold texts"));
        response.questions.append(question.toString());
    }
    return response;
}

JSONValue AuthoringResponse::toJson() const
{
    JSONValue::Array mappings;
    for (const auto &m : unverifiedMappings)
        mappings.append(m.toJson());
    JSONValue::Array qs;
    for (const auto &q : questions)
        qs.append(JSONValue::string(q));
    return JSONValue::object({{"recipe", recipe.toJson()},
                              {"unverifiedMappings", JSONValue::array(std::move(mappings))},
                              {"questions", JSONValue::array(std::move(qs))}});
}

AuthoringResponse AuthoringResponse::decode(const QByteArray &bytes)
{
    const JSONValue answer = JSONValue::parse(bytes);
    SchemaValidator::validate(answer, JSONValue::parse(RecipeAuthoringSpec::responseSchema()));
    AuthoringResponse response = fromJson(answer);
    // The validator gets the recipe as it was read, written back to JSON. Its result is dropped;
    // the call is there for the exception that stops a recipe breaking the rules.
    RecipeValidator::decode(response.recipe.toJson().toJson());
    // Keys have the form "capability.field", so a field left unverified in two steps of one
    // capability needs a single explanation.
    QSet<QString> required;
    for (const auto &[name, capability] : response.recipe.capabilities) {
        for (const RecipeStep &step : capability.steps) {
            for (const auto &[field, mapping] : step.map) {
                if (!mapping.verified)
                    required.insert(name + QLatin1Char('.') + field);
            }
        }
    }
    QSet<QString> given;
    for (const auto &m : response.unverifiedMappings)
        given.insert(m.capability + QLatin1Char('.') + m.field);
    // This is a superset test: surplus explanations pass, and when nothing is unverified an empty
    // list is enough.
    if (!given.contains(required))
        throw ConnectorError::invalid(QStringLiteral("Author must explain every unverified mapping"));
    return response;
}

QByteArray RecipeAuthoringSpec::responseSchema()
{
    return RecipeResources::data(QStringLiteral("authoring/response.schema.json"));
}

QString RecipeAuthoringSpec::prompt(const QString &vendor, const QString &docsURL,
                                    const QList<Capability> &capabilities)
{
    QString text = QString::fromUtf8(RecipeResources::data(QStringLiteral("authoring/prompt.md")));
    JSONValue::Array names;
    for (const Capability c : capabilities)
        names.append(JSONValue::string(toWord(c)));
    // Encoding the inputs as JSON escapes quotes and line breaks inside them, which keeps the data
    // on one line. Objects sort their names, so capabilities is written first, then docsURL and
    // vendor.
    const JSONValue data = JSONValue::object({{"vendor", JSONValue::string(vendor)},
                                              {"docsURL", JSONValue::string(docsURL)},
                                              {"capabilities", JSONValue::array(std::move(names))}});
    return text + QStringLiteral("\nRequest data:\n") + QString::fromUtf8(data.toJson());
}

} // namespace ConnectorKit

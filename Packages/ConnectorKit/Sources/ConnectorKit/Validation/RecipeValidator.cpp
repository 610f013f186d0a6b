/*
 * Checks a recipe in a fixed order and throws at the first rule it breaks: recipe-wide settings,
 * then the steps of each capability, then the fields its last step must map. The ids of steps
 * already passed are collected on the way, which is how a reference to a later step is caught.
 * Paths are tested by putting a sample word in place of their references and parsing the result.
 * decode reads, validates and throws, while the overload of validate that takes bytes wraps decode
 * and turns the exception into an error entry. The two functions that list unverified parts reject
 * nothing.
 */
#include "ConnectorKit/Validation/RecipeValidator.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"
#include "ConnectorKit/JSON/JSONPath.hpp"
#include "ConnectorKit/JSON/Template.hpp"
#include "ConnectorKit/Runtime/RequestBuilder.hpp"
#include "ConnectorKit/Schema/Canonical.hpp"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace ConnectorKit {

namespace {
[[noreturn]] void reject(const QString &message)
{
    throw ConnectorError::invalid(message);
}

bool nonEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

void checkDocsURL(const QString &docsURL)
{
    // Tested as written: the parser would lower-case an "HTTPS" scheme.
    const auto url = docsURL.startsWith(QLatin1String("https://")) ? ConnectorURL::parse(docsURL) : std::nullopt;
    // A docs URL without the exact prefix arrives here as nullopt, so `url` has to be tested
    // before its host is read. A URL that parses but has no host is refused too.
    if (!url || url->host().value_or(QString()).isEmpty())
        reject(QStringLiteral("Invalid docs URL"));
}

// Takes each reference apart at its dots. "input.x" must have exactly two parts, "vars.x" two
// parts and a declared name, and "steps.s.path" at least three parts with "s" among the earlier
// steps. Any other first word is refused.
void checkReferences(const QString &text, const QSet<QString> &declared, const QSet<QString> &earlierSteps)
{
    for (const QString &ref : Template::references(text)) {
        const QStringList parts = ref.split(QLatin1Char('.'));
        if (parts.size() < 2)
            reject(QStringLiteral("Invalid template reference"));
        if (parts[0] == QLatin1String("input")) {
            if (parts.size() != 2)
                reject(QStringLiteral("Invalid input reference"));
            continue;
        }
        if (parts[0] == QLatin1String("vars")) {
            if (parts.size() != 2 || !declared.contains(parts[1]))
                reject(QStringLiteral("Unknown variable"));
            continue;
        }
        if (parts[0] != QLatin1String("steps"))
            reject(QStringLiteral("Unknown template reference"));
        if (parts.size() < 3 || !earlierSteps.contains(parts[1]))
            reject(QStringLiteral("Step reference must point backwards"));
        // Built only so that the path is parsed; the object is dropped at once. For
        // "steps.find.owner.id" the text parsed is "owner.id".
        JSONPath(parts.mid(2).join(QLatin1Char('.')));
    }
}

// References have no value until a recipe runs, so each is replaced by a sample word and the path
// that results must parse.
void checkPathWithExamples(const QString &text)
{
    JSONPath(Template::replaceReferences(text, QStringLiteral("example")));
}

// The page limit holds for every style. headers and pageParam share the size and parameter names,
// headers also needs the total header, and cursor needs its own parameter and a next path.
void checkPagination(const Pagination &p)
{
    if (p.maxPages < 1 || p.maxPages > 1000)
        reject(QStringLiteral("Invalid page limit"));
    if (p.style == Pagination::Style::headers || p.style == Pagination::Style::pageParam) {
        // The size must be known to exist before it is dereferenced. It may be 1 to 10000
        // inclusive; `start` may be left out, and 0 is accepted.
        if (!p.size || *p.size < 1 || *p.size > 10000 || !nonEmpty(p.pageParam) || !nonEmpty(p.sizeParam) ||
            (p.start && *p.start < 0))
            reject(QStringLiteral("Missing page parameters"));
    }
    if (p.style == Pagination::Style::headers && !nonEmpty(p.totalHeader))
        reject(QStringLiteral("Missing total header"));
    if (p.style == Pagination::Style::cursor) {
        if (!nonEmpty(p.cursorParam) || !p.nextPath)
            reject(QStringLiteral("Missing cursor parameters"));
        JSONPath(*p.nextPath);
    }
}
} // namespace

void RecipeValidator::validate(const Recipe &recipe)
{
    // Both versions must match exactly, so a newer recipe is refused just as an older one is.
    if (recipe.recipeFormat != 1 || recipe.capabilitySchema != CanonicalFields::schemaVersion)
        reject(QStringLiteral("Unsupported schema version"));
    checkDocsURL(recipe.docsURL);
    // A set drops repeats, so the variables a, b, a give a set of 2 against a list of 3 and are
    // refused.
    const QSet<QString> declared(recipe.variables.begin(), recipe.variables.end());
    if (declared.size() != recipe.variables.size())
        reject(QStringLiteral("Duplicate variables"));
    TextMap examples;
    for (const QString &name : recipe.variables)
        examples.insert(name, QStringLiteral("example"));
    // Called for its checks alone, with a sample value for each variable; the result is discarded
    // and anything it throws ends the validation.
    RequestBuilder::baseURL(recipe, examples);

    const Authentication &auth = recipe.auth;
    if (auth.type == Authentication::Kind::basic && !nonEmpty(auth.secretSlot))
        reject(QStringLiteral("Basic auth needs a secret slot"));
    if (auth.type == Authentication::Kind::apiKeyHeader || auth.type == Authentication::Kind::apiKeyQuery) {
        static const QRegularExpression keyName(QStringLiteral("^[A-Za-z0-9_-]+$"));
        if (!nonEmpty(auth.name) || !keyName.match(*auth.name).hasMatch())
            reject(QStringLiteral("Invalid auth key name"));
    }
    // Reading `*auth.name` relies on the block above, which has already refused a header key
    // without a name. Keep this check after it.
    if (auth.type == Authentication::Kind::apiKeyHeader && RequestBuilder::isReservedHeaderName(*auth.name))
        reject(QStringLiteral("Reserved auth header"));

    for (const auto &[name, capabilityRecipe] : recipe.capabilities) {
        const auto capability = capabilityFromWord(name);
        if (!capability || capabilityRecipe.steps.isEmpty())
            reject(QStringLiteral("Unknown or empty capability"));
        const QSet<QString> allowed = CanonicalFields::allowed(modelOf(*capability));
        // Starts empty for each capability, so two capabilities may use the same step id and
        // neither can refer to the other's steps.
        QSet<QString> earlier;
        for (const RecipeStep &step : capabilityRecipe.steps) {
            // The method is compared with case, so "get" is refused. A repeated id would make
            // "steps.id" references ambiguous.
            if (step.method != QLatin1String("GET") || earlier.contains(step.id))
                reject(QStringLiteral("Invalid step"));
            RequestBuilder::validatePath(step.path);

            // Gathers the path, items, query values, filter and mapping paths, so that one loop
            // holds them all to the same reference rules.
            QStringList texts{step.path, step.items};
            for (const auto &[key, value] : step.query)
                texts.append(value);
            if (step.filter)
                texts.append(*step.filter);
            for (const auto &[field, mapping] : step.map)
                texts.append(mapping.path);
            for (const QString &text : texts)
                checkReferences(text, declared, earlier);

            checkPathWithExamples(step.items);
            if (step.filter)
                checkPathWithExamples(*step.filter);
            for (const auto &[field, mapping] : step.map) {
                if (!allowed.contains(field))
                    reject(QStringLiteral("Noncanonical mapping: ") + field);
                checkPathWithExamples(mapping.path);
            }
            checkPagination(step.pagination);
            // Added only after the step's own checks, so a step cannot refer to itself.
            earlier.insert(step.id);
        }
        // Only the last step is held to the required fields; earlier steps may map fewer. The list
        // is not empty here, since a capability without steps was refused above.
        const auto &last = capabilityRecipe.steps.last().map;
        if (!last.count(QStringLiteral("id")))
            reject(QStringLiteral("Missing id mapping"));
        // Either address field is enough for a capability that yields places.
        if ((*capability == Capability::listPlaces || *capability == Capability::findPlace) &&
            !last.count(QStringLiteral("address.line1")) && !last.count(QStringLiteral("address.full")))
            reject(QStringLiteral("Missing address mapping"));
        if (modelOf(*capability) == CanonicalModel::party && !last.count(QStringLiteral("name")))
            reject(QStringLiteral("Missing name mapping"));
    }
}

Recipe RecipeValidator::decode(const QByteArray &data)
{
    Recipe recipe = Recipe::read(data);
    validate(recipe);
    return recipe;
}

namespace {
QStringList sortedByCodePoint(QStringList list)
{
    // UTF-8 bytes sort in code point order, while QString's own comparison goes by UTF-16 units.
    // That one would put U+1F600, whose first unit is 0xD83D, before U+FF01.
    std::sort(list.begin(), list.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    return list;
}
} // namespace

QStringList RecipeValidator::unverifiedMappingLines(const Recipe &recipe)
{
    QStringList names;
    for (const auto &entry : recipe.capabilities)
        names.append(entry.first);
    QStringList lines;
    // Sorting the names here makes the output independent of the container's own order, while the
    // steps keep the order in which they run.
    for (const QString &name : sortedByCodePoint(names)) {
        for (const RecipeStep &step : recipe.capabilities.at(name).steps) {
            QStringList fields;
            for (const auto &[field, mapping] : step.map) {
                if (!mapping.verified)
                    fields.append(field);
            }
            for (const QString &field : sortedByCodePoint(fields))
                lines.append(name + QLatin1Char('.') + step.id + QLatin1Char('.') + field);
        }
    }
    return lines;
}

QStringList RecipeValidator::unverifiedRequestLines(const Recipe &recipe)
{
    QStringList lines;
    for (const auto &[name, capability] : recipe.capabilities) {
        for (const RecipeStep &step : capability.steps) {
            if (!step.requestVerified)
                lines.append(name + QLatin1Char('.') + step.id + QStringLiteral(": request not verified"));
        }
    }
    // Whole lines are sorted, so unlike the mapping lines these do not keep step order: a step "b"
    // that runs before "a" is listed after it.
    return sortedByCodePoint(lines);
}

ValidationReport RecipeValidator::validate(const QByteArray &data)
{
    ValidationReport report;
    try {
        const Recipe recipe = decode(data);
        report.unverifiedMappings = unverifiedMappingLines(recipe);
        report.warnings = unverifiedRequestLines(recipe);
    } catch (const std::exception &error) {
        // When decode throws, the two lists filled after it stay empty, so the report holds the
        // error alone.
        report.errors = QStringList{errorText(error)};
    }
    return report;
}

} // namespace ConnectorKit

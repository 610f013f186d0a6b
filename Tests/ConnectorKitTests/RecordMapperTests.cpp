// Mapping items into canonical records.
#include "ConnectorTestSupport.hpp"

#include "ConnectorKit/Runtime/PartyMapping.hpp"
#include "ConnectorKit/Runtime/RecordMapper.hpp"

namespace RecordMapperTestsFile {
namespace {

using namespace ConnectorKit;
using ConnectorTest::errorOf;

// Maps small JSON items into canonical records and compares the fields, or the error text, with
// what is expected. Most tests go through two helpers: one turns field and path pairs into
// mappings without transforms, the other parses the item, compiles the mappings into a plan and
// maps the item by that plan for a given capability. The last test needs no expected values: it
// sends the same items through two routes to a Party and requires the same record or the same
// error from both.
std::map<QString, FieldMapping> maps(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    std::map<QString, FieldMapping> out;
    // Assignment lets a later entry for the same field replace an earlier one, and the map sorts
    // by field name, so the order in which a test lists its fields has no effect.
    for (const auto &[field, path] : entries)
        out[QString::fromLatin1(field)] = FieldMapping{QString::fromLatin1(path), {}, true};
    return out;
}

// The record type must be named at the call, as no argument gives it. The only template value
// supplied is "who", which leaves a reference such as {input.missing} unresolved.
template <typename Record> Record map(const char *item, std::map<QString, FieldMapping> mappings, Capability capability)
{
    const JSONValue value = JSONValue::parse(QByteArray(item));
    return RecordMapper::map<Record>(value, RecordMapper::compile(mappings, {}, {{"who", "x"}}, {}), capability);
}

// A party mapped straight into the record, or the error it raised, as text to compare.
template <typename Mapping> QString outcome(Mapping mapping)
{
    try {
        return QString::fromUtf8(mapping().toJson().toJson());
    } catch (const ConnectorError &error) {
        // The prefix keeps an error from equalling any record's JSON text, so two routes agree
        // only if both succeed alike or both fail with the same message. Other exception types
        // pass through and fail the test.
        return QStringLiteral("error: ") + error.description();
    }
}

TEST(RecordMapper, IdsBecomeText)
{
    const struct
    {
        const char *item;
        // 9007199254740993 is 2^53 + 1, which a double cannot hold, so this row fails if an id
        // passes through floating point. The list row shows that the first value is taken.
        const char *id;
    } cases[] = {{R"({"id": 1042})", "1042"},
                 {R"({"id": 10.5})", "10.5"},
                 {R"({"id": true})", "true"},
                 {R"({"id": 9007199254740993})", "9007199254740993"},
                 {R"({"id": ["a", "b"]})", "a"}};
    for (const auto &c : cases)
        EXPECT_EQ(map<WorkOrder>(c.item, maps({{"id", "$.id"}}), Capability::openWorkOrders).id,
                  QString::fromLatin1(c.id));
    // An absent, null, object or empty id all count as no id.
    for (const char *item : {R"({})", R"({"id": null})", R"({"id": {}})", R"({"id": ""})"})
        EXPECT_EQ(errorOf([&] {
                      map<WorkOrder>(item, maps({{"id", "$.id"}}), Capability::openWorkOrders);
                  }),
                  QStringLiteral("Mapped record lacks id"))
            << item;
    EXPECT_EQ(errorOf([] { map<WorkOrder>(R"({"id": 1})", maps({}), Capability::openWorkOrders); }),
              QStringLiteral("Mapped record lacks id"));
}

TEST(RecordMapper, ListsFirstValuesAndRaw)
{
    const char *item = R"({"id": 1, "e": [["x@y", null], 5, {"o": 1}], "n": ["A", "B"]})";
    const Party p = map<Party>(item, maps({{"id", "$.id"}, {"emails", "$.e[*]"}, {"name", "$.n"}}), Capability::owners);
    // The path reaches three values: the inner list is flattened and its null dropped, 5 becomes
    // text, and the object is left out.
    EXPECT_EQ(p.emails, (QStringList{"x@y", "5"}));
    EXPECT_TRUE(p.phones.isEmpty());
    EXPECT_EQ(p.name, QStringLiteral("A"));
    // No role is mapped, so it follows from the capability.
    EXPECT_EQ(p.role, PartyRole::owner);
    EXPECT_EQ(p.raw, JSONValue::parse(QByteArray(item)));
}

TEST(RecordMapper, Amounts)
{
    const struct
    {
        const char *value;
        // An empty optional means the text was not read as a number, which leaves the record valid
        // but without an amount. Separators, currency signs and leading spaces are not tolerated,
        // yet an exponent and a hex prefix are: "0x10" gives 16.
        std::optional<double> amount;
    } cases[] = {{R"("12.50")", 12.5},      {R"("1,200")", std::nullopt}, {R"("$5")", std::nullopt},
                 {R"(" 5")", std::nullopt}, {R"("")", std::nullopt},      {"1200", 1200.0},
                 {"true", std::nullopt},    {"null", std::nullopt},       {R"("1e3")", 1000.0},
                 {R"("0x10")", 16.0}};
    for (const auto &c : cases) {
        const QByteArray item = QByteArray(R"({"id": 1, "a": )") + c.value + "}";
        const WorkOrder w =
            map<WorkOrder>(item.constData(), maps({{"id", "$.id"}, {"amount", "$.a"}}), Capability::openWorkOrders);
        EXPECT_EQ(w.amount, c.amount) << c.value;
    }
    // These do parse, but to values that are not finite, and that fails the whole record instead
    // of leaving the amount empty.
    for (const char *value : {R"("inf")", R"("nan")"})
        EXPECT_EQ(
            errorOf([&] {
                const QByteArray item = QByteArray(R"({"id": 1, "a": )") + value + "}";
                map<WorkOrder>(item.constData(), maps({{"id", "$.id"}, {"amount", "$.a"}}), Capability::openWorkOrders);
            }),
            QStringLiteral("Canonical mapping failed for openWorkOrders"))
            << value;
}

TEST(RecordMapper, RolesAndRequiredFields)
{
    const char *item = R"({"id": 1, "name": "Ann", "role": "Owner"})";
    // The item has a role, but no mapping reads it, so the capability decides: client here, vendor
    // below.
    EXPECT_EQ(map<Party>(item, maps({{"id", "$.id"}, {"name", "$.name"}}), Capability::findParty).role,
              PartyRole::client);
    EXPECT_EQ(map<Party>(item, maps({{"id", "$.id"}, {"name", "$.name"}}), Capability::vendors).role,
              PartyRole::vendor);
    const struct
    {
        std::map<QString, FieldMapping> mappings;
        Capability capability;
        // A mapped role must be a known spelling, so "Owner" fails, and one whose path finds
        // nothing fails too instead of falling back to the capability. The last two rows break
        // while the mappings are compiled, and their errors keep their own text.
        const char *error;
    } failures[] = {
        {maps({{"id", "$.id"}, {"name", "$.name"}, {"role", "$.role"}}), Capability::owners,
         "Canonical mapping failed for owners"},
        {maps({{"id", "$.id"}, {"name", "$.name"}, {"role", "$.none"}}), Capability::owners,
         "Canonical mapping failed for owners"},
        {maps({{"id", "$.id"}, {"name", "$.none"}}), Capability::tenants, "Canonical mapping failed for tenants"},
        {maps({{"id", "$.id"}, {"unitInfo", "$.name"}}), Capability::listPlaces,
         "Canonical mapping failed for listPlaces"},
        {maps({{"id", "$[?(@.name == '{input.missing}')]"}}), Capability::owners, "Unresolved template reference"},
        {maps({{"id", "id"}}), Capability::owners, "JSONPath must start with $"},
    };
    for (const auto &f : failures)
        EXPECT_EQ(errorOf([&] { map<Party>(item, f.mappings, f.capability); }), QString::fromLatin1(f.error));
    // A Place can have unitInfo, but not as the plain text "Ann".
    EXPECT_EQ(errorOf([&] {
                  map<Place>(item, maps({{"id", "$.id"}, {"unitInfo", "$.name"}}), Capability::listPlaces);
              }),
              QStringLiteral("Canonical mapping failed for listPlaces"));
}

TEST(RecordMapper, AddressFieldsShareOneObject)
{
    // The id sits between address fields on purpose: each dotted name must add to the same
    // address, not start a new one. A path that finds nothing leaves its part unset.
    const Place p = map<Place>(
        R"({"id": 1, "l": "12 Elm St", "c": "Springfield"})",
        maps({{"address.line1", "$.l"}, {"id", "$.id"}, {"address.city", "$.c"}, {"address.unit", "$.none"}}),
        Capability::listPlaces);
    EXPECT_EQ(p.address.line1, QStringLiteral("12 Elm St"));
    EXPECT_EQ(p.address.city, QStringLiteral("Springfield"));
    EXPECT_FALSE(p.address.unit);
}

TEST(RecordMapper, PartiesMappedStraightMatchTheCanonicalObject)
{
    using Kind = MappingTransform::Kind;
    const MappingTransform phone{Kind::phone, {}}, trim{Kind::trim, {}}, lower{Kind::lowercase, {}},
        first{Kind::first, {}}, join{Kind::join, QStringLiteral("+")};
    const char *items[] = {
        R"({"id": 7, "n": "Ann", "e": ["a@x", 3, null, {"o": 1}], "p": "555 0100", "r": "tenant"})",
        R"({"id": "", "n": "Ann"})",
        R"({"id": [1, 2], "n": [["Bo"]], "r": "Owner", "p": [true, 1.5]})",
        R"({"n": "No id"})",
        R"({"id": 1, "n": null, "r": null})",
        R"({"id": 2, "n": {"x": 1}, "a": "inf"})",
        R"({"id": " 7 ", "n": " Ann LEE ", "e": " A@X.test ", "p": "+1 (555) 0100", "r": " Tenant"})",
        R"({"id": 12, "n": 5, "e": true, "p": 15550100123, "r": "vendor"})",
        R"({"id": ["X 1"], "n": [" a ", "B"], "e": ["C@x", " d "], "p": ["555-0100", 5550100111]})"};
    const std::map<QString, FieldMapping> mappingSets[] = {
        maps({{"id", "$.id"}, {"name", "$.n"}, {"emails", "$.e[*]"}, {"phones", "$.p"}}),
        maps({{"id", "$.id"}, {"name", "$.n"}, {"role", "$.r"}, {"tenantIDs", "$.e"}}),
        maps({{"id", "$.id"}, {"name", "$.n"}, {"role", "$.none"}}),
        maps({{"id", "$.id"}, {"unitInfo", "$.n"}}),
        maps({{"id", "$.id"}, {"name", "$.n"}, {"amount", "$.a"}}),
        maps({{"id", "$.id"}, {"name", "$.n"}, {"raw", "$.r"}}),
        maps({{"id", "$.id"}, {"name", "$.n"}, {"address.city", "$.n"}}),
        // Transforms, alone and chained, over single values, numbers and lists.
        {{"id", {"$.id", {phone}, true}},
         {"name", {"$.n", {trim, lower}, true}},
         {"emails", {"$.e", {lower, trim}, true}},
         {"phones", {"$.p", {phone}, true}}},
        {{"id", {"$.id", {first, trim}, true}},
         {"name", {"$.n", {join, trim}, true}},
         {"emails", {"$.e", {join}, true}},
         {"phones", {"$.p", {first, phone}, true}},
         {"role", {"$.r", {trim, lower}, true}}},
    };
    for (const char *text : items) {
        const JSONValue item = JSONValue::parse(QByteArray(text));
        for (const auto &mappings : mappingSets) {
            // Compiled outside the error capture, so every mapping set must compile; only mapping
            // failures are compared.
            const auto plan = RecordMapper::compile(mappings, {}, {}, {});
            for (const Capability capability : {Capability::owners, Capability::vendors, Capability::findParty}) {
                const QString viaObject = outcome(
                    [&] { return RecordMapper::record<Party>(item, RecordMapper::fields(item, plan), capability); });
                // A new PartyMapping for each comparison carries nothing over from the item
                // before. It is started with the plan before it maps, and appends its record to
                // the list, so the last entry is the one just made.
                const auto straight = [&] {
                    PartyMapping mapping;
                    RecipeStep step;
                    step.map = mappings;
                    mapping.start(plan, step);
                    QList<Party> into;
                    mapping.map(item, plan, capability, into);
                    return into.constLast();
                };
                // Names the failing set by its alphabetically first field and its size, such as
                // "address.city 3".
                EXPECT_EQ(outcome(straight), viaObject)
                    << text << " " << mappings.begin()->first.toStdString() << " " << mappings.size();
            }
        }
    }
}

} // namespace
} // namespace RecordMapperTestsFile

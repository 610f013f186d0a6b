// Capabilities, models, allowed fields and the canonical record types' JSON forms.
#include "ConnectorTestSupport.hpp"

#include "ConnectorKit/Schema/Canonical.hpp"

namespace CanonicalTestsFile {
namespace {

using namespace ConnectorKit;
using ConnectorTest::errorOf;

JSONValue json(const char *text)
{
    return JSONValue::parse(QByteArray(text));
}

TEST(Canonical, WordsAreExact)
{
    EXPECT_EQ(capabilityFromWord("listPlaces"), Capability::listPlaces);
    EXPECT_FALSE(capabilityFromWord("ListPlaces"));
    EXPECT_FALSE(canonicalModelFromWord("Place"));
    EXPECT_FALSE(partyRoleFromWord("Owner"));
    EXPECT_EQ(allCapabilities().size(), 7);
    EXPECT_EQ(toWord(allCapabilities().last()), QStringLiteral("vendors"));
    EXPECT_EQ(modelOf(Capability::openWorkOrders), CanonicalModel::workOrder);
    EXPECT_EQ(modelOf(Capability::findParty), CanonicalModel::party);
    EXPECT_EQ(modelOf(Capability::findPlace), CanonicalModel::place);
}

TEST(Canonical, AllowedFields)
{
    const auto place = CanonicalFields::allowed(CanonicalModel::place);
    EXPECT_TRUE(place.contains("address.line1"));
    EXPECT_FALSE(place.contains("address"));
    EXPECT_FALSE(place.contains("line1"));
    EXPECT_EQ(CanonicalFields::allowed(CanonicalModel::account), (QSet<QString>{"id", "name"}));
    for (const auto model : allCanonicalModels())
        EXPECT_FALSE(CanonicalFields::allowed(model).contains("raw"));
}

TEST(Canonical, DecodingRules)
{
    const Place empty = Place::fromJson(json(R"({"id": "1", "address": {}, "raw": {"x": 1}})"));
    EXPECT_EQ(empty.address, Address{});
    EXPECT_EQ(empty.raw, json(R"({"x": 1})"));
    const struct
    {
        const char *json;
        bool place;
        bool ok;
    } cases[] = {
        {R"({"id": "1", "raw": null})", true, false},
        {R"({"id": "1", "address": {"line1": 5}, "raw": null})", true, false},
        {R"({"id": "1", "address": {"line1": null}, "unitInfo": null, "raw": null, "extra": 1})", true, true},
        {R"({"id": 1, "address": {}, "raw": null})", true, false},
        {R"({"id": "1", "name": "A", "emails": [], "phones": [], "role": "lead", "raw": 1})", false, true},
        {R"({"id": "1", "name": "A", "emails": [], "phones": [], "role": "boss", "raw": 1})", false, false},
        {R"({"id": "1", "name": "A", "phones": [], "role": "owner", "raw": 1})", false, false},
        {R"({"id": "1", "name": "A", "emails": [], "phones": [], "role": "owner"})", false, false},
    };
    for (const auto &c : cases) {
        const QString error = errorOf([&] {
            if (c.place)
                Place::fromJson(json(c.json));
            else
                Party::fromJson(json(c.json));
        });
        EXPECT_EQ(error == QStringLiteral("<no error>"), c.ok) << c.json << " -> " << error.toStdString();
    }
}

TEST(Canonical, EncodingAndEquality)
{
    const Place place{"p1", Address{"12 Elm St", {}, {}, {}, {}, {}}, {}, JSONValue()};
    EXPECT_EQ(place.toJson().toJson(), QByteArray(R"({"address":{"line1":"12 Elm St"},"id":"p1","raw":null})"));
    WorkOrder a = WorkOrder::fromJson(json(R"({"id": "w", "amount": 1200, "raw": {"a": 1}})"));
    EXPECT_EQ(a.toJson().member("amount").toJson(), QByteArray("1200"));
    WorkOrder b = a;
    EXPECT_EQ(a, b);
    b.raw = json(R"({"a": 2})");
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.describe().contains(QLatin1String("raw: {\"a\":1}")));
    const Party party =
        Party::fromJson(json(R"({"id": "1", "name": "A", "emails": ["e"], "phones": [], "role": "tenant", "raw": 1})"));
    EXPECT_EQ(Party::fromJson(party.toJson()), party);
}

} // namespace
} // namespace CanonicalTestsFile

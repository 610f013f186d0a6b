// The project index: reading with its adjustments, and the look-ups.
#include "CorvickCore/Domain/People.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <gtest/gtest.h>

namespace PeopleTestsFile {
namespace {

using namespace Corvick;

// Two projects sharing an address; people with phone, e-mail and digit-less handles.
const char *indexText = R"({"projects":[
 {"id":"pm","name":"Property Co","playbook":[
    {"id":"r1","trigger":"vendorEstimate","action":"Ask the owner","sendTo":"owner","scope":{"place":{"_0":"elm"}}},
    {"id":"r2","trigger":"payment","action":"Log it"},
    {"id":"r3","trigger":"vendorEstimate","action":"Second rule","notes":"Hard floor"}],
  "places":[{"id":"elm","address":"12 Elm Street","aliases":["Unit B"],"projectID":"other"},
            {"id":"void","address":"","aliases":[]}],
  "people":[
    {"id":"ann","name":"Ann","endpoints":[{"kind":"phone","value":"+1 555 010 0123"},
                                          {"kind":"email","value":"ann@example.com","personIDs":["ann","bo"],"resolution":"shared"}],
     "relationships":[{"role":"owner","place":"elm","personID":"zed","projectID":"zz"},{"role":"owner","placeID":"oak","facts":[]}]},
    {"id":"cy","name":"Cy","endpoints":[{"kind":"handle","value":"slack:UXYZ"}],"relationships":[{"role":"owner"}]},
    {"id":"dee","name":"Dee","endpoints":[{"kind":"handle","value":"basecamp:team"}]}]},
 {"id":"home","name":"Personal","places":[{"id":"elm2","address":"12 elm street"}],
  "people":[{"id":"ann","name":"Ann","endpoints":[{"kind":"phone","value":"555.010.0123"}],
             "relationships":[{"role":"owner","place":"elm"}]},
            {"id":"eve","name":"Eve","endpoints":[{"kind":"phone","value":"(555) 010-9999"}]}]},
 {"id":"shop","name":"Shop","people":[{"id":"fay","name":"Fay","endpoints":[{"kind":"phone","value":"555-010-9999"}]}]}]})";

ProjectIndex sampleIndex()
{
    return ProjectIndex::fromJson(Json::parseObject(indexText));
}

TEST(People, ReadingStampsOwnIdentifiersAndTiesEndpoints)
{
    const ProjectIndex index = sampleIndex();
    const Project &project = index.projects[0];
    EXPECT_EQ(project.places[0].projectID, QStringLiteral("pm"));
    EXPECT_EQ(project.places[1].aliases, QStringList());
    const Person &ann = project.people[0];
    EXPECT_EQ(ann.relationships[0].personID, QStringLiteral("ann"));
    EXPECT_EQ(ann.relationships[0].projectID, QStringLiteral("pm"));
    EXPECT_EQ(ann.relationships[1].place, QStringLiteral("oak")); // read from "placeID"
    EXPECT_FALSE(ann.relationships[0].facts);
    EXPECT_EQ(ann.relationships[1].facts, QStringList());
    EXPECT_EQ(ann.endpoints[0].personIDs, QStringList{QStringLiteral("ann")});
    EXPECT_EQ(ann.endpoints[0].resolution, Endpoint::Resolution::resolved);
    EXPECT_EQ(ann.endpoints[1].resolution, Endpoint::Resolution::shared);
    QStringList ids = ann.endpoints[1].personIDs;
    ids.sort();
    EXPECT_EQ(ids, (QStringList{QStringLiteral("ann"), QStringLiteral("bo")}));
    EXPECT_TRUE(project.people[2].relationships.isEmpty());

    // Written back and read again, nothing changes; "placeID" is written as "place".
    const QByteArray text = Json::compact(index.toJson());
    EXPECT_EQ(Json::compact(ProjectIndex::fromJson(Json::parseObject(text)).toJson()), text);
    EXPECT_FALSE(text.contains("placeID"));
    EXPECT_TRUE(text.contains(R"("facts":[])"));
}

TEST(People, UnreadableIndexes)
{
    EXPECT_TRUE(ProjectIndex::fromJson(Json::parseObject(R"({"projects":[]})")).projects.isEmpty());
    const char *cases[] = {
        "{}",
        R"({"projects":[{"id":"p"}]})",
        R"({"projects":[{"id":"p","name":"P","people":[{"id":"a","name":"A","relationships":[{"role":"boss"}]}]}]})",
        R"({"projects":[{"id":"p","name":"P","playbook":[{"id":"r","trigger":"t","action":"a","sendTo":"Owner"}]}]})",
        R"({"projects":[{"id":"p","name":"P","playbook":[{"id":"r","trigger":"t","action":"a","scope":{}}]}]})",
        R"({"projects":[{"id":"p","name":"P","playbook":[{"id":"r","trigger":"t","action":"a","scope":{"place":{"_0":"x"},"everywhere":{}}}]}]})",
        R"({"projects":[{"id":"p","name":"P","places":[{"id":"x"}]}]})",
    };
    for (const char *text : cases)
        EXPECT_THROW((void)ProjectIndex::fromJson(Json::parseObject(text)), Json::JsonError) << text;
    try {
        (void)MemoryScope::fromJson(Json::parseObject("{}"));
        ADD_FAILURE() << "an empty scope read";
    } catch (const Json::JsonError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Invalid number of keys found, expected one."));
    }
}

TEST(People, PlaceMatching)
{
    const ProjectIndex index = sampleIndex();
    const auto check = [&](const char *text, const char *placeID) {
        const auto found = index.place(QString::fromUtf8(text));
        if (!placeID)
            EXPECT_FALSE(found) << text;
        else
            EXPECT_TRUE(found && found->second.id == QString::fromUtf8(placeID) &&
                        found->first.id == found->second.projectID)
                << text;
    };
    check("Leak at 12 ELM STREET again", "elm"); // first project wins over "home"
    check("the uni b door", nullptr);
    check("subunit b needs paint", "elm"); // inside a longer word
    check("nothing here", nullptr);
    check("", nullptr);
}

TEST(People, OwnersRulesAndContext)
{
    const ProjectIndex index = sampleIndex();
    const QList<Endpoint> owners = index.owner(QStringLiteral("elm"));
    ASSERT_EQ(owners.size(), 3); // Ann in "pm" (two endpoints) and again in "home"
    EXPECT_EQ(owners[2].value, QStringLiteral("555.010.0123"));
    EXPECT_TRUE(index.owner(QStringLiteral("nowhere")).isEmpty());

    const QList<PlaybookRule> rules = index.rules(QStringLiteral("pm"), QStringLiteral("vendorEstimate"));
    ASSERT_EQ(rules.size(), 2);
    EXPECT_EQ(rules[1].id, QStringLiteral("r3"));
    EXPECT_TRUE(index.rules(QStringLiteral("pm"), QStringLiteral("VendorEstimate")).isEmpty());
    EXPECT_TRUE(index.rules(QStringLiteral("nope"), QStringLiteral("payment")).isEmpty());

    const QJsonObject narrowed = Json::parseObject(index.context(QStringLiteral("cy"), QStringLiteral("pm")).toUtf8());
    EXPECT_EQ(narrowed.value(QStringLiteral("people")).toArray().size(), 1);
    const QJsonObject nobody = Json::parseObject(index.context(QStringLiteral("zz"), QStringLiteral("pm")).toUtf8());
    EXPECT_EQ(nobody.value(QStringLiteral("people")).toArray().size(), 0);
    EXPECT_EQ(nobody.value(QStringLiteral("playbook")).toArray().size(), 3);
    EXPECT_EQ(Json::parseObject(index.context(std::nullopt, QStringLiteral("pm")).toUtf8())
                  .value(QStringLiteral("people"))
                  .toArray()
                  .size(),
              3);
    EXPECT_TRUE(index.context(std::nullopt, QStringLiteral("nope")).isEmpty());
}

TEST(People, PersonForAnAddress)
{
    const ProjectIndex index = sampleIndex();
    const std::optional<QString> pm = QStringLiteral("pm");
    struct Case
    {
        const char *handle;
        std::optional<QString> project;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"(555) 010-0123", std::nullopt, QStringLiteral("ann")}, // Ann in two projects counts once
        {"ANN@EXAMPLE.COM", std::nullopt, QStringLiteral("ann")},
        {" ann@example.com", std::nullopt, std::nullopt}, // e-mail forms are not trimmed
        {"555 010 9999", std::nullopt, std::nullopt},     // Eve and Fay share it
        {"555 010 9999", QStringLiteral("home"), QStringLiteral("eve")},
        {"555 010 0123", QStringLiteral("shop"), std::nullopt},
        // Digit-less handles have nothing to compare by: Cy's and Dee's handles must not match any
        // other digit-less handle, and the one such handle in "pm" alone must not stand for it.
        {"slack:UXYZ", pm, std::nullopt},
        {"someone", pm, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(index.personID(QString::fromUtf8(c.handle), c.project), c.expected) << c.handle;
}

} // namespace
} // namespace PeopleTestsFile

// Loading the project index folds the index's addresses into the store's endpoints; every
// outcome is recorded as the health of the source "projects".
#include "CorvickCore/Store/Store.hpp"

#include "TestSupport/TestSupport.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace StoreProjectIndexTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::writeFile;

const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-03T16:05:09Z"), Qt::ISODate);

class StoreProjectIndexTest : public CorvickTest::TempDirTest
{
protected:
    ManualClock clock{start};

    const SourceFreshness *entry(const Store &store, const QString &id)
    {
        for (const SourceFreshness &freshness : store.freshness()) {
            if (freshness.id == id)
                return &freshness;
        }
        return nullptr;
    }
};

TEST_F(StoreProjectIndexTest, IndexAddressesMergeIntoKnownEndpointsOrAreAppended)
{
    Store store(path(), clock);
    store.setEndpoints({
        Endpoint(std::nullopt, Endpoint::Kind::phone, "+1 555 010 0100", Endpoint::Resolution::resolved, {"p1"}),
        Endpoint(std::nullopt, Endpoint::Kind::email, "Ann@Example.com", Endpoint::Resolution::unresolved, {}),
        Endpoint(std::nullopt, Endpoint::Kind::handle, "slack:U1", Endpoint::Resolution::resolved, {"p9"}),
        // Same identifier as an index endpoint below with another address.
        Endpoint(QStringLiteral("email:bob@example.com"), Endpoint::Kind::email, "old-bob@example.com",
                 Endpoint::Resolution::resolved, {"p4"}),
    });
    ASSERT_TRUE(writeFile(path("projects.json"), R"({"projects": [{"id": "pr1", "name": "Rentals", "people": [
        {"id": "p2", "name": "Pat", "endpoints": [
            {"kind": "phone", "value": "(555) 010-0100"},
            {"kind": "email", "value": "  ann@example.COM "},
            {"kind": "handle", "value": "slack:u1"},
            {"kind": "handle", "value": "5550100100"}]},
        {"id": "p3", "name": "Sam", "endpoints": [
            {"kind": "phone", "value": "555.010.0199"}]},
        {"id": "p1", "name": "Lee", "endpoints": [
            {"kind": "phone", "value": "5550100199"},
            {"id": "email:bob@example.com", "kind": "email", "value": "bob@example.com"}]}]}]})"));
    store.loadProjects();

    struct Expected
    {
        QString id;
        QString value;
        QStringList personIDs;
        Endpoint::Resolution resolution;
    };
    const QList<Expected> expected{
        {"phone:5550100100", "+1 555 010 0100", {"p1", "p2"}, Endpoint::Resolution::shared},
        {"email:ann@example.com", "Ann@Example.com", {"p2"}, Endpoint::Resolution::resolved},
        // A handle differing only in letter case is another address, but its identifier (the
        // key, which lower-cases handles) is taken: it merges rather than duplicating the id.
        {"handle:slack:u1", "slack:U1", {"p2", "p9"}, Endpoint::Resolution::shared},
        // Same identifier, other address: merged likewise.
        {"email:bob@example.com", "old-bob@example.com", {"p1", "p4"}, Endpoint::Resolution::shared},
        // A handle that looks like a phone number never merges with a phone endpoint.
        {"handle:5550100100", "5550100100", {"p2"}, Endpoint::Resolution::resolved},
        // Appended for Sam, then Lee's copy of the number merges into it in the same pass.
        {"phone:5550100199", "555.010.0199", {"p1", "p3"}, Endpoint::Resolution::shared},
    };
    ASSERT_EQ(store.endpoints().size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const Endpoint &endpoint = store.endpoints().at(i);
        EXPECT_EQ(endpoint.id, expected[i].id) << i;
        EXPECT_EQ(endpoint.value, expected[i].value) << i;
        EXPECT_EQ(endpoint.personIDs, expected[i].personIDs) << i;
        EXPECT_EQ(endpoint.resolution, expected[i].resolution) << i;
    }
    EXPECT_EQ(store.projects().projects.size(), 1);

    // A second pass over the same file changes no endpoint, and says nothing.
    const QList<Endpoint> once = store.endpoints();
    QSignalSpy endpointsChanged(&store, &Store::endpointsChanged);
    store.loadProjects();
    EXPECT_EQ(store.endpoints(), once);
    EXPECT_EQ(endpointsChanged.count(), 0);
}

TEST_F(StoreProjectIndexTest, AnIndexThatChangesAnEndpointIsSavedAndOneThatChangesNoneIsNot)
{
    const auto index = [](const char *phone) {
        return QByteArray(R"({"projects": [{"id": "pr1", "name": "Rentals", "people": [{"id": "p1", "name": "Lee",
            "endpoints": [{"kind": "phone", "value": ")") +
               phone + R"("}]}]}]})";
    };
    {
        Store store(path(), clock);
        ASSERT_TRUE(writeFile(path("projects.json"), index("5550100100")));
        store.loadProjects();
        ASSERT_TRUE(store.save());

        // The same index again: nothing to tell, and a row changed behind the store's back stays
        // as it is, since the save has no endpoint to write.
        store.database()->exec("UPDATE endpoints SET data = replace(data, '5550100100', '5550100111')");
        QSignalSpy endpointsChanged(&store, &Store::endpointsChanged);
        store.loadProjects();
        EXPECT_EQ(endpointsChanged.count(), 0);
        ASSERT_TRUE(store.save());
        const QList<SQLRow> rows = store.database()->rows("SELECT data FROM endpoints");
        ASSERT_EQ(rows.size(), 1);
        EXPECT_TRUE(rows.first().value(0).string().value_or(QString()).contains(u"5550100111"));

        // Another address in the index: told once and written.
        ASSERT_TRUE(writeFile(path("projects.json"), index("5550100199")));
        store.loadProjects();
        EXPECT_EQ(endpointsChanged.count(), 1);
        ASSERT_TRUE(store.save());
    }
    Store reopened(path(), clock);
    QStringList ids;
    for (const Endpoint &endpoint : reopened.endpoints())
        ids.append(endpoint.id);
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"phone:5550100100", "phone:5550100199"}));
}

TEST_F(StoreProjectIndexTest, UnreadableIndexKeepsWhatWasLoadedAndShowsTheError)
{
    Store store(path(), clock);
    ASSERT_TRUE(writeFile(path("projects.json"),
                          R"({"projects": [{"id": "pr1", "name": "Rentals", "people": [{"id": "p1", "name": "Lee",
                              "endpoints": [{"kind": "phone", "value": "5550100100"}]}]}]})"));
    store.loadProjects();
    const QList<Endpoint> endpoints = store.endpoints();
    ASSERT_EQ(endpoints.size(), 1);

    clock.advanceSeconds(60);
    ASSERT_TRUE(writeFile(path("projects.json"), "{\"projects\": [oops"));
    store.loadProjects();
    EXPECT_EQ(store.endpoints(), endpoints);
    EXPECT_EQ(store.projects().projects.size(), 1);
    const SourceFreshness *failed = entry(store, "projects");
    ASSERT_TRUE(failed);
    ASSERT_TRUE(failed->lastError);
    EXPECT_FALSE(failed->lastError->isEmpty());
    EXPECT_EQ(failed->lastErrorAt, start.addSecs(60));
    EXPECT_EQ(failed->lastSuccessAt, start);
    EXPECT_FALSE(store.readOnly());

    clock.advanceSeconds(60);
    ASSERT_TRUE(writeFile(path("projects.json"), R"({"projects": []})"));
    store.loadProjects();
    const SourceFreshness *fixed = entry(store, "projects");
    EXPECT_FALSE(fixed->lastError);
    EXPECT_EQ(fixed->lastSuccessAt, start.addSecs(120));
    EXPECT_EQ(fixed->lastErrorAt, start.addSecs(60));
}

TEST_F(StoreProjectIndexTest, FreshnessKeepsOneEntryPerSourceAndTheLastOfEachOutcome)
{
    Store store(path(), clock);
    store.setFreshness({});
    store.recordFreshness("mail", QString()); // an empty text is still an error
    const SourceFreshness *mail = entry(store, "mail");
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->lastError, QString());
    EXPECT_EQ(mail->lastErrorAt, start);
    EXPECT_FALSE(mail->lastSuccessAt);

    store.editFreshness([](QList<SourceFreshness> &list) { list[0].collectionNote = QStringLiteral("note"); });
    clock.advanceSeconds(10);
    store.recordFreshness("mail", std::nullopt);
    store.recordFreshness("quo", std::nullopt);
    clock.advanceSeconds(10);
    store.recordFreshness("quo", QStringLiteral("Quo: 401"));

    ASSERT_EQ(store.freshness().size(), 2);
    mail = entry(store, "mail");
    EXPECT_FALSE(mail->lastError);
    EXPECT_EQ(mail->lastErrorAt, start);
    EXPECT_EQ(mail->lastSuccessAt, start.addSecs(10));
    EXPECT_EQ(mail->collectionNote, "note");
    const SourceFreshness *quo = entry(store, "quo");
    EXPECT_EQ(quo->lastError, "Quo: 401");
    EXPECT_EQ(quo->lastErrorAt, start.addSecs(20));
    EXPECT_EQ(quo->lastSuccessAt, start.addSecs(10));
}

// A record written under another spelling of the same source (the demo's "Slack", "Messages") is
// that source's record: a second one would have Today say it is up to date and unreadable at once.
TEST_F(StoreProjectIndexTest, FreshnessOfOneSourceUnderAnotherSpellingIsTheSameRecord)
{
    Store store(path(), clock);
    const auto record = [](const char *id) {
        return SourceFreshness{QString::fromLatin1(id), std::nullopt, QDateTime(), std::nullopt, std::nullopt};
    };
    store.setFreshness({record("Messages"), record("Slack"), record("Quo"), record("slack")});
    store.recordFreshness("imessage", QStringLiteral("chat.db: file not found"));
    store.recordFreshness("slack", QStringLiteral("Reconnect Slack"));
    store.recordFreshness("mail", std::nullopt);

    QStringList ids;
    for (const SourceFreshness &source : store.freshness())
        ids.append(source.id);
    EXPECT_EQ(ids, QStringList({"imessage", "slack", "Quo", "mail"}));
    EXPECT_EQ(entry(store, "imessage")->lastError, "chat.db: file not found");
    EXPECT_EQ(entry(store, "slack")->lastError, "Reconnect Slack");
    EXPECT_FALSE(entry(store, "Quo")->lastError);
}

// A source switched off in config.json keeps its stored record, but the records the owner's screens
// read leave it out, so its old failure raises nothing; sources without a switch always show.
TEST_F(StoreProjectIndexTest, FreshnessInUseLeavesOutTheSourcesSwitchedOff)
{
    const auto ids = [](const QList<SourceFreshness> &records) {
        QStringList list;
        for (const SourceFreshness &record : records)
            list.append(record.id);
        return list.join(' ');
    };
    const struct
    {
        const char *config;
        const char *shown;
    } cases[] = {
        {R"({"imessage": true, "calendar": true, "mail": true, "quo": true})",
         "imessage calendar mail quo projects slack:T1"},
        {R"({"imessage": false, "calendar": false, "mail": true, "quo": false})", "mail projects slack:T1"},
        // The defaults: the local databases off, the phone line on.
        {"{}", "quo projects slack:T1"},
    };
    for (const auto &row : cases) {
        Store store(path(), clock);
        store.setFreshness({});
        for (const char *id : {"imessage", "calendar", "mail", "quo", "projects", "slack:T1"})
            store.recordFreshness(QString::fromLatin1(id), QStringLiteral("Stopped syncing"));
        writeFile(store.filePath(QStringLiteral("config.json")), row.config);
        EXPECT_EQ(ids(store.freshnessInUse()), row.shown) << row.config;
        EXPECT_EQ(store.freshness().size(), 6) << "every record is kept: " << row.config;
    }

    // Demo data shows every record whatever its switches say.
    writeFile(path(QStringLiteral("demo-seed.json")), R"({"kind":"corvick-synthetic-preview-v1"})");
    Store demo(path(), clock);
    demo.setFreshness({});
    demo.recordFreshness(QStringLiteral("calendar"), QStringLiteral("Stopped syncing"));
    EXPECT_EQ(ids(demo.freshnessInUse()), "calendar");
}

} // namespace
} // namespace StoreProjectIndexTestsFile

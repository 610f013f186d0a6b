// The one-time import of flags.json and state.json when the store opens a folder of the earlier
// design: into an empty database only, files moved aside only after a successful save, and an
// unreadable file blocking the store.
#include "CorvickCore/Store/Store.hpp"

#include "TestSupport/TestSupport.hpp"

#include <QFile>
#include <gtest/gtest.h>

namespace StoreLegacyImportTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::readFile;
using CorvickTest::writeFile;

QByteArray flagJson(const char *id, const char *status, const char *reply)
{
    return QByteArray(R"({"id": ")") + id + R"(", "source": "imessage", "contact": "Ann", "handle": "+15550100100",
        "isGroup": false, "openURL": "", "title": "Gutter", "why": "asks", "reply": ")" +
           reply + R"(", "urgency": "normal", "lastInboundAt": "2026-03-01T10:00:00Z", "lastMessage": "hi",
        "createdAt": "2026-03-01T10:00:00Z", "updatedAt": "2026-03-01T10:05:00Z", "status": ")" +
           status + R"("})";
}

const QByteArray stateJson = R"({"initialized": true, "imessageRowID": 4242, "triaged": {}})";

class StoreLegacyImportTest : public CorvickTest::TempDirTest
{
protected:
    ManualClock clock{QDateTime::fromString(QStringLiteral("2026-03-03T16:05:09Z"), Qt::ISODate)};

    QByteArray log() { return readFile(path("corvick.log")); }
    bool exists(const char *name) { return QFile::exists(path(name)); }
};

TEST_F(StoreLegacyImportTest, FlagsAndCursorsImportOnceIntoAnEmptyDatabase)
{
    const QByteArray flags = "[" + flagJson("F1", "open", "Tuesday works") + "," + flagJson("F2", "done", "x") + "]";
    ASSERT_TRUE(writeFile(path("flags.json"), flags));
    ASSERT_TRUE(writeFile(path("state.json"), stateJson));
    {
        Store store(path(), clock);
        EXPECT_FALSE(store.readOnly());
        EXPECT_EQ(store.loops().size(), 2);
        EXPECT_EQ(store.steps().size(), 1);
        EXPECT_EQ(store.conversations().size(), 2);
        EXPECT_EQ(store.endpoints().size(), 1);
        EXPECT_EQ(store.state().imessageRowID, 4242);
        EXPECT_TRUE(store.setupCompletedAt());
    }
    EXPECT_FALSE(exists("flags.json"));
    EXPECT_FALSE(exists("state.json"));
    EXPECT_EQ(readFile(path("flags.json.migrated")), flags);
    EXPECT_EQ(readFile(path("state.json.migrated")), stateJson);
    EXPECT_EQ(log().count("migrated 2 loops and 1 proposals from JSON into corvick.db"), 1);

    // Saved: a new opening finds the records in the database and nothing more to import.
    Store reopened(path(), clock);
    EXPECT_EQ(reopened.loops().size(), 2);
    EXPECT_EQ(reopened.steps().size(), 1);
    EXPECT_EQ(log().count("legacy"), 0);
    EXPECT_EQ(log().count("migrated"), 1);
}

TEST_F(StoreLegacyImportTest, OnlyCursorsOrAnEmptyArrayStillMoveTheFiles)
{
    ASSERT_TRUE(writeFile(path("flags.json"), "[]"));
    ASSERT_TRUE(writeFile(path("state.json"), stateJson));
    Store store(path(), clock);
    EXPECT_TRUE(store.loops().isEmpty());
    EXPECT_EQ(store.state().imessageRowID, 4242);
    EXPECT_FALSE(store.setupCompletedAt());
    EXPECT_TRUE(exists("flags.json.migrated"));
    EXPECT_TRUE(exists("state.json.migrated"));
    EXPECT_TRUE(log().contains("migrated 0 loops and 0 proposals from JSON into corvick.db"));
}

TEST_F(StoreLegacyImportTest, DatabaseWithWorkLeavesTheFilesAlone)
{
    {
        Store store(path(), clock);
        Step orphan;
        orphan.id = QStringLiteral("S1");
        store.setSteps({orphan});
        ASSERT_TRUE(store.save());
    }
    ASSERT_TRUE(writeFile(path("flags.json"), "[" + flagJson("F1", "open", "hi") + "]"));
    Store store(path(), clock);
    EXPECT_FALSE(store.readOnly());
    EXPECT_TRUE(store.loops().isEmpty());
    EXPECT_TRUE(exists("flags.json"));
    EXPECT_TRUE(log().contains("legacy JSON present but corvick.db already has data; left the JSON files alone"));
}

TEST_F(StoreLegacyImportTest, UnreadableFilesBlockTheStore)
{
    struct Case
    {
        const char *name;
        QByteArray flags;
        QByteArray state;
        const char *reason;
    };
    const Case cases[] = {
        {"corruptFlags",
         "[{",
         {},
         "flags.json couldn't be read, so it wasn't migrated. Nothing will be saved until it's fixed."},
        {"flagWithUnknownStatus", "[" + flagJson("F1", "closed", "") + "]", stateJson,
         "flags.json couldn't be read, so it wasn't migrated. Nothing will be saved until it's fixed."},
        {"corruptState", "[" + flagJson("F1", "open", "hi") + "]", R"({"initialized": true})",
         "state.json couldn't be read, so it wasn't migrated. Nothing will be saved until it's fixed."},
    };
    for (const Case &c : cases) {
        QTemporaryDir folder;
        ASSERT_TRUE(writeFile(folder.filePath("flags.json"), c.flags));
        if (!c.state.isEmpty()) {
            ASSERT_TRUE(writeFile(folder.filePath("state.json"), c.state));
        }
        Store store(folder.path(), clock);
        EXPECT_TRUE(store.readOnly()) << c.name;
        EXPECT_EQ(store.readOnlyReason(), QString::fromUtf8(c.reason)) << c.name;
        EXPECT_TRUE(store.loops().isEmpty()) << c.name;
        EXPECT_EQ(readFile(folder.filePath("flags.json")), c.flags) << c.name;
    }
}

TEST_F(StoreLegacyImportTest, RepeatedIdentifiersImportTheFirstAndLogTheRest)
{
    ASSERT_TRUE(writeFile(path("flags.json"),
                          "[" + flagJson("F1", "open", "first") + "," + flagJson("F1", "open", "second") + "]"));
    {
        Store store(path(), clock);
        EXPECT_FALSE(store.readOnly());
        ASSERT_EQ(store.loops().size(), 1);
        EXPECT_EQ(store.loops()[0].reply, "first");
    }
    EXPECT_TRUE(log().contains("legacy import skipped duplicate flag F1"));
    EXPECT_TRUE(exists("flags.json.migrated"));
    Store reopened(path(), clock);
    EXPECT_FALSE(reopened.readOnly());
    EXPECT_EQ(reopened.loops().size(), 1);
}

TEST_F(StoreLegacyImportTest, SecondInstanceImportsNothing)
{
    Store owner(path(), clock);
    ASSERT_TRUE(writeFile(path("flags.json"), "[" + flagJson("F1", "open", "hi") + "]"));
    Store second(path(), clock);
    EXPECT_TRUE(second.readOnly());
    EXPECT_TRUE(second.loops().isEmpty());
    EXPECT_TRUE(exists("flags.json"));
}

} // namespace
} // namespace StoreLegacyImportTestsFile

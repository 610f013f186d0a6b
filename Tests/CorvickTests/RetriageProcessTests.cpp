// `corvick --retriage` run as a real process: a new data folder, a folder held by another
// process, the one-time import of an earlier design's flags, and the saved cursors it rewinds.
#include "CorvickProcess.hpp"
#include "TestSupport/TestSupport.hpp"

#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace RetriageProcessTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::ProcessRun;
using CorvickTest::writeFile;

class RetriageProcess : public CorvickTest::TempDirTest
{
protected:
    QString home() const { return path("home"); }
    ProcessRun run(const QStringList &arguments) { return CorvickTest::runCorvick(arguments, home()); }
};

const QByteArray success48 = "Cleared 0 checked conversations. The next check re-reads the last 48 hours.\n";

TEST_F(RetriageProcess, NewFolderIsCreatedMigratedAndReported)
{
    const ProcessRun result = run({"--retriage"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, success48);
    EXPECT_EQ(result.err, QByteArray());
    for (const char *name : {"config.json", "rules.md", "about.md", "projects.json", "corvick.db"})
        EXPECT_TRUE(QFile::exists(home() + "/" + name)) << name;
    SQLite db = SQLite::openReadOnly(home() + "/corvick.db");
    EXPECT_EQ(db.rows("PRAGMA user_version").value(0).value(0).intValue(), 5);
}

TEST_F(RetriageProcess, FolderHeldElsewhereIsRefusedAndLeftAlone)
{
    ASSERT_TRUE(QDir().mkpath(home()));
    // flock belongs to the open file description: this descriptor holds the folder.
    const int fd = ::open(QFile::encodeName(home() + "/corvick.lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const ProcessRun result = run({"--retriage"});
    ::close(fd);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "Another Corvick is using " + home().toUtf8() + ". Changes here won't be saved.\n");
    EXPECT_FALSE(QFile::exists(home() + "/corvick.db"));
}

TEST_F(RetriageProcess, EarlierDesignFlagsAreImportedOnce)
{
    ASSERT_TRUE(writeFile(home() + "/flags.json", R"([{"id": "F1", "source": "imessage", "contact": "Ann",
        "handle": "+15550100100", "isGroup": false, "openURL": "", "title": "Gutter", "why": "asks",
        "reply": "Tuesday works", "urgency": "normal", "lastInboundAt": "2026-03-01T10:00:00Z",
        "lastMessage": "hi", "createdAt": "2026-03-01T10:00:00Z", "updatedAt": "2026-03-01T10:05:00Z",
        "status": "open"}])"));
    for (int i = 0; i < 2; ++i) {
        const ProcessRun result = run({"--retriage"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, success48);
    }
    EXPECT_FALSE(QFile::exists(home() + "/flags.json"));
    EXPECT_TRUE(QFile::exists(home() + "/flags.json.migrated"));
    Store store(home());
    ASSERT_EQ(store.loops().size(), 1);
    EXPECT_EQ(store.loops()[0].legacyFlagID, "F1");
    EXPECT_EQ(store.steps().size(), 1);
}

TEST_F(RetriageProcess, RewindsTheSavedCursorsAndReportsTheLookBack)
{
    const QDateTime at = QDateTime::fromString(QStringLiteral("2026-03-03T16:05:09Z"), Qt::ISODate);
    {
        Store store(home());
        store.state().triaged = {{"mail:1", at}, {"mail:2", at}, {"imessage:c1", at}};
        store.state().imessageRowID = 77;
        store.state().mailRowID = 88;
        ASSERT_TRUE(store.save());
    }
    ASSERT_TRUE(writeFile(home() + "/config.json", R"({"lookbackHours": 72})"));

    ProcessRun result = run({"--retriage", "mail"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "Cleared 2 checked conversations. The next check re-reads the last 72 hours.\n");
    {
        Store store(home());
        EXPECT_EQ(store.state().triaged.keys(), QStringList{"imessage:c1"});
        EXPECT_EQ(store.state().imessageRowID, 77);
        EXPECT_FALSE(store.state().mailRowID);
    }
    result = run({"--retriage"});
    EXPECT_EQ(result.out, "Cleared 1 checked conversations. The next check re-reads the last 72 hours.\n");
    Store store(home());
    EXPECT_TRUE(store.state().triaged.isEmpty());
    EXPECT_EQ(store.state().imessageRowID, 0);
}

} // namespace
} // namespace RetriageProcessTestsFile

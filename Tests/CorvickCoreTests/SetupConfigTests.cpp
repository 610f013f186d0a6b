// Setup progress and config.json edits on a real store in a temporary folder: completion keeps
// the first date, a failed save puts things back, and an edit merges into the file or leaves an
// unreadable one byte for byte as it was.
#include "CorvickCore/Persistence/AtomicFile.hpp"
#include "CorvickCore/Persistence/ConfigFile.hpp"
#include "CorvickCore/Persistence/ConfigMerge.hpp"
#include "CorvickCore/Presenters/SetupProgress.hpp"
#include "CorvickCore/Setup/SetupConfig.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Clock.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include "StoreTestSupport.hpp"

#include "Foundation/BoundedFile.hpp"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace SetupConfigTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::readFile;
using CorvickTest::writeFile;
using StoreTest::at;

class SetupConfigTest : public CorvickTest::TempDirTest
{
protected:
    ManualClock clock{at(100)};

    QString configPath() const { return path(QStringLiteral("home/config.json")); }
    std::unique_ptr<Store> open() { return std::make_unique<Store>(path(QStringLiteral("home")), clock); }
    static void refuseSaves(Store &store)
    {
        store.database()->exec("CREATE TRIGGER refuse BEFORE INSERT ON kv BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }
    static QString failure(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const Error &error) {
            return error.message();
        }
        return QString();
    }
};

mode_t modeOf(const QString &path)
{
    struct stat info = {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

TEST_F(SetupConfigTest, CompletionKeepsTheFirstDateAndAFailedSavePutsBothFieldsBack)
{
    auto store = open();
    ASSERT_TRUE(SetupProgress::setSetupStep(*store, SetupStep::access));
    EXPECT_TRUE(SetupProgress::needsSetup(*store));

    ASSERT_TRUE(SetupProgress::completeSetup(*store));
    EXPECT_EQ(store->setupCompletedAt(), at(100));
    EXPECT_EQ(store->setupStep(), std::nullopt);
    EXPECT_FALSE(SetupProgress::needsSetup(*store));

    // A re-run, completed again later, keeps the first date.
    clock.advanceSeconds(50);
    ASSERT_TRUE(SetupProgress::setSetupStep(*store, SetupStep::welcome));
    EXPECT_TRUE(SetupProgress::needsSetup(*store));
    refuseSaves(*store);
    EXPECT_FALSE(SetupProgress::completeSetup(*store));
    EXPECT_EQ(store->setupCompletedAt(), at(100));
    EXPECT_EQ(store->setupStep(), SetupStep::welcome);
    store->database()->exec("DROP TRIGGER refuse");
    ASSERT_TRUE(SetupProgress::completeSetup(*store));
    EXPECT_EQ(store->setupCompletedAt(), at(100));

    // What was saved is what a new store reads.
    store.reset();
    auto reopened = open();
    EXPECT_EQ(reopened->setupCompletedAt(), at(100));
    EXPECT_EQ(reopened->setupStep(), std::nullopt);
}

TEST_F(SetupConfigTest, ReadOnlyStoreRefusesProgressAndEdits)
{
    auto owner = open(); // holds the folder lock
    auto second = open();
    ASSERT_TRUE(second->readOnly());
    EXPECT_FALSE(SetupProgress::setSetupStep(*second, SetupStep::notes));
    EXPECT_FALSE(SetupProgress::completeSetup(*second));
    EXPECT_EQ(second->setupCompletedAt(), std::nullopt);
    const QByteArray before = readFile(configPath());
    const QString reason = failure([&] { SetupConfig::updateConfig(*second, [](Config &c) { c.pollSeconds = 30; }); });
    EXPECT_EQ(reason, second->readOnlyReason().value_or(QString()));
    EXPECT_TRUE(reason.startsWith(QStringLiteral("Another Corvick is using "))) << reason.toStdString();
    EXPECT_EQ(readFile(configPath()), before);
}

TEST_F(SetupConfigTest, EditWritesEveryKeyWithoutAFileAndMergesIntoOne)
{
    auto store = open();
    QFile::remove(configPath());
    SetupConfig::updateConfig(*store, [](Config &config) { config.quo = false; });
    const QJsonObject written = Json::parseObject(readFile(configPath()));
    EXPECT_EQ(written, [] {
        Config c;
        c.quo = false;
        return c.toJson();
    }());
    EXPECT_EQ(readFile(configPath()), Json::pretty(written)) << "pretty, sorted";
    EXPECT_EQ(modeOf(configPath()), mode_t(0600));

    // A file with one setting and one key this program does not know gains only what changed.
    ASSERT_TRUE(writeFile(configPath(), R"({"pollSeconds": 60, "zeta": {"kept": [1, 2]}})"));
    int calls = 0;
    SetupConfig::updateConfig(*store, [&calls](Config &config) {
        ++calls;
        config.quoApiKey = QStringLiteral("k");
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(readFile(configPath()), QByteArray("{\n  \"pollSeconds\": 60,\n  \"quoApiKey\": \"k\",\n  \"zeta\": {\n"
                                                 "    \"kept\": [\n      1,\n      2\n    ]\n  }\n}\n"));

    // Clearing an optional key removes it; a present key takes the new encoding even untouched.
    ASSERT_TRUE(writeFile(configPath(), R"({"claudePath": "/bin/claude", "codexPath": "/bin/codex", "agentModel": "m",
                                            "workApps": {"slack": [], "basecamp": []}, "quoApiKey": "k", "vips": null})"));
    SetupConfig::updateConfig(*store, [](Config &config) {
        config.claudePath.reset();
        config.codexPath.reset();
        config.agentModel.reset();
        config.workApps.reset();
        config.quoApiKey.reset();
    });
    EXPECT_EQ(Json::parseObject(readFile(configPath())), (QJsonObject{{QStringLiteral("vips"), QJsonArray()}}));
}

TEST_F(SetupConfigTest, UnreadableFilesAreLeftByteForByte)
{
    auto store = open();
    struct Case
    {
        const char *name;
        std::function<void(const QString &)> make;
    };
    const QList<Case> cases{
        {"bad syntax", [](const QString &p) { writeFile(p, "{\"pollSeconds\": 60,"); }},
        {"an array at the top", [](const QString &p) { writeFile(p, "[1, 2]"); }},
        {"a wrong type", [](const QString &p) { writeFile(p, R"({"pollSeconds": "soon"})"); }},
        {"a FIFO", [](const QString &p) { ::mkfifo(QFile::encodeName(p).constData(), 0600); }},
        {"an oversize file",
         [](const QString &p) { writeFile(p, QByteArray(Foundation::BoundedFile::dataFileLimit + 1, ' ')); }},
    };
    for (const Case &c : cases) {
        QFile::remove(configPath());
        c.make(configPath());
        const QByteArray before = QFileInfo(configPath()).isFile() ? readFile(configPath()) : QByteArray();
        bool ran = false;
        const QString reason = failure([&] { SetupConfig::updateConfig(*store, [&ran](Config &) { ran = true; }); });
        EXPECT_TRUE(reason.startsWith(QString::fromUtf16(ConfigMerge::unreadablePrefix)))
            << c.name << ": " << reason.toStdString();
        EXPECT_FALSE(ran) << c.name;
        // Nor does the file's own writer, which the phone-line key and the sign-ins use, put the
        // defaults in its place.
        EXPECT_TRUE(failure([&] {
                        ConfigFile::write(QFileInfo(configPath()).absolutePath(), Config());
                    }).startsWith(configPath() + QStringLiteral(" couldn't be used, so it was left as it is")))
            << c.name;
        // saveConfig refuses the same file even with a whole configuration in hand.
        EXPECT_TRUE(failure([&] {
                        SetupConfig::saveConfig(*store, Config());
                    }).startsWith(QString::fromUtf16(ConfigMerge::unreadablePrefix)))
            << c.name;
        if (QFileInfo(configPath()).isFile()) {
            EXPECT_EQ(readFile(configPath()), before) << c.name;
        } else {
            EXPECT_TRUE(QFileInfo(configPath()).exists()) << c.name << ": the FIFO stays";
        }
    }
}

// A process killed in the middle of rewriting leaves the old or the new file, private and whole.
TEST_F(SetupConfigTest, KilledWriterLeavesAParseablePrivateFile)
{
    QDir().mkpath(path(QStringLiteral("home")));
    const QString target = configPath();
    ASSERT_TRUE(writeFile(target, "{}"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only plain file work here: no event loop in the forked copy.
        Config config;
        for (qint64 n = 1;; ++n) {
            config.pollSeconds = 30 + n;
            config.myEmails = QStringList(int(n % 200), QStringLiteral("owner@example.com"));
            try {
                AtomicFile::write(target, ConfigMerge::merge(ConfigMerge::readCurrent(target), config));
            } catch (...) {
                ::_exit(2);
            }
        }
    }
    // Let it rewrite a number of times, then kill it wherever it is.
    QSet<QByteArray> seen;
    while (seen.size() < 20) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the writer stopped on its own";
        const QByteArray bytes = readFile(target);
        if (!bytes.isEmpty())
            seen.insert(bytes);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    const QJsonObject object = Json::parseObject(readFile(target));
    EXPECT_GT(object.value(QStringLiteral("pollSeconds")).toInteger(), 30);
    EXPECT_EQ(modeOf(target), mode_t(0600));
}

} // namespace
} // namespace SetupConfigTestsFile

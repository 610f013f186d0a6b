// `corvick --scan` run as a real process: a scratch data folder with notes in its vault, a fake
// `claude` first on PATH; the interrupt sent while a batch's child runs, a config.json that cannot be
// used, a checkpoint that cannot be saved, and a process killed between batches.
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickProcess.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "TestSupport/TestPaths.hpp"
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace ScanProcessTestsFile {
namespace {

// Answers with one person citing the first message of the batch; records that it ran.
const QByteArray answering = R"(#!/bin/sh
echo run >> "$SCAN_TEST_DIR/claude.runs"
id=$(grep -o '"id":"[0-9a-f]*"' | head -n 1 | cut -d'"' -f4)
printf '{"type":"result","is_error":false,"result":"","structured_output":{"observations":[{"kind":"person","name":"Ann","confidence":0.9,"text":"tenant","evidence":[{"messageID":"%s"}]}]}}' "$id"
)";

class ScanCommand : public CorvickTest::TempDirTest
{
protected:
    QString home() const { return path(QStringLiteral("home")); }

    void SetUp() override
    {
        QDir().mkpath(path(QStringLiteral("user")));
        CorvickTest::writeFile(path(QStringLiteral("notes/ann.md")), "# Ann\nAnn rents 22 Oak Ave.\n");
        CorvickTest::writeFile(home() + QStringLiteral("/config.json"),
                               R"({"imessage":false,"quo":false,"calendar":false,"mail":false})");
        CorvickTest::writeFile(home() + QStringLiteral("/vault.json"),
                               QStringLiteral(R"({"folders":["%1"]})").arg(path(QStringLiteral("notes"))).toUtf8());
        claude(answering);
    }

    void claude(const QByteArray &script)
    {
        CorvickTest::writeFakeTool(path(QStringLiteral("bin")), QStringLiteral("claude"), script);
    }

    void start(QProcess &process)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CORVICK_HOME"), home());
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("user")));
        environment.insert(QStringLiteral("SCAN_TEST_DIR"), path());
        environment.insert(QStringLiteral("PATH"),
                           path(QStringLiteral("bin")) + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
        process.setProcessEnvironment(environment);
        process.start(TestPaths::binDir() + QStringLiteral("/corvick"),
                      {QStringLiteral("--scan"), QStringLiteral("--days"), QStringLiteral("30")});
        ASSERT_TRUE(process.waitForStarted());
    }

    std::pair<int, QByteArray> finish(QProcess &process)
    {
        // A watchdog only: the process ends on its own.
        EXPECT_TRUE(process.waitForFinished(60000)) << "corvick did not finish";
        const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return {status, process.readAllStandardOutput()};
    }

    std::pair<int, QByteArray> scan()
    {
        QProcess process;
        start(process);
        return finish(process);
    }

    int claudeRuns() const { return int(CorvickTest::readFile(path(QStringLiteral("claude.runs"))).count('\n')); }

    Corvick::SQLite database() const { return Corvick::SQLite::openOwn(home() + QStringLiteral("/corvick.db")); }
};

// config.json in a state no scan can use: a FIFO or a link to an endless device is refused at once,
// without holding the folder's lock for ever, and every reason names the file.
TEST_F(ScanCommand, ConfigThatCannotBeUsedIsNamedAndNeverBlocks)
{
    const QString config = home() + QStringLiteral("/config.json");
    const QByteArray native = QFile::encodeName(config);
    const std::function<void()> damages[] = {
        [&] { ASSERT_EQ(::mkfifo(native.constData(), 0600), 0); },
        [&] { ASSERT_EQ(::symlink("/dev/zero", native.constData()), 0); },
        [&] { CorvickTest::writeFile(config, "{\"imessage\": fals"); },
        [&] { CorvickTest::writeFile(config, "{\"pollSeconds\": \"often\"}"); },
    };
    for (const auto &damage : damages) {
        QFile::remove(config);
        damage();
        const auto [status, out] = scan();
        EXPECT_EQ(status, 1) << out.toStdString();
        EXPECT_TRUE(out.startsWith(QStringLiteral("Scan: Couldn't read ").toUtf8() + native + ": "))
            << out.toStdString();
        EXPECT_EQ(claudeRuns(), 0);
    }
}

TEST_F(ScanCommand, ScansTheVaultAndSummarises)
{
    const auto [status, out] = scan();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "Read Vault: 1 conversations\nReviewed 1 batches\nFound 1 person and 0 projects. Review.\n");
    EXPECT_EQ(claudeRuns(), 1);

    Corvick::Store store(home());
    ASSERT_EQ(store.observations().size(), 1);
    EXPECT_EQ(store.observations().first().source, QStringLiteral("vault"));
    ASSERT_TRUE(store.scanState() && store.scanState()->finishedAt);
}

TEST_F(ScanCommand, InterruptWhileTheChildRunsPausesAndTheNextRunResumes)
{
    const QString fifo = path(QStringLiteral("started"));
    struct Case
    {
        const char *what;
        QByteArray child;
        QByteArray out;
    };
    // The child says it is running through a pipe, then waits; one of them ignores SIGTERM and
    // must be killed a second later.
    const Case cases[] = {
        {"stops on request", "#!/bin/sh\necho started > \"$SCAN_TEST_DIR/started\"\nexec sleep 60\n",
         "Read Vault: 1 conversations\nScan paused. Run --scan again to resume.\n"},
        {"ignores the request", "#!/bin/sh\ntrap '' TERM\necho started > \"$SCAN_TEST_DIR/started\"\nsleep 60 & wait\n",
         // The vault was read by the first run; the resumed scan goes straight to the batch.
         "Scan paused. Run --scan again to resume.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(fifo);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        claude(c.child);
        QProcess process;
        start(process);
        // Opening blocks until the child opens its end.
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY);
        ASSERT_GE(reader, 0);
        char buffer[16];
        EXPECT_GT(::read(reader, buffer, sizeof buffer), 0);
        ::close(reader);
        ASSERT_TRUE(CorvickTest::signalRunning(process, SIGINT));
        const auto [status, out] = finish(process);
        EXPECT_EQ(status, 130);
        EXPECT_EQ(out, c.out);
    }

    claude(answering);
    const auto [status, out] = scan();
    EXPECT_EQ(status, 0);
    // The vault was read before the pause; only the batch is done again.
    EXPECT_EQ(out, "Reviewed 1 batches\nFound 1 person and 0 projects. Review.\n");
}

// The batch's system prompt (the owner's guidance and projects) sits in a private file while the
// child runs: a stop takes it and the child with the process; after a kill nothing can catch, the
// next opening of the folder removes it.
TEST_F(ScanCommand, AStoppedOrKilledRunLeavesNoSystemPromptBehind)
{
    const QString fifo = path(QStringLiteral("started"));
    const auto prompts = [&] { return QDir(home()).entryList({QStringLiteral("system-*.txt")}, QDir::Files); };
    claude("#!/bin/sh\necho $$ > \"$SCAN_TEST_DIR/started\"\nexec sleep 60\n");
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        QFile::remove(fifo);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QProcess process;
        start(process);
        // Opening blocks until the child opens its end.
        QFile started(fifo);
        ASSERT_TRUE(started.open(QIODevice::ReadOnly));
        const qint64 child = started.readLine().trimmed().toLongLong();
        EXPECT_EQ(prompts().size(), 1) << "the live run's prompt";
        ASSERT_TRUE(CorvickTest::signalRunning(process, signal));
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        if (signal == SIGTERM) {
            EXPECT_TRUE(CorvickTest::endsWithin(child, 30000)) << "the child outlived the stopped run";
        }
        CorvickTest::signalProcess(child, SIGKILL);
        EXPECT_EQ(prompts().size(), signal == SIGTERM ? 0 : 1);
        Corvick::Store next(home());
        EXPECT_EQ(prompts(), QStringList());
    }
}

TEST_F(ScanCommand, AFailingCheckpointSaveEndsTheScanAndTheNextRunDoesTheBatchAgain)
{
    {
        Corvick::Store store(home());
        ASSERT_FALSE(store.readOnly());
    }
    // The save after the first batch fails inside the store's transaction.
    database().exec("CREATE TRIGGER refuse_scan BEFORE INSERT ON kv WHEN NEW.key = 'scan' AND "
                    "json_extract(NEW.value, '$.processed') >= 1 BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    const auto [status, out] = scan();
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(out.startsWith("Read Vault: 1 conversations\nScan: ")) << out.toStdString();
    EXPECT_TRUE(out.contains("disk is full")) << out.toStdString();
    EXPECT_EQ(claudeRuns(), 1);
    {
        Corvick::Store store(home());
        ASSERT_TRUE(store.scanState());
        EXPECT_EQ(store.scanState()->processed, 0);
        EXPECT_TRUE(store.observations().isEmpty());
    }

    database().exec("DROP TRIGGER refuse_scan");
    const auto [again, resumed] = scan();
    EXPECT_EQ(again, 0);
    EXPECT_EQ(resumed, "Reviewed 1 batches\nFound 1 person and 0 projects. Review.\n");
    EXPECT_EQ(claudeRuns(), 2);
}

TEST_F(ScanCommand, KilledBetweenBatchesLeavesASoundStoreAndTheNextRunResumes)
{
    // 21 notes: two batches of at most 20 conversations. The second batch's child says it has
    // started and waits; the first batch is saved by then.
    for (int i = 0; i < 20; ++i)
        CorvickTest::writeFile(path(QStringLiteral("notes/n%1.md").arg(i, 2, 10, QLatin1Char('0'))),
                               QStringLiteral("# Note %1\nThe gutter at 22 Oak Ave leaks.\n").arg(i).toUtf8());
    claude("#!/bin/sh\n"
           "if [ -s \"$SCAN_TEST_DIR/claude.runs\" ]; then\n"
           "  echo run >> \"$SCAN_TEST_DIR/claude.runs\"\n"
           "  echo $$ > \"$SCAN_TEST_DIR/started\"\n"
           "  exec sleep 60\n"
           "fi\n" +
           answering.mid(answering.indexOf('\n') + 1));
    QProcess process;
    start(process);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return CorvickTest::readFile(path(QStringLiteral("started"))).endsWith('\n'); }, 60000))
        << process.readAllStandardOutput().toStdString();
    ASSERT_TRUE(CorvickTest::signalRunning(process, SIGKILL));
    ASSERT_TRUE(process.waitForFinished(30000));
    // The orphaned child next.
    CorvickTest::signalProcess(CorvickTest::readFile(path(QStringLiteral("started"))).trimmed().toLongLong(), SIGKILL);
    EXPECT_EQ(claudeRuns(), 2);

    EXPECT_EQ(database().rows("PRAGMA quick_check").value(0).value(0).string(), QStringLiteral("ok"));
    {
        Corvick::Store store(home());
        ASSERT_TRUE(store.scanState());
        EXPECT_EQ(store.scanState()->processed, 1);
        EXPECT_FALSE(store.scanState()->finishedAt);
        EXPECT_EQ(store.observations().size(), 1);
    }

    claude(answering);
    const auto [status, out] = scan();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(out.startsWith("Reviewed 2 batches\nFound ")) << out.toStdString();
    EXPECT_EQ(claudeRuns(), 3);
    Corvick::Store store(home());
    ASSERT_TRUE(store.scanState() && store.scanState()->finishedAt);
    EXPECT_EQ(store.scanState()->processed, 2);
}

TEST_F(ScanCommand, Faults)
{
    struct Case
    {
        const char *what;
        std::function<void()> arrange;
        int status;
        QByteArray out;
        bool claudeRuns;
    };
    const Case cases[] = {
        {"malformed config.json", [&] { CorvickTest::writeFile(home() + QStringLiteral("/config.json"), "{not json"); },
         1, "Scan: ", false},
        {"vault that cannot be opened",
         [&] {
             CorvickTest::writeFile(home() + QStringLiteral("/vault.json"), R"({"folders":["/nonexistent/notes"]})");
         },
         1, "Scan: /nonexistent/notes", false},
        {"failing model",
         [&] { claude("#!/bin/sh\necho run >> \"$SCAN_TEST_DIR/claude.runs\"\necho quota >&2\nexit 1\n"); }, 1,
         "Read Vault: 1 conversations\nScan: claude exited 1: quota", true},
        {"demo data",
         [&] {
             CorvickTest::writeFile(home() + QStringLiteral("/demo-seed.json"),
                                    R"({"kind":"corvick-synthetic-preview-v1"})");
         },
         1, "Demo data: model scans are off\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(home()).removeRecursively();
        QFile::remove(path(QStringLiteral("claude.runs")));
        SetUp();
        c.arrange();
        const auto [status, out] = scan();
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(out.startsWith(c.out)) << out.toStdString();
        EXPECT_EQ(claudeRuns() > 0, c.claudeRuns);
    }

    // A folder held by another instance.
    QDir(home()).removeRecursively();
    SetUp();
    Corvick::Store holder(home());
    ASSERT_FALSE(holder.readOnly());
    const auto [status, out] = scan();
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(out.startsWith("Another Corvick is using ")) << out.toStdString();
}

} // namespace
} // namespace ScanProcessTestsFile

// `corvick --scan` run as a real process: a scratch data folder with notes in its vault, a fake
// `claude` first on PATH, and the interrupt sent while a batch's child runs.
#include "CorvickCore/Store/Store.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        process.start(QStringLiteral(CORVICK_BIN_DIR "/corvick"), {QStringLiteral("--scan"), QStringLiteral("--days"),
                                                                   QStringLiteral("30")});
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

    int claudeRuns() const
    {
        return int(CorvickTest::readFile(path(QStringLiteral("claude.runs"))).count('\n'));
    }
};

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
        ::kill(pid_t(process.processId()), SIGINT);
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
        {"malformed config.json",
         [&] { CorvickTest::writeFile(home() + QStringLiteral("/config.json"), "{not json"); }, 1, "Scan: ", false},
        {"vault that cannot be opened",
         [&] { CorvickTest::writeFile(home() + QStringLiteral("/vault.json"), R"({"folders":["/nonexistent/notes"]})"); },
         1, "Scan: /nonexistent/notes", false},
        {"failing model", [&] { claude("#!/bin/sh\necho run >> \"$SCAN_TEST_DIR/claude.runs\"\necho quota >&2\nexit 1\n"); },
         1, "Read Vault: 1 conversations\nScan: claude exited 1: quota", true},
        {"demo data", [&] { CorvickTest::writeFile(home() + QStringLiteral("/demo-seed.json"), R"({"kind":"corvick-synthetic-preview-v1"})"); },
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

// A check cycle cut short by SIGKILL in a real `corvick --once` process, while the `claude` tool
// triages what the cycle recorded: the store reopens sound, with the recording kept and no cursor
// moved, and the next cycle reads the chat again and completes.
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include "SourceFixtures.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include "TestSupport/TestPaths.hpp"
#include <csignal>

namespace EngineCrashTestsFile {
namespace {

using namespace Corvick;
using namespace CorvickTest;

// Holds (says so, then waits to be killed) while the file "hold" exists; otherwise answers with
// one job for the chat.
const QByteArray triageTool = R"(#!/bin/sh
cat > /dev/null
if [ -e "$CRASH_TEST_DIR/hold" ]; then
  echo $$ > "$CRASH_TEST_DIR/started"
  exec sleep 60
fi
printf '%s' '{"type":"result","is_error":false,"result":"","structured_output":{"threads":[{"id":"imsg:+15550100123","loops":[{"title":"Fix the sink","why":"She asked for Tuesday","action":"Confirm Tuesday","done_condition":"Visit booked","urgency":"normal","state":"needsYou","draft_reply":"Tuesday works.","agent_task":"","when":null}]}]}}'
)";

class EngineCrash : public HomeTest
{
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        data = path(QStringLiteral("data"));
        const QString tool = writeFakeTool(path(QStringLiteral("bin")), QStringLiteral("claude"), triageTool);
        writeFile(
            data + QStringLiteral("/config.json"),
            QJsonDocument(
                QJsonObject{
                    {"imessage", true}, {"quo", false}, {"mail", false}, {"calendar", false}, {"claudePath", tool}})
                .toJson());
    }

    void start(QProcess &process)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CORVICK_HOME"), data);
        environment.insert(QStringLiteral("CRASH_TEST_DIR"), path());
        process.setProcessEnvironment(environment);
        process.start(TestPaths::binDir() + QStringLiteral("/corvick"), {QStringLiteral("--once")});
        ASSERT_TRUE(process.waitForStarted());
    }

    QString data;
};

TEST_F(EngineCrash, KilledDuringTriageLosesNothingAndTheNextCycleCompletes)
{
    MessagesDb db(path());
    const QString number = QStringLiteral("+15550100123");
    const qint64 chat = db.chat(number);
    db.handle(number, chat);
    const qint64 seconds =
        QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).secsTo(QDateTime::currentDateTimeUtc()) - 60;
    const qint64 last = db.message({.chat = chat,
                                    .text = QStringLiteral("Can you come Tuesday about the sink?"),
                                    .date = seconds * 1'000'000'000});

    writeFile(path(QStringLiteral("hold")), "");
    QProcess process;
    start(process);
    ASSERT_TRUE(QTest::qWaitFor([&] { return readFile(path(QStringLiteral("started"))).endsWith('\n'); }, 60000))
        << process.readAllStandardOutput().toStdString();
    ASSERT_TRUE(signalRunning(process, SIGKILL));
    ASSERT_TRUE(process.waitForFinished(30000));
    signalProcess(readFile(path(QStringLiteral("started"))).trimmed().toLongLong(), SIGKILL);

    {
        SQLite database = SQLite::openOwn(data + QStringLiteral("/corvick.db"));
        EXPECT_EQ(database.rows("PRAGMA quick_check").value(0).value(0).string(), QStringLiteral("ok"));
    }
    {
        Store store(data);
        ASSERT_FALSE(store.readOnly());
        // What the cycle recorded before triage was saved; the cursor waits for a complete cycle.
        ASSERT_EQ(store.conversations().size(), 1);
        EXPECT_EQ(store.conversations().first().id, QStringLiteral("imsg:+15550100123"));
        EXPECT_EQ(store.state().imessageRowID, 0);
        EXPECT_FALSE(store.state().initialized);
        EXPECT_TRUE(store.loops().isEmpty());
    }

    QFile::remove(path(QStringLiteral("hold")));
    QProcess again;
    start(again);
    ASSERT_TRUE(again.waitForFinished(60000));
    EXPECT_EQ(again.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardOutput().toStdString();
    Store store(data);
    EXPECT_EQ(store.state().imessageRowID, last);
    EXPECT_TRUE(store.state().initialized);
    ASSERT_EQ(store.loops().size(), 1);
    EXPECT_EQ(store.loops().first().title, QStringLiteral("Fix the sink"));
    EXPECT_FALSE(store.lastError()) << store.lastError().value_or(QString()).toStdString();
}

} // namespace
} // namespace EngineCrashTestsFile

// Triage and judging calls through a fake claude tool and through the replaceable model call:
// the command line, batching, the answer and every failure sentence.
#include "CorvickCore/Triage/Triage.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include "HarnessFixture.hpp"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <future>

namespace TriageCallTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::HarnessTest;

const QDateTime kNow(QDate(2026, 3, 2), QTime(14, 0), Qt::UTC);

QByteArray result(const QString &title, const std::optional<QString> &loopID = std::nullopt)
{
    QByteArray text = R"({"title":")" + title.toUtf8() +
                      R"(","why":"w","action":"a","done_condition":"d","urgency":"normal","state":"needsYou",)"
                      R"("draft_reply":"","agent_task":"","when":null)";
    if (loopID)
        text += R"(,"loop_id":")" + loopID->toUtf8() + '"';
    return text + '}';
}

QByteArray threadsReply(const QList<std::pair<QString, QList<QByteArray>>> &threads)
{
    QByteArray text = R"({"threads":[)";
    for (qsizetype i = 0; i < threads.size(); ++i) {
        if (i > 0)
            text += ',';
        text += R"({"id":")" + threads[i].first.toUtf8() + R"(","loops":[)";
        for (qsizetype j = 0; j < threads[i].second.size(); ++j)
            text += (j > 0 ? "," : "") + threads[i].second[j];
        text += "]}";
    }
    return text + "]}";
}

ThreadCtx thread(const QString &id)
{
    ThreadCtx t;
    t.id = id;
    t.contact = QStringLiteral("Tina");
    t.handle = QStringLiteral("+15550001111");
    return t;
}

class TriageCallTest : public HarnessTest
{
protected:
    ManualClock clock{kNow};

    Triage::Setup setup(double timeout = 20) const
    {
        Triage::Setup s;
        s.clock = &clock;
        s.zone = QTimeZone("UTC");
        s.ownerFirst = [] { return QStringLiteral("Ann"); };
        s.userHome = path("home");
        s.runner = Runner(Runner::Grace{0.5, 0.5});
        s.timeout = timeout;
        return s;
    }
    [[nodiscard]] QString home() const { return path(QStringLiteral("data")); }

    void SetUp() override
    {
        HarnessTest::SetUp();
        QDir().mkpath(home());
    }

    // One call of the tool on its own thread under a watchdog; the failure sentence or the answer.
    QString callClaude(double timeout = 20, const QString &system = QStringLiteral("SYSTEM"))
    {
        const Triage::Setup s = setup(timeout);
        auto future = std::async(std::launch::async, [&] {
            try {
                return QString::fromUtf8(Json::compact(Triage::harness(s).run(
                    Triage::request(config, home(), system, QStringLiteral("USER"), Triage::eventSchema(), s),
                    config)));
            } catch (const Error &error) {
                return QStringLiteral("failed: ") + error.message();
            }
        });
        EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        return future.get();
    }
};

TEST_F(TriageCallTest, CommandLineInputAndAnswer)
{
    config.model = QStringLiteral("opus");
    answer("claude.out", R"({"type":"result","is_error":false,"result":"","structured_output":{"events":[]}})");
    answer("claude.status", "3"); // the envelope decides, not the exit status
    EXPECT_EQ(callClaude(), QStringLiteral(R"({"events":[]})"));
    QStringList args = recordedArgs("claude.args");
    // The system prompt reaches the tool in a private file of the working folder, gone after the run.
    const qsizetype at = args.indexOf("--system-prompt-file");
    ASSERT_GE(at, 0);
    static const QRegularExpression name(
        QStringLiteral("/system-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.txt$"));
    EXPECT_TRUE(args[at + 1].startsWith(home()) && name.match(args[at + 1]).hasMatch()) << args[at + 1].toStdString();
    args[at + 1] = QStringLiteral("FILE");
    EXPECT_EQ(args, QStringList({"-p", "--tools", "", "--strict-mcp-config", "--setting-sources", "",
                                 "--no-session-persistence", "--model", "opus", "--system-prompt-file", "FILE",
                                 "--output-format", "json", "--json-schema", Triage::eventSchema()}));
    EXPECT_EQ(recorded("claude.system"), QByteArray("SYSTEM"));
    EXPECT_EQ(recorded("claude.systemmode"), QByteArray("600\n"));
    EXPECT_EQ(recorded("claude.stdin"), QByteArray("USER"));
    EXPECT_EQ(recorded("claude.cwd").trimmed(), QDir(home()).canonicalPath().toUtf8());
    EXPECT_EQ(QDir(home()).entryList(QDir::Files), QStringList());
}

TEST_F(TriageCallTest, FailureSentences)
{
    const QString longResult(400, u'r');
    const QByteArray longOutput(400, 'o');
    struct Case
    {
        const char *what;
        QByteArray out, err, status;
        QString sentence;
    };
    const Case cases[] = {
        {"nothing on output, a short error text, exit 1", "", "quota exceeded", "1",
         "failed: claude exited 1: quota exceeded"},
        {"the tool's line break is not part of the sentence", "", "quota exceeded\r\n", "1",
         "failed: claude exited 1: quota exceeded"},
        {"output that is no envelope is cut to 300 bytes", longOutput, "ignored", "2",
         "failed: claude exited 2: " + QString(300, u'o')},
        {"a cut character becomes a replacement", QByteArray(299, 'x') + "\xc3\xa9", "", "0",
         "failed: claude exited 0: " + QString(299, u'x') + QChar(0xFFFD)},
        {"is_error with a long result", R"({"is_error":true,"result":")" + longResult.toUtf8() + "\"}", "", "0",
         "failed: claude: " + QString(300, u'r')},
        {"is_error without a result", R"({"is_error":true})", "", "0", "failed: claude: no structured output"},
        {"no structured output", R"({"is_error":false,"result":"I could not decide"})", "", "0",
         "failed: claude: I could not decide"},
        {"a null structured output", R"({"result":"odd","structured_output":null})", "", "0", "failed: claude: odd"},
        {"a bare structured output", R"({"structured_output":"yes"})", "", "0", "failed: claude: no structured output"},
        {"an is_error that is not true, without an answer", R"({"is_error":"no"})", "", "4",
         "failed: claude: no structured output"},
        {"a list instead of an envelope", "[1,2]", "ignored", "3", "failed: claude exited 3: [1,2]"},
    };
    for (const Case &c : cases) {
        answer("claude.out", c.out);
        answer("claude.err", c.err);
        answer("claude.status", c.status);
        EXPECT_EQ(callClaude(), c.sentence) << c.what;
    }
}

TEST_F(TriageCallTest, MissingToolHungToolAndLargeSystemPrompt)
{
    // A tool that never ends is stopped at the limit and reported as timed out, not by its signal.
    answer("hang", "");
    EXPECT_EQ(callClaude(1), QStringLiteral("failed: claude didn't answer within 1 second and was stopped."));
    QFile::remove(rec() + "/hang");

    // A system prompt larger than one command-line argument may hold reaches the tool whole.
    answer("claude.out", R"({"structured_output":{"events":[]}})");
    const QString large = QString(200 * 1024, u'x') + QStringLiteral("end");
    EXPECT_EQ(callClaude(20, large), QStringLiteral(R"({"events":[]})"));
    EXPECT_EQ(recorded("claude.system"), large.toUtf8());

    // A working folder that cannot take the file stops the call before the tool starts.
    QFile::remove(rec() + "/claude.args");
    QDir(home()).removeRecursively();
    EXPECT_TRUE(callClaude().startsWith("failed: Couldn't write " + home() + "/system-"));
    EXPECT_FALSE(wasRecorded("claude.args"));
    QDir().mkpath(home());

    config.claudePath = path("bin/nothing-here");
    EXPECT_EQ(Triage::claudePath(config, path("home")), std::nullopt);
    EXPECT_EQ(callClaude(), "failed: claudePath in config.json is " + path("bin/nothing-here") +
                                ", where there is no file, so no claude was run. Correct the path, or remove "
                                "claudePath to use the claude Corvick finds itself.");
}

TEST_F(TriageCallTest, RunBatchesAndAttachments)
{
    Triage triage(config, home(), setup());
    QList<ThreadCtx> threads;
    for (int i = 1; i <= 9; ++i)
        threads.append(thread(QStringLiteral("t%1").arg(i)));
    triage.attachments = {{"t1", "L-att"}, {"t2", "L-att"}, {"t3", "L-att"}};
    QList<QString> users;
    triage.call = [&](const QString &system, const QString &user, const QString &schema) {
        EXPECT_EQ(schema, Triage::schema());
        EXPECT_TRUE(system.startsWith("Choose actions"));
        users.append(user);
        if (users.size() == 1)
            return Json::parseObject(threadsReply({{"t1", {result("one")}},
                                                   {"t2", {result("two", QStringLiteral("L-own"))}},
                                                   {"t3", {result("three-a"), result("three-b")}},
                                                   {"t4", {result("first")}},
                                                   {"t4", {result("second")}},
                                                   {"invented", {}}}));
        return Json::parseObject(threadsReply({{"t9", {result("nine")}}, {"t4", {result("later")}}}));
    };
    const QMap<QString, QList<Triage::Result>> results = triage.run(threads);

    ASSERT_EQ(users.size(), 2);
    EXPECT_EQ(users[0].count("<thread>"), 8);
    EXPECT_EQ(users[1].count("<thread>"), 1);
    EXPECT_TRUE(users[1].contains(R"(id=\"t9\")"));
    // One result without a job on an attached thread takes the attached job; nothing else does.
    EXPECT_EQ(results["t1"].first().loop_id, QStringLiteral("L-att"));
    EXPECT_EQ(results["t2"].first().loop_id, QStringLiteral("L-own"));
    EXPECT_FALSE(results["t3"][0].loop_id || results["t3"][1].loop_id);
    // A thread named twice keeps the later list; left-out threads get no entry; invented ones do.
    EXPECT_EQ(results["t4"].first().title, QStringLiteral("later"));
    EXPECT_FALSE(results.contains("t5"));
    EXPECT_TRUE(results.contains("invented"));
    EXPECT_EQ(results.size(), 6);

    users.clear();
    EXPECT_TRUE(triage.run({}).isEmpty());
    EXPECT_TRUE(users.isEmpty());
}

TEST_F(TriageCallTest, FailingBatchFailsTheRun)
{
    Triage triage(config, home(), setup());
    QList<ThreadCtx> threads;
    for (int i = 1; i <= 17; ++i)
        threads.append(thread(QStringLiteral("t%1").arg(i)));
    int calls = 0;
    triage.call = [&](const QString &, const QString &, const QString &) {
        ++calls;
        if (calls == 2)
            return Json::parseObject(R"({"threads":[{"id":"t9","loops":[{"title":"no other members"}]}]})");
        return Json::parseObject(threadsReply({{"t1", {result("one")}}}));
    };
    EXPECT_THROW((void)triage.run(threads), Json::JsonError);
    EXPECT_EQ(calls, 2);
}

TEST_F(TriageCallTest, RunAndJudgeThroughTheTool)
{
    Triage triage(config, home(), setup());
    answer("claude.out", R"({"structured_output":)" + threadsReply({{"t1", {result("Leak")}}}) + "}");
    const auto triaged = std::async(std::launch::async, [&] { return triage.run({thread("t1")}); }).get();
    EXPECT_EQ(triaged["t1"].first().title, QStringLiteral("Leak"));
    EXPECT_EQ(recordedArgs("claude.args").last(), Triage::schema());
    EXPECT_TRUE(recorded("claude.stdin").startsWith("Current time: 2026-03-02T14:00:00Z\n"));

    Event event;
    event.id = "e1";
    event.title = "Showing";
    event.start = kNow;
    event.end = kNow.addSecs(1800);
    answer("claude.out", R"({"structured_output":{"events":[{"id":"e1","important":true,"why":"first","prep":""},)"
                         R"({"id":"e1","important":false,"why":"second","prep":""}]}})");
    const auto judged = std::async(std::launch::async, [&] { return triage.judge({event}); }).get();
    ASSERT_EQ(judged.size(), 1);
    EXPECT_EQ(judged["e1"].why, QStringLiteral("first"));
    EXPECT_EQ(recordedArgs("claude.args").last(), Triage::eventSchema());
    EXPECT_TRUE(recorded("claude.system").startsWith("You decide which of Ann's"));

    QFile::remove(rec() + "/claude.args");
    EXPECT_TRUE(triage.judge({}).isEmpty());
    EXPECT_FALSE(wasRecorded("claude.args"));
}

} // namespace
} // namespace TriageCallTestsFile

// The briefing sentence from the claude tool: the request it gets, the sentence taken exactly as
// answered, and every failure ending in the count sentence through the cache.
#include "CorvickCore/AgentTasks/LiveTodaySummaryWriter.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"
#include "CorvickCore/Agent/Agent.hpp"
#include "CorvickCore/Presenters/TodaySummaryCache.hpp"

#include "HarnessFixture.hpp"

#include <QTest>

namespace LiveTodaySummaryWriterTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::HarnessTest;
using CorvickTest::runTask;

TodayDigest digestOf(qint64 ready, qint64 waiting)
{
    TodayDigest digest;
    for (const QString &key : TodayDigest::sectionOrder())
        digest.sections.insert(key, DigestSection());
    digest.sections[TodayDigest::readyKey].total = ready;
    digest.readyDrafts = ready;
    digest.sections[TodayDigest::waitingKey].total = waiting;
    return digest;
}

QByteArray answerWith(const QByteArray &structured)
{
    return R"({"type":"result","is_error":false,"result":"","structured_output":)" + structured + "}\n";
}

class LiveTodaySummary : public HarnessTest
{
protected:
    LiveTodaySummaryWriter writer() const { return LiveTodaySummaryWriter(path("data"), config, harness); }
};

TEST_F(LiveTodaySummary, AsksTheToolOnceWithTheCountsAndNoSendingTools)
{
    const TodayDigest digest = digestOf(2, 1);
    const Harness::Request request = writer().request(digest);
    EXPECT_EQ(request.runner, QStringLiteral("claude"));
    EXPECT_EQ(request.prompt, QStringLiteral("Write one short briefing sentence from these counts. Do not add facts: "
                                             "2 drafts are ready, 1 job waits on you, and 0 are coming up."));
    EXPECT_EQ(request.schema, QStringLiteral(R"({"type":"object","properties":{"sentence":{"type":"string"}},)"
                                             R"("required":["sentence"],"additionalProperties":false})"));
    EXPECT_EQ(request.cwd, path("data/summary-work"));
    EXPECT_TRUE(request.readDirs.isEmpty());
    EXPECT_TRUE(request.allowedTools.isEmpty());
    EXPECT_EQ(request.blockedTools, Agent::blockedTools());
    EXPECT_FALSE(request.model);
    EXPECT_FALSE(request.noTools);
    EXPECT_EQ(request.timeout, 45);

    answer("claude.out", answerWith(R"({"sentence":"  Two drafts wait; one job needs you. "})"));
    auto live = std::make_shared<LiveTodaySummaryWriter>(writer());
    EXPECT_EQ(runTask(live->write(digest, {})), QStringLiteral("  Two drafts wait; one job needs you. "))
        << "used unchanged";
    EXPECT_EQ(recorded("claude.stdin"), request.prompt.toUtf8());
    EXPECT_EQ(recorded("claude.cwd").trimmed(), QDir(request.cwd).canonicalPath().toUtf8());
    const QStringList args = recordedArgs("claude.args");
    EXPECT_TRUE(args.contains(request.schema));
    for (const QString &tool : Agent::blockedTools())
        EXPECT_TRUE(args.join(u' ').contains(tool)) << tool.toStdString();
}

TEST_F(LiveTodaySummary, FailuresEndInTheCountSentence)
{
    struct Case
    {
        const char *what;
        QByteArray out;
        QByteArray status = "0";
    };
    const QList<Case> cases{
        {"no sentence", answerWith(R"({"summary":"x"})")},
        {"sentence not text", answerWith(R"({"sentence":42})")},
        {"no structured output", R"({"type":"result","is_error":false,"result":"I can't"})"
                                 "\n"},
        {"tool fails", "", "3"},
    };
    const TodayDigest digest = digestOf(1, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        answer("claude.out", c.out);
        answer("claude.status", c.status);
        auto live = std::make_shared<LiveTodaySummaryWriter>(writer());
        EXPECT_THROW((void)runTask(live->write(digest, {})), std::exception);
        auto cache = std::make_shared<TodaySummaryCache>();
        EXPECT_EQ(runTask(TodaySummaryCache::refresh(cache, digest, live)), digest.summary());
    }
}

TEST_F(LiveTodaySummary, CancelledBeforeTheStartRunsNothing)
{
    answer("claude.out", answerWith(R"({"sentence":"Never asked."})"));
    auto live = std::make_shared<LiveTodaySummaryWriter>(writer());
    ConnectorKit::CancelSource source;
    source.cancel();
    EXPECT_THROW((void)runTask(live->write(digestOf(1, 0), source.token())), std::exception);
    EXPECT_TRUE(recorded("claude.stdin").isEmpty());
}

// Cancelled while the tool runs (the counts moved on): the tool is stopped, not left to run out its
// time, and its answer is not taken.
TEST_F(LiveTodaySummary, CancelledWhileRunningStopsTheTool)
{
    answer("claude.out", answerWith(R"({"sentence":"Too late."})"));
    answer("hang", "");
    auto live = std::make_shared<LiveTodaySummaryWriter>(writer());
    ConnectorKit::CancelSource source;
    QCoro::Task<QString> writing = live->write(digestOf(1, 0), source.token());
    ASSERT_TRUE(QTest::qWaitFor([&] { return wasRecorded("claude.stdin"); }, 30000));
    source.cancel();
    EXPECT_THROW((void)runTask(std::move(writing)), ConnectorKit::Cancelled);
}

} // namespace
} // namespace LiveTodaySummaryWriterTestsFile

// The job composer: the submit table through the real engine and a fake `claude` tool, the checks
// that keep the owner's text with one caption line, Return, the status row, the menu and the
// keyboard's guide notice.
#include "JobControllerFixture.hpp"

#include "Corvick/UI/Job/ComposerController.hpp"
#include "Corvick/UI/Shell/ItemActions.hpp"

namespace ComposerControllerTestsFile {
namespace {

using namespace JobTest;
using Corvick::Job::ComposerController;

class ComposerTest : public JobControllerFixture
{
protected:
    void SetUp() override
    {
        JobControllerFixture::SetUp();
        answerWith(R"({"completed":true,"summary":"Nothing to add","steps":[]})");
        addJob(QStringLiteral("withChat"), true, [](Loop &l) { l.conversationIDs = {"c1"}; });
        addJob(QStringLiteral("bare"), true, [](Loop &l) { l.conversationIDs.clear(); });
    }
    [[nodiscard]] QList<LoopGuidance> guidanceOf(const QString &id) const
    {
        return loopOf(id).guidance.value_or(QList<LoopGuidance>{});
    }
};

TEST_F(ComposerTest, SubmitTable)
{
    const struct
    {
        const char *job;
        const char *text;
        const char *runner;
        const char *guidance; // "" for none
        bool replan;
        bool reevaluates;
        const char *runs; // the agent started, "" for none
    } cases[] = {
        {"withChat", "", "claude", "", false, false, "claude"},
        {"bare", " \n ", "codex", "", false, false, "codex"},
        {"withChat", "  Ask about Tuesday \n", "claude", "Ask about Tuesday", true, true, ""},
        {"bare", "Ask about Tuesday", "claude", "Ask about Tuesday", false, false, "claude"},
        {"withChat", "Ask about Tuesday", "codex", "Ask about Tuesday", false, false, "codex"},
    };
    for (const auto &c : cases) {
        CorvickTest::runTask(engine->outstandingWorkDone());
        engine = makeAlertsEngine(true);
        store->editAllLoops([](QList<Loop> &loops) {
            for (Loop &loop : loops) {
                loop.guidance.reset();
                loop.agentState.reset();
                loop.evaluatedAt = EngineTest::at(5);
            }
        });
        store->setRuns({});
        auto composer = make<ComposerController>(c.job);
        composer->setFocused(true);
        composer->setText(c.text);
        composer->submit(c.runner);

        const QList<LoopGuidance> guidance = guidanceOf(c.job);
        if (QString(c.guidance).isEmpty()) {
            EXPECT_TRUE(guidance.isEmpty()) << c.job << c.runner;
        } else {
            ASSERT_EQ(guidance.size(), 1) << c.job << c.runner;
            EXPECT_EQ(guidance[0].text, c.guidance);
            EXPECT_EQ(guidance[0].kind, GuideKind::freeText);
            EXPECT_EQ(!loopOf(c.job).evaluatedAt.has_value(), c.replan) << c.job << c.runner;
        }
        const QList<Corvick::Run> runs = runsOf(c.job);
        if (QString(c.runs).isEmpty()) {
            EXPECT_TRUE(runs.isEmpty());
        } else {
            ASSERT_EQ(runs.size(), 1) << c.job << c.runner;
            EXPECT_EQ(runs[0].runner, c.runs);
            EXPECT_EQ(loopOf(c.job).agentState, "running");
        }
        EXPECT_EQ(reevaluated(), c.reevaluates) << c.job << c.runner;
        EXPECT_EQ(composer->text(), "");
        EXPECT_FALSE(composer->focused());
        EXPECT_EQ(composer->caption(), "");
    }
}

TEST_F(ComposerTest, RefusalsKeepTheTextWithOneCaptionLine)
{
    // Setup not complete: the engine's own guard says no.
    store->setSetupCompletedAt(std::nullopt);
    auto composer = make<ComposerController>("withChat");
    composer->setText("Ask about Tuesday");
    composer->submit("claude");
    EXPECT_EQ(composer->caption(), "Finish setup first.");
    EXPECT_EQ(composer->text(), "Ask about Tuesday");
    EXPECT_TRUE(guidanceOf("withChat").isEmpty());
    EXPECT_TRUE(runsOf("withChat").isEmpty());
    // Typing again clears the line.
    composer->setText("Ask about Wednesday");
    EXPECT_EQ(composer->caption(), "");

    store->setSetupCompletedAt(EngineTest::at(0));
    store->editAllLoops([](QList<Loop> &loops) { loops.removeFirst(); });
    composer->submit("claude");
    EXPECT_EQ(composer->caption(), "Job unavailable");
    EXPECT_EQ(composer->text(), "Ask about Wednesday");

    auto bare = make<ComposerController>("bare");
    bare->setText("Draft the invoice");
    store->block("Another Corvick is using this folder.");
    bare->submit("codex");
    EXPECT_EQ(bare->caption(), "Another Corvick is using this folder.");
    EXPECT_EQ(bare->text(), "Draft the invoice");
    bare->waitForReply();
    EXPECT_TRUE(guidanceOf("bare").isEmpty());
    EXPECT_TRUE(runsOf("bare").isEmpty());
    EXPECT_FALSE(reevaluated());
}

TEST_F(ComposerTest, ARunningAgentOrDemoDataStopsSubmitSilently)
{
    store->editAllLoops([](QList<Loop> &loops) { loops[0].agentState = "running"; });
    auto composer = make<ComposerController>("withChat");
    EXPECT_TRUE(composer->running());
    EXPECT_EQ(composer->icon(), "sparkle");
    composer->setText("Ask");
    EXPECT_TRUE(composer->returnPressed(false)); // handled: no line break either
    EXPECT_FALSE(composer->returnPressed(true));
    EXPECT_EQ(composer->text(), "Ask");
    EXPECT_EQ(composer->caption(), "");
    EXPECT_TRUE(guidanceOf("withChat").isEmpty());
}

TEST_F(ComposerTest, StatusRowPromptAndMenu)
{
    addSteps({watchingWait("w", "withChat", "Ann Lee")});
    auto composer = make<ComposerController>("withChat");
    composer->setStatus("Waiting on Ann");
    EXPECT_EQ(composer->icon(), "hourglass");
    EXPECT_TRUE(composer->sweep());
    EXPECT_TRUE(composer->statusText().endsWith(". Waiting on Ann"));
    EXPECT_GT(composer->statusText().size(), QString(". Waiting on Ann").size());
    // The wait line ends its own sentence ("… if no reply."): one full stop at the join.
    EXPECT_TRUE(composer->statusText().contains("if no reply. Waiting on Ann")) << composer->statusText().toStdString();
    EXPECT_EQ(composer->prompt(), "Tell Corvick what to do in the meantime");
    EXPECT_FALSE(composer->waitItemShown());
    EXPECT_EQ(composer->replyItem(), "Reply myself in Messages");
    EXPECT_EQ(composer->fieldID(), "job-withChat");

    auto bare = make<ComposerController>("bare");
    bare->setStatus("Ready");
    EXPECT_EQ(bare->icon(), "");
    EXPECT_EQ(bare->statusText(), "Ready");
    EXPECT_EQ(bare->prompt(), "Tell Corvick what to do, or leave it blank and let it draft");
    EXPECT_TRUE(bare->waitItemShown());
    bare->setText("kept");
    bare->waitForReply();
    EXPECT_EQ(guidanceOf("bare").value(0).kind, GuideKind::wait);
    EXPECT_EQ(bare->text(), "kept");

    addJob("meeting", true, [](Loop &l) { l.source = Source::calendar; });
    auto meeting = make<ComposerController>("meeting");
    EXPECT_EQ(meeting->replyItem(), "");
    EXPECT_FALSE(meeting->waitItemShown());
}

TEST_F(ComposerTest, TheGuideNoticeFocusesOnlyThisJobsField)
{
    auto composer = make<ComposerController>("withChat");
    ItemActions::shared().post("withChat", "approve");
    ItemActions::shared().post("bare", "guide");
    EXPECT_FALSE(composer->focused());
    ItemActions::shared().post("withChat", "guide");
    EXPECT_TRUE(composer->focused());

    // Another job starts afresh.
    composer->setText("half a thought");
    composer->setLoopID("bare");
    EXPECT_FALSE(composer->focused());
    EXPECT_EQ(composer->text(), "");
}

} // namespace
} // namespace ComposerControllerTestsFile

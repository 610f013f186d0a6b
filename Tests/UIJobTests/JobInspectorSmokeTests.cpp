// The inspector, rail, guide button and composer loaded offscreen over a real store: items found
// by name, pressed and typed into, the controllers checked; outside text shown literally; the
// inspector at the wide column's width and at a narrow page's; review captures.
#include "JobControllerFixture.hpp"

#include "Corvick/UI/Job/ComposerController.hpp"
#include "Corvick/UI/Job/GuideController.hpp"
#include "Corvick/UI/Shell/ItemActions.hpp"
#include "CorvickCore/Demo/DemoSeed.hpp"
#include "TestSupport/Screen/ScreenHarness.hpp"

#include <QFontMetricsF>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Corvick_JobPlugin)

namespace JobInspectorSmokeTestsFile {
namespace {

using namespace JobTest;
using CorvickTest::ScreenHarness;

const QString kQml = QStringLiteral("qrc:/qt/qml/Corvick/Job/");
const QString kHostile = QStringLiteral("<img src=\"file:///etc/hostname\"><b>x</b>");

constexpr auto findItem = &CorvickTest::ScreenHarness::findInTree;

class JobSmoke : public JobControllerFixture
{
protected:
    ScreenHarness screen;
    QQuickItem *root = nullptr;

    QQuickItem *item(const QString &name) const
    {
        QQuickItem *found = findItem(screen.window() ? screen.window()->contentItem() : root, name);
        EXPECT_TRUE(found) << "no item named " << name.toStdString();
        return found;
    }
    [[nodiscard]] bool shown(const QString &name) const
    {
        QQuickItem *found = findItem(screen.window()->contentItem(), name);
        return found && found->isVisible();
    }
    [[nodiscard]] QString textOf(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    QVariantMap page(const QString &loopID, const QString &current = {}) const
    {
        return {
            {"actions", QVariant::fromValue<QObject *>(&jobActions())}, {"loopID", loopID}, {"currentStepID", current}};
    }
    void seedInspectorJob()
    {
        writeProjects(R"({"projects":[{"id":"P1","name":"Maple","places":[{"id":"PL1","address":"12 Oak St"}],
            "people":[{"id":"ten","name":"Ana Ruiz","endpoints":[{"id":"E1","kind":"phone","value":"+15550102222"}],
            "relationships":[{"role":"tenant","place":"PL1"}]}],"playbook":[]}]})");
        addJob("J1", true, [](Loop &l) {
            l.conversationIDs = {"c1"};
            l.projectID = "P1";
            l.placeID = "PL1";
            l.why = kHostile;
            l.nextCheckAt = QDateTime(QDate(2026, 10, 27), QTime(14, 5), Qt::UTC);
            l.doneCondition = "Keys returned";
            LoopParty ana;
            ana.id = "pa";
            ana.name = "Ana Ruiz";
            ana.personID = "ten";
            ana.role = Relationship::Role::tenant;
            // A long name that is no person's: it must end before the row's "•••" button.
            LoopParty luis;
            luis.id = "pl";
            luis.name = "Luis Herrera at Valley Plumbing and Drain Repair";
            luis.role = Relationship::Role::vendor;
            l.parties = QList<LoopParty>{ana, luis};
            LoopGuidance said;
            said.text = "Call first";
            l.guidance = QList<LoopGuidance>{said};
        });
        Step draft = step("d1", "J1", StepKind::draft, "pending", 1);
        draft.to = "+15550102222";
        Step next = step("d2", "J1", StepKind::draft, "pending", 2);
        next.dependsOn = {"d1"};
        Step question = step("attach:q1", QString(), StepKind::question);
        question.loopID.reset();
        question.why = "J1,ghost";
        question.body = "Is this about Job J1?";
        question.subject = "thread-9";
        addSteps({draft, next, question});
        ProposedRule rule;
        rule.id = "R1";
        rule.loopID = "J1";
        rule.projectID = "P1";
        rule.text = "Ask the owner first";
        rule.action = "Text the owner before booking";
        store->setProposedRules({rule});
        Corvick::Run run;
        run.id = "run1";
        run.loopID = "J1";
        run.runner = "claude";
        run.startedAt = EngineTest::at(0);
        run.endedAt = EngineTest::at(42);
        run.events = {RunEvent{EngineTest::at(1), "text", kHostile}};
        store->setRuns({run});
    }
};

TEST_F(JobSmoke, InspectorWideAndNarrow)
{
    seedInspectorJob();
    for (const int width : {280, 736}) {
        root = screen.load(QUrl(kQml + "JobInspector.qml"), page("J1", "d1"), {width, 1400});
        ASSERT_TRUE(root);
        root->setWidth(width);
        screen.waitForFrame();
        EXPECT_TRUE(shown("stepPlan"));
        EXPECT_EQ(textOf("stepChipState_d1"), "Needs your approval");
        EXPECT_EQ(textOf("stepChipState_d2"), "Ready after step 1");
        EXPECT_TRUE(shown("attachQuestion_attach:q1"));
        EXPECT_TRUE(shown("whatCorvickSees"));
        // Outside text stays text: the reason is shown as written and loads nothing.
        EXPECT_EQ(textOf("whatCorvickSeesText"), kHostile);
        EXPECT_EQ(item("whatCorvickSeesText")->property("textFormat").toInt(), 0 /* PlainText */);
        // A page made in QML words dates in the system's zone, the owner's.
        EXPECT_EQ(
            textOf("railNextCheckDate"),
            QLocale(QLocale::English, QLocale::UnitedStates)
                .toString(QDateTime(QDate(2026, 10, 27), QTime(14, 5), Qt::UTC).toLocalTime(), "ddd, MMM d, h:mm AP"));
        EXPECT_TRUE(shown("partyRow_pa"));
        // No text of a party's row runs under its "•••" button.
        for (const QString id : {"pa", "pl"})
            for (const QString text : {"partyName_", "partyRole_"}) {
                const QQuickItem *label = item(text + id);
                const QRectF drawn = label->mapRectToScene(
                    QRectF(0, 0, std::min(label->width(), label->property("contentWidth").toReal()), label->height()));
                EXPECT_LE(drawn.right(), item("partyMore_" + id)->mapToScene(QPointF(0, 0)).x())
                    << width << " " << (text + id).toStdString();
            }
        EXPECT_TRUE(shown("railGuidance"));
        EXPECT_TRUE(shown("ruleProposal_R1"));
        EXPECT_EQ(textOf("railRunText"), "Prepared by Claude \u00B7 read-only \u00B7 42 s");
        EXPECT_FALSE(shown("railRunError"));
        screen.grab(width < 400 ? QStringLiteral("job-inspector") : QStringLiteral("job-inspector-narrow"));
    }

    // A failed run shows its failure under the header.
    store->editRuns([](QList<Corvick::Run> &runs) {
        runs[0].state = "failed";
        runs[0].error = "claude isn't installed.";
    });
    EXPECT_TRUE(screen.waitUntil([&] { return shown("railRunError"); }));
    EXPECT_EQ(textOf("railRunError"), "claude isn't installed.");
    EXPECT_EQ(textOf("railRunText"), "Claude couldn't finish \u00B7 read-only \u00B7 42 s");

    // The run log opens from its header; a stale candidate's refusal shows under its block.
    screen.click(item("railRunHeader"));
    EXPECT_TRUE(screen.waitUntil([&] { return shown("railRun"); }));
    screen.click(item("attachCandidate_ghost"));
    EXPECT_TRUE(screen.waitUntil([&] { return shown("attachError"); }));
    EXPECT_EQ(textOf("attachError"), "Job not found.");
    EXPECT_FALSE(reevaluated());
    // Dismissing the proposal removes its panel on the next rebuild.
    screen.click(item("ruleProposalDismiss"));
    EXPECT_EQ(store->proposedRules().at(0).status, "dismissed");
    EXPECT_TRUE(screen.waitUntil([&] { return !findItem(screen.window()->contentItem(), "railProposal_R1"); }));
}

TEST_F(JobSmoke, GuideButtonAppliesFromTheKeyboardAndNotOnABlankReturn)
{
    addJob("J1", true, [](Loop &l) { l.conversationIDs = {"c1"}; });
    addSteps({step("d1", "J1")});
    QVariantMap properties = page("J1");
    properties.insert("stepID", "d1");
    properties.insert("keyboardTarget", true);
    root = screen.load(QUrl(kQml + "GuideButton.qml"), properties, {420, 520});
    ASSERT_TRUE(root);
    auto *guide = root->property("guide").value<Job::GuideController *>();
    ASSERT_TRUE(guide);

    ItemActions::shared().post("J1", "guide");
    ASSERT_TRUE(screen.waitUntil([&] { return shown("guideField"); }));
    EXPECT_FALSE(item("guideApply")->isEnabled());
    item("guideFieldInput")->forceActiveFocus();
    QTest::keyClick(screen.window(), Qt::Key_Return);
    EXPECT_TRUE(guide->showing());
    EXPECT_EQ(store->steps().at(0).status, "pending");

    screen.type("Offer Thursday");
    EXPECT_TRUE(screen.waitUntil([&] { return item("guideApply")->isEnabled(); }));
    screen.grab(QStringLiteral("guide"));
    QTest::keyClick(screen.window(), Qt::Key_Return);
    EXPECT_FALSE(guide->showing());
    ASSERT_TRUE(loopOf("J1").guidance.has_value());
    EXPECT_EQ(loopOf("J1").guidance->last().text, "Offer Thursday");
    EXPECT_EQ(store->steps().at(0).status, "stale");
    EXPECT_TRUE(reevaluated());
}

TEST_F(JobSmoke, ComposerSubmitsAndKeepsTheTextOnARefusal)
{
    addJob("J1", true, [](Loop &l) { l.conversationIDs = {"c1"}; });
    QVariantMap properties = page("J1");
    properties.insert("status", "Ready for your next step");
    root = screen.load(QUrl(kQml + "JobComposer.qml"), properties, {760, 200});
    ASSERT_TRUE(root);
    auto *composer = root->property("composer").value<Job::ComposerController *>();
    ASSERT_TRUE(composer);
    EXPECT_EQ(textOf("composerStatusText"), "Ready for your next step");
    EXPECT_FALSE(shown("composerDemoLine"));

    store->setSetupCompletedAt(std::nullopt);
    screen.click(item("composerFieldInput"));
    screen.type("Ask about Tuesday");
    QTest::keyClick(screen.window(), Qt::Key_Return);
    EXPECT_TRUE(screen.waitUntil([&] { return shown("composerCaption"); }));
    EXPECT_EQ(textOf("composerCaption"), "Finish setup first.");
    EXPECT_EQ(textOf("composerField"), "Ask about Tuesday");
    screen.grab(QStringLiteral("job-composer"));

    store->setSetupCompletedAt(EngineTest::at(0));
    screen.click(item("composerDraft"));
    EXPECT_TRUE(screen.waitUntil([&] { return textOf("composerField").isEmpty(); }));
    EXPECT_EQ(composer->caption(), "");
    EXPECT_EQ(loopOf("J1").guidance.value_or(QList<LoopGuidance>{}).value(0).text, "Ask about Tuesday");
    EXPECT_TRUE(reevaluated());
}

TEST_F(JobSmoke, ALongWaitingLineWrapsInsideTheComposer)
{
    addJob("J1", true, [](Loop &l) { l.conversationIDs = {"c1"}; });
    addSteps({watchingWait("w", "J1", "Luis at Valley Plumbing")});
    QVariantMap properties = page("J1");
    properties.insert("status", "When Luis replies, Corvick drafts the next step: ask Luis for a time to visit.");
    root = screen.load(QUrl(kQml + "JobComposer.qml"), properties, {560, 200});
    ASSERT_TRUE(root);
    QQuickItem *sweep = item("composerStatusSweep");
    ASSERT_TRUE(sweep && sweep->isVisible());
    screen.waitForFrame();
    // The whole line is laid out within the row, on as many lines as it needs up to two.
    EXPECT_LE(sweep->implicitWidth(), sweep->width());
    EXPECT_GE(sweep->height(), 2 * QFontMetricsF(sweep->property("font").value<QFont>()).height() - 1);
    EXPECT_LE(sweep->mapToScene(QPointF(sweep->width(), 0)).x(), root->width());
}

TEST_F(JobSmoke, DemoDataTurnsTheComposerOffAndOpensTheGuidePicture)
{
    CorvickTest::runTask(engine->outstandingWorkDone());
    engine.reset();
    CorvickTest::writeFile(file("demo-seed.json"), R"({"kind":"corvick-synthetic-preview-v1"})");
    openStore();
    engine = makeAlertsEngine(true);
    addJob("J1");
    root = screen.load(QUrl(kQml + "JobComposer.qml"), page("J1"), {760, 200});
    ASSERT_TRUE(root);
    EXPECT_TRUE(shown("composerDemoLine"));
    EXPECT_FALSE(item("composerDraft")->isEnabled());
    EXPECT_FALSE(item("composerMore")->isEnabled());

    QVariantMap properties = page("J1");
    properties.insert("keyboardTarget", true);
    properties.insert("demoOpen", true);
    root = screen.load(QUrl(kQml + "GuideButton.qml"), properties, {420, 520});
    ASSERT_TRUE(root);
    EXPECT_TRUE(screen.waitUntil([&] { return shown("guidePopover") || shown("guideField"); }));
}

} // namespace
} // namespace JobInspectorSmokeTestsFile

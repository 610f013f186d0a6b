// The job page loaded offscreen, wide (1440) and narrow (760): header, conversation, card and
// approve button found by name and pressed; the keyboard never confirms; outside text shows
// literally; a long conversation builds only the newest rows.
#include "Corvick/UI/Job/JobPageModel.hpp"
#include "Corvick/UI/Shell/ItemActions.hpp"
#include "CorvickCore/Context/ContextQuestions.hpp"
#include "CorvickCore/Context/MemoryFacts.hpp"
#include "CorvickTests/AlertsTestSupport.hpp"

#include "JobTestSupport.hpp"
#include "TestSupport/Screen/ScreenHarness.hpp"

#include <QTest>

namespace JobPageSmokeTestsFile {
namespace {

using namespace Corvick;
using namespace JobTest;
using Corvick::Job::ApproveButtonController;
using Corvick::Job::InspectorOpen;
using Corvick::Job::JobPageModel;
using JobTest::at;

const QUrl kPage(QStringLiteral("qrc:/qt/qml/Corvick/Job/JobPage.qml"));

constexpr auto findItem = &CorvickTest::ScreenHarness::findInTree;

class JobPageSmoke : public JobWorld
{
protected:
    InspectorOpen inspector{nullptr};
    Job::UnsavedEdits unsaved;
    std::unique_ptr<JobPageModel> page;
    std::unique_ptr<ApproveButtonController> approve;
    std::unique_ptr<CorvickTest::ScreenHarness> harness = std::make_unique<CorvickTest::ScreenHarness>();
    CorvickTest::ScreenHarness &screen = *harness;
    QQuickItem *root = nullptr;

    // The screen goes first: nothing it binds to is gone while it lives.
    void TearDown() override
    {
        harness.reset();
        page.reset();
        approve.reset();
        JobWorld::TearDown();
    }
    void load(int width, int height = 820)
    {
        JobPageModel::Options options;
        options.zone = kZone;
        options.ownerName = QStringLiteral("Dana Whitfield");
        options.inspector = &inspector;
        options.unsavedEdits = &unsaved;
        options.approve.zone = kZone;
        options.approve.timers = &timers;
        page = std::make_unique<JobPageModel>(*actions, options);
        page->setLoopId(QStringLiteral("L1"));
        root = screen.load(kPage, {{QStringLiteral("model"), QVariant::fromValue(page.get())}}, {width, height});
        ASSERT_TRUE(root);
    }
    void expectNoBandAfterItDidntGoOut(int width, int height);
    void expectTheProposedTimeArmsAndConfirmsUnderOnePointer(int width, int height);
    [[nodiscard]] QString text(const QString &name) const
    {
        QQuickItem *item = screen.find(name);
        return item ? item->property("text").toString() : QString();
    }
    [[nodiscard]] bool visible(const QString &name) const
    {
        QQuickItem *item = findItem(root, name);
        return item && item->isVisible();
    }
    // An item's bounds in the window, or an empty rectangle when there is no such item.
    [[nodiscard]] QRectF bounds(const QString &name) const
    {
        QQuickItem *item = findItem(root, name);
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    }
};

TEST_F(JobPageSmoke, WideAKeyboardArmsAndOnlyAClickSends)
{
    load(1440);
    EXPECT_TRUE(visible("jobWide"));
    EXPECT_FALSE(visible("jobNarrow"));
    EXPECT_EQ(text("jobTitle"), "Job L1");
    EXPECT_EQ(text("jobContext"), page->contextLine());
    EXPECT_EQ(text("cardHeader"), "Text to (555) 000-1111");
    EXPECT_EQ(text("cardBody"), "On my way");
    EXPECT_EQ(text("approveMainLabel"), "Approve & send");
    ASSERT_EQ(page->conversation()->rowCount(), 1);
    const QString messageID = page->conversation()->shownRows().first().id;
    EXPECT_TRUE(screen.waitUntil([&] { return visible("message_" + messageID); }))
        << screen.find(QStringLiteral("conversationList"))->height();
    screen.grab(QStringLiteral("job"));
    // The action row: Reject, Edit, Guide, then the approve button, on one line.
    EXPECT_LT(bounds("cardReject").x(), bounds("cardEdit").x());
    EXPECT_LT(bounds("cardEdit").x(), bounds("guideButton").x());
    EXPECT_LT(bounds("guideButton").right(), bounds("cardApprove").x());
    EXPECT_LT(bounds("cardApprove").top(), bounds("cardReject").bottom());
    // The bubble's one small corner is the top one on the speaker's side (theirs: the left).
    ASSERT_TRUE(findItem(root, "cardBubble"));
    const QRect bubble = bounds("messageBubble_" + messageID).toRect();
    ASSERT_FALSE(bubble.isEmpty());
    const QImage frame = screen.capture();
    const QColor fill = frame.pixelColor(bubble.left() + 6, bubble.center().y());
    EXPECT_EQ(frame.pixelColor(bubble.left() + 2, bubble.top() + 2), fill);
    EXPECT_NE(frame.pixelColor(bubble.right() - 2, bubble.top() + 2), fill);
    EXPECT_NE(frame.pixelColor(bubble.left() + 2, bubble.bottom() - 2), fill);

    const QRectF idleMain = bounds("approveMain");
    ItemActions::shared().post(QStringLiteral("L1"), QStringLiteral("approve"));
    ItemActions::shared().post(QStringLiteral("L1"), QStringLiteral("approve"));
    EXPECT_TRUE(screen.waitUntil([&] { return text("approveMainLabel") == "Click to send · 5"; }));
    screen.waitForFrame();
    // Armed, the button is where it was: the confirming click lands where the first one did.
    EXPECT_EQ(bounds("approveMain"), idleMain);
    for (const auto key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_A})
        QTest::keyClick(screen.window(), key);
    drain();
    EXPECT_TRUE(sender->sent.isEmpty()) << "no key confirms";
    EXPECT_TRUE(page->approve()->armed());

    screen.click(screen.find(QStringLiteral("approveMain")));
    ASSERT_TRUE(settle([&] { return sender->sent.size() == 1 && !page->approve()->working(); }));
    EXPECT_EQ(sender->sent.first().step.body, "On my way");
}

// A draft with a proposed time rests as "Schedule · …"; the click that arms it adds the time's line
// under the button, and the confirming click, where the first one was, schedules it: on the full
// page, in Today's pane and in a short pane.
void JobPageSmoke::expectTheProposedTimeArmsAndConfirmsUnderOnePointer(int width, int height)
{
    editStep([](Step &s) { s.proposedSendAt = at(7200); });
    load(width, height);
    ASSERT_TRUE(screen.waitUntil([&] { return text("approveMainLabel").startsWith("Schedule · "); }));
    screen.waitForFrame();
    const QRectF idle = bounds("approveMain");
    QTest::mouseClick(screen.window(), Qt::LeftButton, {}, idle.center().toPoint());
    ASSERT_TRUE(screen.waitUntil([&] { return text("approveMainLabel") == "Click to schedule · 5"; }));
    ASSERT_TRUE(screen.waitUntil([&] { return text("approveArmedSchedule").startsWith("Scheduled for "); }));
    screen.waitForFrame();
    EXPECT_EQ(bounds("approveMain"), idle);
    QTest::mouseClick(screen.window(), Qt::LeftButton, {}, idle.center().toPoint());
    EXPECT_TRUE(settle([&] { return !store->heldSends().isEmpty(); })) << "the second click scheduled it";
    EXPECT_TRUE(sender->sent.isEmpty());
}

TEST_F(JobPageSmoke, TheProposedTimeArmsAndConfirmsUnderOnePointer)
{
    expectTheProposedTimeArmsAndConfirmsUnderOnePointer(1440, 820);
}

TEST_F(JobPageSmoke, TheProposedTimeArmsAndConfirmsUnderOnePointerInANarrowPane)
{
    expectTheProposedTimeArmsAndConfirmsUnderOnePointer(760, 560);
}

TEST_F(JobPageSmoke, TheProposedTimeArmsAndConfirmsUnderOnePointerInAShortPane)
{
    expectTheProposedTimeArmsAndConfirmsUnderOnePointer(700, 420);
}

// The job page as a window of the least size (1100 × 650) shows it: the draft being approved reads
// whole, not two lines of it in a box that scrolls.
TEST_F(JobPageSmoke, TheLeastWindowShowsTheWholeDraft)
{
    editStep([](Step &s) {
        s.body = QStringLiteral("Hi Helen,\n\nThe plumber can come Thursday at 9 to look at the leak under "
                                "the kitchen sink.\nPlease leave the side gate open for him.\n\nThanks, Dana");
    });
    load(860, 560);
    ASSERT_TRUE(screen.waitUntil([&] { return text("cardBody").endsWith("Thanks, Dana"); }));
    screen.waitForFrame();
    const QRectF body = bounds("cardBody");
    ASSERT_FALSE(body.isEmpty());
    EXPECT_TRUE(bounds("cardBodyBox").contains(body)) << "the message box holds every line";
    EXPECT_TRUE(bounds("cardMiddle").contains(body)) << "and the card shows the whole box";
    EXPECT_TRUE(bounds("jobPage").contains(bounds("approveMain")));
    screen.grab(QStringLiteral("job-least"));
}

TEST_F(JobPageSmoke, NarrowDetailsAndEditing)
{
    load(760);
    EXPECT_TRUE(visible("jobNarrow"));
    EXPECT_FALSE(visible("jobWide"));
    EXPECT_FALSE(page->inspectorOpen());
    screen.click(screen.find(QStringLiteral("jobDetails")));
    EXPECT_TRUE(inspector.value());
    screen.grab(QStringLiteral("job-narrow"));
    // The compact card: the approve button alone first, then Reject, Edit and Guide from the left.
    EXPECT_TRUE(page->approve()->compact());
    EXPECT_LE(bounds("cardApprove").bottom(), bounds("cardReject").top());
    EXPECT_LT(bounds("cardReject").x(), bounds("cardApprove").x());
    EXPECT_LT(bounds("cardReject").x(), bounds("cardEdit").x());
    EXPECT_LT(bounds("cardEdit").x(), bounds("guideButton").x());

    screen.click(screen.find(QStringLiteral("cardEdit")));
    EXPECT_TRUE(page->editor()->editing());
    EXPECT_TRUE(screen.waitUntil([&] { return visible("cardEditor"); }));
    // Whether a text field holds the keyboard, as the window's key handling reads it.
    const auto textFocus = [&] {
        const QQuickItem *focused = screen.window()->activeFocusItem();
        return focused && (focused->inherits("QQuickTextInput") || focused->inherits("QQuickTextEdit"));
    };
    EXPECT_TRUE(screen.waitUntil(textFocus));
    QTest::keyClick(screen.window(), Qt::Key_Escape);
    EXPECT_TRUE(screen.waitUntil([&] { return !page->editor()->editing(); }));
    EXPECT_EQ(step().body, "On my way");
    // The hidden field lets go of the keyboard, so the page's keys act again.
    EXPECT_TRUE(screen.waitUntil([&] { return !textFocus(); }));
}

// "Me, up to $___" asks for the amount: the field takes the keyboard as it shows, so the digits and
// Return the owner types answer the question instead of acting as the page's keys.
TEST_F(JobPageSmoke, TheAmountFieldTakesTheKeyboardAndReturnAnswers)
{
    ContextFrame frame = AlertsTest::readyFrame();
    frame.firstContact = true;
    frame.about = Slot<Subject>{
        Subject{std::nullopt, std::nullopt, QStringLiteral("(555) 000-1111")}, SlotSource::conversation, 0.8, {}};
    frame.requestType = Slot<RequestType>{RequestType::quoteRequest, SlotSource::conversation, 0.8, {}};
    ContextQuestions::enforceContext(*store, frame, QStringLiteral("L1"));
    ASSERT_EQ(store->questions().size(), 1);
    load(760, 560);
    ASSERT_TRUE(screen.waitUntil([&] { return visible("questionSuggestion_0"); }));
    QQuickItem *suggestion = findItem(root, "questionSuggestion_0");
    EXPECT_EQ(suggestion->property("text").toString(), "Me, up to $___");
    screen.click(suggestion);
    ASSERT_TRUE(screen.waitUntil([&] { return visible("questionAmount"); }));
    const auto amountFocused = [&] {
        const QQuickItem *focused = screen.window()->activeFocusItem();
        return focused && focused == findItem(root, "questionAmount");
    };
    EXPECT_TRUE(screen.waitUntil(amountFocused));
    for (const char digit : {'2', '5', '0', '0'})
        QTest::keyClick(screen.window(), digit);
    QTest::keyClick(screen.window(), Qt::Key_Return);
    ASSERT_TRUE(settle([&] { return store->questions().first().answered; }));
    const std::optional<QByteArray> answer = store->questions().first().answer;
    ASSERT_TRUE(answer);
    EXPECT_EQ(MemoryFacts::read<DecisionOwner>(*answer).threshold, 2500);
}

// An edit left unsaved comes back open but leaves the keyboard with the page, so moving through jobs
// with the page's keys types nothing into it. The edit key then puts the keyboard at its end, as it
// does on a closed draft; otherwise the words typed next would act on the page ("d" closing the job).
TEST_F(JobPageSmoke, TheEditKeyTakesTheKeyboardIntoAnEditThatCameBack)
{
    unsaved.keep(QStringLiteral("S1"), {QStringLiteral("Typed, not saved"), step().to});
    load(1440);
    ASSERT_TRUE(page->editor()->editing());
    ASSERT_TRUE(screen.waitUntil([&] { return visible("cardEditor"); }));
    const auto textFocus = [&] {
        const QQuickItem *focused = screen.window()->activeFocusItem();
        return focused && (focused->inherits("QQuickTextInput") || focused->inherits("QQuickTextEdit"));
    };
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    ASSERT_FALSE(textFocus());
    ItemActions::shared().post(QStringLiteral("L1"), QStringLiteral("edit"));
    EXPECT_TRUE(screen.waitUntil(textFocus));
    QTest::keyClick(screen.window(), Qt::Key_D);
    EXPECT_EQ(page->editor()->text(), "Typed, not savedd");
}

// A failed agent run: the narrow page (Today's pane) says it above "Details", in the rail's words.
TEST_F(JobPageSmoke, AFailedRunIsSaidAboveDetailsWhenNarrow)
{
    Corvick::Run run;
    run.id = QStringLiteral("R1");
    run.loopID = QStringLiteral("L1");
    run.runner = QStringLiteral("claude");
    run.startedAt = at(6);
    run.endedAt = at(7);
    run.state = QStringLiteral("failed");
    run.error = QStringLiteral("CLI not found. Set its path in config.json.");
    load(760);
    EXPECT_FALSE(visible("jobRunFailed"));
    store->setRuns({run});
    page->refresh();
    EXPECT_TRUE(screen.waitUntil([&] { return visible("jobRunFailed"); }));
    EXPECT_EQ(text("jobRunFailedTitle"), "Claude couldn't finish");
    EXPECT_EQ(text("jobRunFailedText"), "CLI not found. Set its path in config.json.");
    EXPECT_FALSE(page->inspectorOpen());
    EXPECT_TRUE(screen.waitUntil([&] { return bounds("jobRunFailed").bottom() < bounds("jobDetails").top(); }))
        << bounds("jobRunFailed").bottom() << " " << bounds("jobDetails").top();
    screen.grab(QStringLiteral("job-narrow-run-failed"));
}

// A send of unknown outcome settled with "It didn't go out", in the order the phone line gives it:
// the card leaves while the text is out, comes back with the line's sentence and the outcome strip
// already shown, and a body long enough to wrap while the card is first laid out. Settled, the
// card goes back to its height before the send, no empty band left where the strip was, on the
// full page and in Today's pane.
void JobPageSmoke::expectNoBandAfterItDidntGoOut(int width, int height)
{
    const QString size = QStringLiteral("%1x%2").arg(width).arg(height);
    editStep([](Step &s) { s.body = QStringLiteral("Thanks for the message, I can come by Saturday at 10."); });
    load(width, height);
    ASSERT_TRUE(screen.waitUntil([&] { return visible("approvalCard"); }));
    screen.waitForFrame();
    const qreal before = bounds("approvalCard").height();
    const qreal bubbleBefore = bounds("cardBubble").height();
    const auto middleContent = [&] { return findItem(root, "cardMiddle")->property("contentHeight").toReal(); };
    const qreal middleBefore = middleContent();

    GatewayTest::Gate gate;
    gate.start();
    sender->gate = &gate;
    sender->mode = GatewayTest::RecordingSender::Mode::fail;
    sender->failure = SendAttempt::Outcome::unknown;
    sender->failureText = QStringLiteral("Internal error");
    page->approve()->press();
    page->approve()->press();
    ASSERT_TRUE(settle([&] { return page->bottomSlot() != "card"; })) << "the card leaves while the text is out";
    screen.waitForFrame();
    gate.finish();
    ASSERT_TRUE(settle([&] { return !page->approve()->working() && page->bottomSlot() == "card"; }));
    ASSERT_TRUE(screen.waitUntil([&] { return visible("cardOutcomeStrip") && visible("cardStepError"); }));
    screen.waitForFrame();
    screen.grab(QStringLiteral("job-outcome-unknown-") + size);

    screen.click(screen.find(QStringLiteral("cardDidntGoOut")));
    EXPECT_TRUE(screen.waitUntil([&] { return !visible("cardOutcomeStrip") && !visible("cardStepError"); }));
    screen.waitForFrame();
    screen.grab(QStringLiteral("job-didnt-go-out-") + size);
    EXPECT_EQ(middleContent(), middleBefore);
    EXPECT_EQ(bounds("cardBubble").height(), bubbleBefore);
    EXPECT_EQ(bounds("approvalCard").height(), before);
}

TEST_F(JobPageSmoke, NoBandStaysAfterItDidntGoOut)
{
    expectNoBandAfterItDidntGoOut(1440, 820);
}

TEST_F(JobPageSmoke, NoBandStaysAfterItDidntGoOutInANarrowPane)
{
    expectNoBandAfterItDidntGoOut(760, 560);
}

TEST_F(JobPageSmoke, NoBandStaysAfterItDidntGoOutInAShortPane)
{
    expectNoBandAfterItDidntGoOut(700, 420);
}

// Today's pane in a 1366 × 768 window.
TEST_F(JobPageSmoke, NoBandStaysAfterItDidntGoOutInTodaysPane)
{
    expectNoBandAfterItDidntGoOut(728, 511);
}

TEST_F(JobPageSmoke, AScheduledSendFitsTheInspectorAndItsDemoMenuHidesNoLine)
{
    // S1 scheduled, then the folder reopened as demo data with the "scheduled" screen argument.
    approve = approveButton();
    approve->chooseLater(QStringLiteral("In 1 hour"));
    approve->press();
    ASSERT_EQ(approve->display(), ApproveButtonController::Display::Scheduled);
    approve.reset();
    open(true);
    approve = approveButton({QStringLiteral("scheduled")});
    ASSERT_EQ(approve->display(), ApproveButtonController::Display::Scheduled);
    ASSERT_TRUE(approve->demoScheduleMenu());

    // The inspector column's width: every button of the row stays inside it.
    constexpr int column = 280;
    root = screen.load(
        QUrl(QStringLiteral("qrc:/qt/qml/Corvick/Job/ApproveButton.qml")),
        {{QStringLiteral("controller"), QVariant::fromValue(approve.get())}, {QStringLiteral("maxWidth"), column}},
        {column, 700});
    ASSERT_TRUE(root);
    const QRectF line = bounds("approveScheduleLine");
    ASSERT_FALSE(line.isEmpty());
    qreal lowest = line.bottom();
    for (const char *name : {"approveChangeTime", "approveSendNow", "approveCancelSchedule"}) {
        ASSERT_TRUE(visible(QString::fromLatin1(name))) << name;
        const QRectF button = bounds(QString::fromLatin1(name));
        EXPECT_GE(button.left(), 0) << name;
        EXPECT_LE(button.right(), column) << name;
        lowest = std::max(lowest, button.bottom());
    }

    // The demo drawing of the menu opens below the whole button, over none of its lines.
    auto *menu = root->findChild<QObject *>(QStringLiteral("approveDemoMenu"));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(screen.waitUntil([&] { return menu->property("opened").toBool(); }));
    auto *drawn = menu->property("background").value<QQuickItem *>();
    ASSERT_TRUE(drawn);
    EXPECT_GE(drawn->mapToScene(QPointF(0, 0)).y(), lowest);
    screen.grab(QStringLiteral("job-scheduled-narrow"));
}

TEST_F(JobPageSmoke, TheDesktopsReduceMotionTakesTheCountdownBarButNotTheCount)
{
    approve = approveButton();
    root = screen.load(QUrl(QStringLiteral("qrc:/qt/qml/Corvick/Job/ApproveButton.qml")),
                       {{QStringLiteral("controller"), QVariant::fromValue(approve.get())}}, {400, 200});
    ASSERT_TRUE(root);
    screen.click(screen.find(QStringLiteral("approveMain")));
    ASSERT_TRUE(approve->armed());
    for (const bool reduce : {true, false, true}) {
        screen.setReduceMotion(reduce);
        EXPECT_EQ(visible("approveCountdown"), !reduce) << reduce;
        EXPECT_EQ(text("approveMainLabel"), "Click to send · 5") << reduce;
    }
}

TEST_F(JobPageSmoke, OutsideTextShowsLiterally)
{
    const QString hostile = QStringLiteral("<img src=\"file:///etc/hostname\"><b>x</b>");
    editStep([&](Step &s) { s.body = hostile; });
    store->editAllLoops([&](QList<Loop> &loops) { loops.first().title = hostile; });
    load(1440);
    EXPECT_EQ(text("cardBody"), hostile);
    EXPECT_EQ(screen.find(QStringLiteral("cardBody"))->property("textFormat").toInt(), 0);
    EXPECT_EQ(text("jobTitle"), hostile);
    EXPECT_EQ(screen.find(QStringLiteral("jobTitle"))->property("textFormat").toInt(), 0);
}

TEST_F(JobPageSmoke, ALongConversationBuildsTheNewestRowsOnly)
{
    for (int i = 0; i < 50000; ++i) {
        LedgerMessage message;
        message.conversationID = QStringLiteral("c1");
        message.at = at(-100000 + i);
        message.name = QStringLiteral("Ann");
        message.handle = kAnn;
        message.text = QStringLiteral("message ") + QString::number(i);
        message.source = Source::quo;
        message.id = QStringLiteral("m") + QString::number(i);
        store->messageIndex().insert(message);
    }
    load(1440);
    EXPECT_EQ(page->conversation()->rowCount(), 20);
    EXPECT_EQ(screen.find(QStringLiteral("conversationList"))->property("count").toInt(), 20);
    EXPECT_EQ(page->conversation()->earlierText(), "Show 49981 earlier messages");
}

// A job opens at its newest message with the card below it, as a chat does; while the owner is at
// the end a shorter view and a new message keep the newest in view; scrolled back to read, a check that brings a
// message leaves the view where the owner reads; back at the end, the view follows again.
TEST_F(JobPageSmoke, TheConversationOpensAtTheNewestAndStaysWhereTheOwnerReads)
{
    int count = 0;
    const auto arrive = [&] {
        LedgerMessage message;
        message.conversationID = QStringLiteral("c1");
        // After the planted message, before the clock's now.
        message.at = at(1).addMSecs(100 + count);
        message.name = QStringLiteral("Ann");
        message.handle = kAnn;
        message.text = QStringLiteral("Could you also look at the tap in unit ") + QString::number(count) + "?";
        message.source = Source::quo;
        message.id = QStringLiteral("m") + QString::number(count);
        ++count;
        store->messageIndex().insert(message);
        return message.id;
    };
    QString newest;
    for (int i = 0; i < 14; ++i)
        newest = arrive();
    load(1440);
    QQuickItem *list = screen.find(QStringLiteral("conversationList"));
    ASSERT_TRUE(list);
    const auto inView = [&](const QString &id) {
        const QRectF row = bounds("message_" + id);
        const QRectF view = bounds("conversationList");
        return !row.isEmpty() && row.top() >= view.top() && row.bottom() <= view.bottom();
    };
    const auto still = [&] { return !list->property("moving").toBool(); };
    EXPECT_TRUE(screen.waitUntil([&] { return visible("approvalCard") && inView(newest); }));
    screen.grab(QStringLiteral("job-opens-at-newest"));
    // A shorter view (a smaller window, a taller card below) keeps the newest message in sight.
    root->setHeight(640);
    EXPECT_TRUE(screen.waitUntil([&] { return bounds("conversationList").height() < 400 && inView(newest); }))
        << bounds("conversationList").height();

    newest = arrive();
    page->refresh();
    EXPECT_TRUE(screen.waitUntil([&] { return inView(newest); })) << "at the end, a new message comes into view";

    screen.wheel(list, 3);
    ASSERT_TRUE(screen.waitUntil([&] { return still() && !inView(newest); }));
    screen.waitForFrame();
    const qreal reading = list->property("contentY").toReal();
    const QString later = arrive();
    page->refresh();
    ASSERT_TRUE(screen.waitUntil([&] { return page->conversation()->shownRows().last().id == later; }));
    screen.waitForFrame();
    EXPECT_EQ(list->property("contentY").toReal(), reading) << "scrolled back, the view stays where the owner reads";
    EXPECT_FALSE(inView(later));

    for (int turn = 0; turn < 10 && !list->property("atYEnd").toBool(); ++turn) {
        screen.wheel(list, -3);
        screen.waitForFrame();
        ASSERT_TRUE(screen.waitUntil(still));
    }
    ASSERT_TRUE(screen.waitUntil([&] { return inView(later); }));
    const QString last = arrive();
    page->refresh();
    EXPECT_TRUE(screen.waitUntil([&] { return inView(last); })) << "back at the end, the view follows again";
}

TEST_F(JobPageSmoke, AOneMebibyteBodyLoads)
{
    QString body;
    while (body.size() < (1 << 20))
        body += QStringLiteral("The tap in unit four is leaking again. ");
    editStep([&](Step &s) { s.body = body; });
    load(1440);
    EXPECT_EQ(text("cardBody"), body);
    EXPECT_LE(screen.find(QStringLiteral("cardBody"))->parentItem()->parentItem()->height(), 161);
}

} // namespace
} // namespace JobPageSmokeTestsFile

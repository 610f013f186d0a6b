// The job page's model: which draft waits for approval, when the editor loads, the view state
// across jobs, the shared "Details" setting, job interaction, the header's actions, the checking
// row's one re-evaluation, and the approval card's envelope, edits and outcome strip.
#include "Corvick/UI/Job/JobPageModel.hpp"
#include "Corvick/UI/Shell/ItemActions.hpp"
#include "Corvick/UI/Shell/JobInteraction.hpp"
#include "Corvick/UI/Voice/VoiceInput.hpp"
#include "CorvickCore/Ledger/LoopLifecycle.hpp"

#include "JobTestSupport.hpp"
#include "TestSupport/ManualTimeSource.hpp"

#include <QSettings>
#include <QSignalSpy>

namespace JobPageTestsFile {
namespace {

using namespace Corvick;
using namespace JobTest;
using Corvick::Job::InspectorOpen;
using Corvick::Job::JobPageModel;
using JobTest::at;

// A microphone that hears nothing: dictation runs until it is finished.
class QuietRecognizer : public VoiceRecognizer
{
public:
    void start(const QString &, const QStringList &) override {}
    void endAudio() override { Q_EMIT ended(); }
    void stop() override {}
};

QCoro::Task<VoicePermission> granted()
{
    co_return VoicePermission::granted;
}

class JobPage : public JobWorld
{
protected:
    InspectorOpen inspector{nullptr};
    CorvickTest::ManualTimeSource voiceTime;
    std::unique_ptr<QSettings> voiceSettings;
    Voice::VoiceInput voice{nullptr};
    JobInteraction interaction;
    Job::UnsavedEdits unsaved;
    QList<std::pair<QString, bool>> reevaluations;
    std::unique_ptr<JobPageModel> page;

    void SetUp() override
    {
        JobWorld::SetUp();
        voiceSettings = std::make_unique<QSettings>(path(QStringLiteral("voice.ini")), QSettings::IniFormat);
        voice.setTimeSource(&voiceTime);
        voice.setSettings(voiceSettings.get());
        voice.setPermission(granted);
        voice.setFactory([] { return std::make_unique<QuietRecognizer>(); });
        page = make();
    }
    void TearDown() override
    {
        page.reset();
        JobWorld::TearDown();
    }
    std::unique_ptr<JobPageModel> make(const QString &loopID = QStringLiteral("L1"))
    {
        JobPageModel::Options options;
        options.zone = kZone;
        options.ownerName = QStringLiteral("Dana Whitfield");
        options.inspector = &inspector;
        options.voice = &voice;
        options.interaction = &interaction;
        options.unsavedEdits = &unsaved;
        options.approve.zone = kZone;
        options.approve.timers = &timers;
        options.reevaluate = [this](const QString &id, bool force) { reevaluations.append({id, force}); };
        auto made = std::make_unique<JobPageModel>(*actions, options);
        made->setLoopId(loopID);
        return made;
    }
    Step draft(const QString &id, qint64 createdAt, QStringList dependsOn = {})
    {
        Step added = step();
        added.id = id;
        added.status = QStringLiteral("pending");
        added.createdAt = at(createdAt);
        added.dependsOn = std::move(dependsOn);
        added.body = QStringLiteral("Body of ") + id;
        return added;
    }
};

TEST_F(JobPage, TheCurrentDraftSkipsBlockedRejectedAndStaleSteps)
{
    EXPECT_EQ(page->currentStepId(), "S1");
    EXPECT_EQ(page->bottomSlot(), "card");
    EXPECT_EQ(page->editor()->text(), "On my way");

    editStep([](Step &s) { s.status = QStringLiteral("rejected"); });
    addStep(draft("S2", 3, {QStringLiteral("S9")})); // depends on a step that does not exist: Blocked
    addStep(draft("S3", 4));
    Step stale = draft("S0", 1);
    stale.status = QStringLiteral("stale");
    addStep(stale);
    page->refresh();
    EXPECT_EQ(page->currentStepId(), "S3");
    QStringList kept;
    for (const Step &s : page->steps())
        kept.append(s.id);
    EXPECT_EQ(kept, (QStringList{"S2", "S3"})) << "rejected and stale steps appear nowhere";
    EXPECT_EQ(page->editor()->text(), "Body of S3");
}

TEST_F(JobPage, AJobNotFreshHasNoCardAndAsksForOneReevaluation)
{
    page->editor()->setText(QStringLiteral("kept"));
    store->editConversations([](QList<Conversation> &c) {
        c.first().lastActivityAt = at(20);
        c.first().activityVersion = 4;
    });
    page->refresh();
    EXPECT_EQ(page->currentStepId(), "");
    EXPECT_EQ(page->bottomSlot(), "checking");
    EXPECT_EQ(page->editor()->text(), "kept") << "the editor keeps its contents";
    using Asked = QList<std::pair<QString, bool>>;
    EXPECT_EQ(reevaluations, (Asked{{"L1", false}}));
    // Redraws while checking ask nothing more; the next entry into checking asks again.
    page->refresh();
    page->refresh();
    EXPECT_EQ(reevaluations.size(), 1);
    store->editAllLoops([](QList<Loop> &loops) { loops.first().evaluatedAt = at(30); });
    page->refresh();
    EXPECT_EQ(page->bottomSlot(), "card");
    store->editConversations([](QList<Conversation> &c) { c.first().lastActivityAt = at(40); });
    page->refresh();
    EXPECT_EQ(reevaluations.size(), 2);
}

TEST_F(JobPage, ADoneJobWhoseConversationMovedOnIsNotShownAsBeingChecked)
{
    // Nothing judges a done job again: a message after Done goes to a job of its own.
    store->editAllLoops([](QList<Loop> &loops) { LoopLifecycle::transition(loops.first(), LoopState::done, at(15)); });
    store->editConversations([](QList<Conversation> &c) {
        c.first().lastActivityAt = at(20);
        c.first().activityVersion = 4;
    });
    page->refresh();
    EXPECT_EQ(page->bottomSlot(), "composer");
    EXPECT_EQ(page->currentStepId(), "");
    EXPECT_TRUE(reevaluations.isEmpty());
}

TEST_F(JobPage, AQuestionTheJobWaitsOnTakesTheCardsPlace)
{
    editStep([](Step &s) { s.status = QStringLiteral("rejected"); });
    page->refresh();
    ASSERT_EQ(page->bottomSlot(), "composer");
    const auto question = [&](const QString &id, const QString &status) {
        Step q = draft(id, 3);
        q.kind = StepKind::question;
        q.status = status;
        return q;
    };
    // An attachment question is the inspector's, an answered one waits on nothing.
    addStep(question(QStringLiteral("attach:c9"), QStringLiteral("pending")));
    addStep(question(QStringLiteral("Q0"), QStringLiteral("answered")));
    page->refresh();
    EXPECT_EQ(page->bottomSlot(), "composer");
    addStep(question(QStringLiteral("Q1"), QStringLiteral("pending")));
    page->refresh();
    EXPECT_EQ(page->bottomSlot(), "question");
    // A draft to approve comes first; a job not fresh is checked before anything is asked.
    addStep(draft(QStringLiteral("S2"), 4));
    page->refresh();
    EXPECT_EQ(page->bottomSlot(), "card");
    editStep([](Step &s) { s.status = QStringLiteral("rejected"); }, QStringLiteral("S2"));
    store->editConversations([](QList<Conversation> &c) { c.first().lastActivityAt = at(20); });
    page->refresh();
    EXPECT_EQ(page->bottomSlot(), "checking");
}

TEST_F(JobPage, TheEditorLoadsOnlyWhenTheDraftChangesUnderIt)
{
    // An edit in progress survives a new body of the same step.
    page->editor()->setEditing(true);
    page->editor()->setText(QStringLiteral("typing"));
    editStep([](Step &s) { s.body = QStringLiteral("Re-drafted"); });
    page->refresh();
    EXPECT_EQ(page->editor()->text(), "typing");
    EXPECT_TRUE(page->editor()->editing());

    // Without an edit in progress the new body replaces the text.
    page->editor()->setEditing(false);
    editStep([](Step &s) { s.body = QStringLiteral("Re-drafted again"); });
    page->refresh();
    EXPECT_EQ(page->editor()->text(), "Re-drafted again");

    // Another step becoming current ends the edit and replaces the text.
    page->editor()->setEditing(true);
    addStep(draft("S0", 1));
    page->refresh();
    EXPECT_EQ(page->currentStepId(), "S0");
    EXPECT_EQ(page->editor()->text(), "Body of S0");
    EXPECT_FALSE(page->editor()->editing());
}

TEST_F(JobPage, ViewStateAcrossJobsAndTheSharedDetailsSetting)
{
    page->setPartyFilter(QStringLiteral("p1"));
    page->setShowEarlier(true);
    page->setShowRun(true);
    page->setLoopId(QStringLiteral("L2"));
    EXPECT_EQ(page->partyFilter(), "");
    EXPECT_FALSE(page->showEarlier());
    EXPECT_TRUE(page->showRun());
    EXPECT_FALSE(page->exists());

    // "Details" opened on one page is open on every page, and after a restart.
    QSettings settings(path(QStringLiteral("settings.ini")), QSettings::IniFormat);
    InspectorOpen saved(&settings);
    JobPageModel::Options options;
    options.inspector = &saved;
    options.approve.timers = &timers;
    JobPageModel first(*actions, options);
    JobPageModel second(*actions, options);
    QSignalSpy spy(&second, &JobPageModel::viewStateChanged);
    first.setInspectorOpen(true);
    EXPECT_TRUE(second.inspectorOpen());
    EXPECT_EQ(spy.count(), 1);
    settings.sync();
    QSettings again(path(QStringLiteral("settings.ini")), QSettings::IniFormat);
    EXPECT_TRUE(InspectorOpen(&again).value());

    EXPECT_FALSE(JobPageModel::wideLayout(799));
    EXPECT_TRUE(JobPageModel::wideLayout(800));
}

TEST_F(JobPage, EditingIsReportedAsJobInteraction)
{
    QSignalSpy spy(page.get(), &JobPageModel::jobInteractionChanged);
    page->card()->edit();
    EXPECT_TRUE(page->jobInteraction());
    EXPECT_TRUE(interaction.active());
    page->card()->escape();
    EXPECT_FALSE(interaction.active());
    page->card()->edit();
    EXPECT_TRUE(interaction.active());
    page.reset();
    EXPECT_FALSE(interaction.active()) << "a page destroyed while editing stops counting";
    EXPECT_EQ(spy.count(), 3);
}

// Beside Today's list the pane's relative time moves with the list's, though nothing in the
// store changed: eight minutes on, both say "39m", not the pane "31m" beside the list's "39m".
TEST_F(JobPage, RelativeTimesFollowTheHostsTime)
{
    store->editAllLoops([&](QList<Loop> &loops) { loops.first().lastInboundAt = clock.now().addSecs(-31 * 60); });
    ASSERT_TRUE(settle([&] { return page->contextLine().endsWith(" · 31m"); })) << page->contextLine().toStdString();
    clock.advanceSeconds(8 * 60);
    page->setTimesAsOf(clock.now());
    EXPECT_TRUE(settle([&] { return page->contextLine().endsWith(" · 39m"); })) << page->contextLine().toStdString();
}

TEST_F(JobPage, HeaderTextsAndActions)
{
    EXPECT_EQ(page->title(), "Job L1");
    EXPECT_EQ(page->avatarSymbol(), "phone.arrow.down.left");
    EXPECT_TRUE(page->contextLine().startsWith("Quo · "));
    page->snooze();
    EXPECT_EQ(store->loops().first().snoozedUntil, clock.now().addSecs(3600));
    page->openFull();
    QSignalSpy open(page.get(), &JobPageModel::openFullRequested);
    page->setHasOpenFull(true);
    page->openFull();
    ASSERT_EQ(open.count(), 1);
    EXPECT_EQ(open.first().first().toString(), "L1");
    ASSERT_EQ(page->bottomSlot(), "card");
    page->markDone();
    EXPECT_EQ(store->loops().first().status, Loop::Status::done);
    // Done, the page says so and no longer offers the draft it kept for sending.
    EXPECT_TRUE(settle([&] { return page->standing() == "Done"; }));
    EXPECT_EQ(page->currentStepId(), "");
    EXPECT_EQ(page->bottomSlot(), "composer");
}

TEST_F(JobPage, AChangeToAnotherJobChangesNothingHere)
{
    Loop other = store->loops().first();
    other.id = QStringLiteral("L2");
    other.conversationIDs.clear();
    store->editAllLoops([&](QList<Loop> &loops) { loops.append(other); });
    drain();
    QSignalSpy page1(page.get(), &JobPageModel::pageChanged);
    QSignalSpy rows(page->conversation(), &QAbstractItemModel::dataChanged);
    QSignalSpy resets(page->conversation(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(page->conversation(), &QAbstractItemModel::rowsInserted);
    QSignalSpy card(page->card(), &Job::ApprovalCardModel::changed);
    QSignalSpy button(page->approve(), &Job::ApproveButtonController::stateChanged);
    store->editAllLoops([](QList<Loop> &loops) { loops.last().title = QStringLiteral("Other"); });
    drain();
    EXPECT_EQ(page1.count(), 0);
    EXPECT_EQ(rows.count() + resets.count() + inserts.count(), 0);
    EXPECT_EQ(card.count(), 0);
    EXPECT_EQ(button.count(), 0);

    // An armed tick redraws the countdown only.
    page->approve()->press();
    QSignalSpy state(page->approve(), &Job::ApproveButtonController::stateChanged);
    QSignalSpy countdown(page->approve(), &Job::ApproveButtonController::countdownChanged);
    clock.set(clock.now().addMSecs(1100));
    timers.tick();
    EXPECT_EQ(countdown.count(), 1);
    EXPECT_EQ(state.count(), 0);
    EXPECT_EQ(page1.count(), 0);
    EXPECT_EQ(rows.count() + resets.count() + inserts.count(), 0);
}

// --- The approval card -------------------------------------------------------------------------

TEST_F(JobPage, CardHeaderEnvelopeAndNotes)
{
    Job::ApprovalCardModel *card = page->card();
    EXPECT_TRUE(card->shown());
    EXPECT_EQ(card->headerText(), "Text to (555) 000-1111");
    EXPECT_EQ(card->statusTag(), "Draft by Claude · not sent");
    EXPECT_EQ(card->toValue(), "(555) 000-1111");
    EXPECT_EQ(card->toName(), "") << "a label equal to the address shows the address alone";
    EXPECT_EQ(card->fromValue(), "(555) 000-9999");
    EXPECT_FALSE(card->moneyLine());
    EXPECT_EQ(card->approvalNote(), "You approve it before it goes out.");
    EXPECT_FALSE(card->showOpenInMail());

    struct Case
    {
        std::function<void(Step &)> edit;
        std::function<void()> check;
    } cases[] = {
        {[](Step &s) { s.why = QStringLiteral("MONEY is involved"); }, [&] { EXPECT_TRUE(card->moneyLine()); }},
        {[](Step &s) { s.by = QStringLiteral("Draft"); },
         [&] { EXPECT_EQ(card->statusTag(), "Draft by Claude · not sent"); }},
        {[](Step &s) { s.by = QStringLiteral("Codex"); },
         [&] { EXPECT_EQ(card->statusTag(), "Draft by Codex · not sent"); }},
        {[](Step &s) { s.channel = Channel::slack; },
         [&] { EXPECT_TRUE(card->headerText().startsWith("Slack message to ")); }},
        {[](Step &s) { s.channel = Channel::basecamp; },
         [&] { EXPECT_TRUE(card->headerText().startsWith("Basecamp reply to ")); }},
        {[](Step &s) {
             s.channel = Channel::email;
             s.to = QStringLiteral("ann@example.com");
         },
         [&] {
             EXPECT_EQ(card->headerText(), "Email to ann@example.com");
             EXPECT_TRUE(card->emailRecipient());
         }},
        {[](Step &s) {
             s.destinations = {QStringLiteral("phone:5550001111"), QStringLiteral("email:x@y.org")};
         },
         [&] { EXPECT_EQ(card->toValue(), "(555) 000-1111, email:x@y.org"); }},
        {[](Step &s) { s.subject = QStringLiteral("Re: leak"); }, [&] { EXPECT_EQ(card->subject(), "Re: leak"); }},
    };
    const Step original = step();
    for (const Case &c : cases) {
        editStep([&](Step &s) {
            s = original;
            c.edit(s);
        });
        page->refresh();
        c.check();
    }

    // A sent step: the "Sent" tag, no approval note; a result step: no action row.
    editStep([&](Step &s) {
        s = original;
        s.status = QStringLiteral("sent");
    });
    card->setInputs(page->loop(), step(), QString(), std::nullopt);
    EXPECT_EQ(card->statusTag(), "Sent");
    EXPECT_EQ(card->approvalNote(), "");
    Step result = original;
    result.kind = StepKind::result;
    card->setInputs(page->loop(), result, QString(), QStringLiteral("Then: x."));
    EXPECT_FALSE(card->isDraft());
    EXPECT_EQ(card->approvalNote(), "");
}

// The sender line names the job's phone line where the job knows its name.
TEST_F(JobPage, CardFromNamesThePhoneLine)
{
    Job::ApprovalCardModel *card = page->card();
    struct Case
    {
        std::optional<QString> lineId;
        std::optional<QString> line;
        QString sender;
        QString shown;
    } cases[] = {
        {QStringLiteral("PN1"), QStringLiteral("Main"), QStringLiteral("PN1"), QStringLiteral("Main")},
        {QStringLiteral("PN1"), QStringLiteral("Main"), QStringLiteral("PN2"), QStringLiteral("PN2")},
        {QStringLiteral("PN1"), std::nullopt, QStringLiteral("PN1"), QStringLiteral("PN1")},
        {QStringLiteral("PN1"), QString(), QStringLiteral("PN1"), QStringLiteral("PN1")},
        {std::nullopt, QStringLiteral("Main"), QStringLiteral("imessage"), QStringLiteral("Your iMessage")},
    };
    for (const Case &c : cases) {
        Loop loop = *page->loop();
        loop.lineId = c.lineId;
        loop.line = c.line;
        Step draft = step();
        draft.sender = c.sender;
        card->setInputs(loop, draft, QString(), std::nullopt);
        EXPECT_EQ(card->fromValue(), c.shown) << c.sender.toStdString();
    }
}

TEST_F(JobPage, OpenInMailOnlyForMailJobsWhereAMailProgramOpens)
{
    editStep([](Step &s) {
        s.channel = Channel::email;
        s.to = QStringLiteral("ann@example.com");
    });
    sender->mailDrafts = true;
    page->refresh();
    EXPECT_FALSE(page->card()->showOpenInMail()) << "a job whose source is not Mail";
    store->editAllLoops([](QList<Loop> &loops) { loops.first().source = Source::mail; });
    page->refresh();
    EXPECT_TRUE(page->card()->showOpenInMail());
    EXPECT_TRUE(page->card()->openInMailEnabled());
    voice.start(QStringLiteral("draft-S1"), [](const QString &) {});
    ASSERT_EQ(voice.activeFieldText(), "draft-S1");
    EXPECT_FALSE(page->card()->openInMailEnabled());
    EXPECT_FALSE(page->approve()->enabled()) << "the approve button is guarded while the draft is dictated";
    voice.finish(QStringLiteral("draft-S1"));
    ASSERT_FALSE(voice.active());
    EXPECT_TRUE(page->approve()->enabled());

    // The action goes to the gateway: the draft reaches the sender, or the gateway's sentence shows
    // (here the recipient is not one of the job's parties), never a silent success.
    page->card()->openInMail();
    ASSERT_TRUE(settle([&] { return !page->card()->error().isEmpty() || !sender->sent.isEmpty(); }));
    if (!sender->sent.isEmpty()) {
        EXPECT_EQ(sender->sent.first().action, "draft");
    }

    // A computer where no mail program can be driven (no script runner): the action is not offered.
    sender->mailDrafts = false;
    page->refresh();
    EXPECT_FALSE(page->card()->showOpenInMail());
    EXPECT_FALSE(page->card()->openInMailEnabled());
}

TEST_F(JobPage, EscapeKeepsUnsavedTextAndDoneEditingSaves)
{
    Job::ApprovalCardModel *card = page->card();
    ItemActions::shared().post(QStringLiteral("L2"), QStringLiteral("edit"));
    EXPECT_FALSE(page->editor()->editing()) << "another job's notice";
    ItemActions::shared().post(QStringLiteral("L1"), QStringLiteral("edit"));
    EXPECT_TRUE(page->editor()->editing());
    page->editor()->setText(QStringLiteral("Unsaved words"));
    card->escape();
    EXPECT_FALSE(page->editor()->editing());
    EXPECT_EQ(page->editor()->text(), "Unsaved words");
    EXPECT_EQ(page->approve()->bodyText(), "Unsaved words") << "the button is given the unsaved text";
    EXPECT_EQ(step().body, "On my way");

    const qint64 revision = step().revision;
    card->edit();
    card->doneEditing();
    EXPECT_FALSE(page->editor()->editing());
    EXPECT_EQ(step().body, "Unsaved words");
    EXPECT_EQ(step().revision, revision + 1);
    page->refresh();
    EXPECT_EQ(card->stepError(), "You edited this, so it needs approving again.");

    // Nothing changed: no new revision.
    card->edit();
    card->doneEditing();
    EXPECT_EQ(step().revision, revision + 1);

    // A step that no longer awaits approval: the save fails and edit mode stays.
    editStep([](Step &s) { s.status = QStringLiteral("sent"); });
    page->refresh();
    page->card()->setInputs(page->loop(), step(), QString(), std::nullopt);
    ItemActions::shared().post(QStringLiteral("L1"), QStringLiteral("edit"));
    EXPECT_TRUE(page->editor()->editing()) << "the keyboard's edit works on a step that no longer awaits approval";
    page->editor()->setText(QStringLiteral("Late edit"));
    page->card()->doneEditing();
    EXPECT_EQ(page->card()->error(), "Review this draft again.");
    EXPECT_TRUE(page->editor()->editing());
    EXPECT_EQ(page->editor()->text(), "Late edit");
}

TEST_F(JobPage, AnEditAskedBeforeAnyCardIsMadeWaitsForThatJobsCardOnce)
{
    // The window takes keys while its screens are still being made: no card exists to hear "e".
    page.reset();
    ItemActions::shared().post(QStringLiteral("L1"), QStringLiteral("edit"));
    page = make();
    EXPECT_TRUE(page->editor()->editing()) << "the card made for the job takes the waiting edit";
    page->card()->escape();
    page.reset();
    page = make();
    EXPECT_FALSE(page->editor()->editing()) << "taken once";

    // Another job's card, a job with nothing to edit, and an edit the owner moved away from.
    const auto waitedFor = [&](const QString &posted, const QString &shown, bool dropped) {
        page.reset();
        ItemActions::shared().post(posted, QStringLiteral("edit"));
        if (dropped)
            ItemActions::shared().dropWaiting();
        page = make(shown);
        const bool editing = page->editor()->editing();
        page.reset();
        page = make();
        return editing || page->editor()->editing();
    };
    EXPECT_FALSE(waitedFor(QStringLiteral("L2"), QStringLiteral("L1"), false));
    ItemActions::shared().dropWaiting();
    EXPECT_FALSE(waitedFor(QStringLiteral("L1"), QStringLiteral("L1"), true));
    editStep([](Step &s) { s.status = QStringLiteral("rejected"); });
    EXPECT_FALSE(waitedFor(QStringLiteral("L1"), QStringLiteral("L1"), false));
    addStep(draft(QStringLiteral("S2"), 4));
    page->refresh();
    EXPECT_FALSE(page->editor()->editing()) << "with nothing to edit then, the edit waited no longer";

    // A card already made hears the notice itself: nothing is left waiting for the next one.
    ItemActions::shared().post(QStringLiteral("L1"), QStringLiteral("edit"));
    EXPECT_TRUE(page->editor()->editing());
    EXPECT_FALSE(ItemActions::shared().takeWaitingEdit(QStringLiteral("L1")));
}

TEST_F(JobPage, AnEditLeftUnsavedComesBackWhenThePageShowsTheStepAgain)
{
    const QString usual = QStringLiteral("You approve it before it goes out.");
    const QString back = QStringLiteral("Your unsaved edit is back. Done editing saves it.");
    // Left in edit mode, and left after Escape (the text shown but not stored): both come back.
    for (const bool escaped : {false, true}) {
        ItemActions::shared().post(QStringLiteral("L1"), QStringLiteral("edit"));
        page->editor()->setText(QStringLiteral("Typed, not saved"));
        if (escaped)
            page->card()->escape();
        page.reset();
        EXPECT_EQ(step().body, "On my way") << "leaving stores nothing";
        page = make();
        EXPECT_EQ(page->editor()->text(), "Typed, not saved") << escaped;
        EXPECT_TRUE(page->editor()->editing());
        EXPECT_EQ(page->card()->approvalNote(), back);
        EXPECT_EQ(page->approve()->bodyText(), "Typed, not saved");
        page->card()->escape();
        EXPECT_EQ(page->card()->approvalNote(), usual);
    }

    // Another job in the same pane, then this one again: the edit came along.
    page->setLoopId(QStringLiteral("L2"));
    page->refresh();
    page->setLoopId(QStringLiteral("L1"));
    page->refresh();
    EXPECT_EQ(page->editor()->text(), "Typed, not saved");

    // Saved, nothing is left to give back; nor when the page is left without a change.
    page->card()->edit();
    page->card()->doneEditing();
    EXPECT_EQ(step().body, "Typed, not saved");
    page.reset();
    page = make();
    EXPECT_FALSE(page->editor()->editing());
    EXPECT_EQ(page->card()->approvalNote(), usual);
    page.reset();
    page = make();
    EXPECT_FALSE(page->editor()->editing());
}

// A new message while the owner types: the draft he was editing goes stale, a new one takes its
// place, and what he typed comes back as that draft's unsaved edit, with the page's note.
TEST_F(JobPage, AnEditInProgressOutlivesTheDraftANewMessageReplaced)
{
    ItemActions::shared().post(QStringLiteral("L1"), QStringLiteral("edit"));
    page->editor()->setText(QStringLiteral("Half typ"));
    editStep([](Step &s) { s.status = QStringLiteral("stale"); });
    page->refresh();
    EXPECT_EQ(page->currentStepId(), "");
    addStep(draft("S2", 8));
    page->refresh();
    ASSERT_EQ(page->currentStepId(), "S2");
    EXPECT_EQ(page->editor()->text(), "Half typ");
    EXPECT_TRUE(page->editor()->editing());
    EXPECT_EQ(page->card()->approvalNote(), "Your unsaved edit is back. Done editing saves it.");
    EXPECT_EQ(page->approve()->bodyText(), "Half typ");
    // Kept as S2's: another view of the job finds it too, and nothing was saved.
    EXPECT_EQ(step("S2").body, "Body of S2");
    page.reset();
    page = make();
    EXPECT_EQ(page->editor()->text(), "Half typ");

    // A draft another one comes before (not made obsolete) keeps its edit to itself.
    addStep(draft("S0", 1));
    page->refresh();
    ASSERT_EQ(page->currentStepId(), "S0");
    EXPECT_EQ(page->editor()->text(), "Body of S0");
    EXPECT_FALSE(page->editor()->editing());
}

// A group's text: nothing here can send it, so the card says where to reply and the button is
// offered to neither pointer nor key.
TEST_F(JobPage, AGroupTextSaysWhereToReplyAndIsNeverArmed)
{
    store->editConversations([](QList<Conversation> &conversations) { conversations.first().isGroup = true; });
    editStep([](Step &s) { s.to = QStringLiteral("chat123456789012345678"); });
    page.reset();
    page = make();
    drain();
    ASSERT_EQ(page->currentStepId(), "S1");
    EXPECT_EQ(page->card()->approvalNote(),
              "Corvick can\u2019t reply to a group text from this computer. Reply in the group on your phone.");
    EXPECT_FALSE(page->approve()->mainEnabled());
    EXPECT_FALSE(page->approve()->laterEnabled());
    ItemActions::shared().post(QStringLiteral("L1"), QStringLiteral("approve"));
    page->approve()->press();
    EXPECT_FALSE(page->approve()->armed());
    EXPECT_TRUE(sender->sent.isEmpty());
}

TEST_F(JobPage, TheOutcomeStripReconcilesAndNeverResends)
{
    sender->mode = GatewayTest::RecordingSender::Mode::fail;
    sender->failure = SendAttempt::Outcome::unknown;
    page->approve()->press();
    page->approve()->press();
    ASSERT_TRUE(settle([&] { return !page->approve()->working(); }));
    ASSERT_EQ(sender->sent.size(), 1);
    page->refresh();
    EXPECT_EQ(page->currentStepId(), "S1");
    EXPECT_TRUE(page->card()->outcomeStrip());

    // "Check again" only asks; a still-unknown answer changes nothing, and nothing is re-sent.
    sender->mode = GatewayTest::RecordingSender::Mode::accept;
    page->card()->checkAgain();
    ASSERT_TRUE(settle([&] { return sender->reconcileCalls == 1; }));
    drain();
    timers.tick();
    timers.lapse();
    EXPECT_TRUE(page->card()->outcomeStrip());
    EXPECT_EQ(sender->sent.size(), 1);
    // Until it is settled the button offers nothing: it arms for no press or key (the gateway
    // would refuse the send), and the card says why.
    EXPECT_FALSE(page->approve()->mainEnabled());
    EXPECT_EQ(page->card()->approvalNote(), "Corvick can\u2019t tell whether this went out. Check the "
                                            "conversation, then say below; it won\u2019t send again until then.");
    page->approve()->press();
    ItemActions::shared().post(QStringLiteral("L1"), QStringLiteral("approve"));
    EXPECT_FALSE(page->approve()->armed());
    EXPECT_FALSE(page->approve()->working());
    EXPECT_EQ(sender->sent.size(), 1);

    // "It didn't go out" settles it; the draft can be approved again, and the card says so.
    page->card()->markOutcome(false);
    EXPECT_FALSE(page->card()->outcomeStrip());
    EXPECT_EQ(page->card()->error(), "");
    EXPECT_EQ(step().status, "failed");
    page->refresh();
    drain();
    EXPECT_TRUE(page->approve()->mainEnabled());
    EXPECT_EQ(page->card()->approvalNote(), "It didn\u2019t go out. Approving it sends it again.");
    page->approve()->press();
    page->approve()->press();
    ASSERT_TRUE(settle([&] { return !page->approve()->working(); }));
    EXPECT_EQ(sender->sent.size(), 2);
    EXPECT_EQ(step().status, "sent");
}

TEST_F(JobPage, APageDestroyedWhileItsSendAwaitsRecordsTheOutcome)
{
    GatewayTest::Gate gate;
    gate.start();
    // Destroyed first: the gate must outlive the sender's wait.
    sender->gate = &gate;
    page->approve()->press();
    page->approve()->press();
    EXPECT_TRUE(page->approve()->working());
    page.reset();
    gate.finish();
    ASSERT_TRUE(settle([&] { return step().status == u"sent"; }));
    EXPECT_EQ(sender->sent.size(), 1);
}

} // namespace
} // namespace JobPageTestsFile

// Applying a triage result on a real store: the job it goes to, a new job's fields, the playbook
// gate, times, project and place, state, stale drafts, the draft, and the job's waits.
#include "CorvickCore/Triage/TriageApply.hpp"

#include "CorvickCore/Context/ContextQuestions.hpp"

#include "CorvickCore/Waits/WaitInsertion.hpp"
#include "CorvickCore/Waits/WaitResolution.hpp"

#include "WaitTestSupport.hpp"

namespace TriageApplyTestsFile {
namespace {

using namespace Corvick;
using namespace WaitTest;

const QString kStranger = QStringLiteral("+1 555 000 9999");

// The wait fixture's store (job L1 about a garage door with a confirmed tenant and vendor, clock at
// Tuesday 15:05 in New York) with a place in its project.
class TriageApply : public Fixture
{
public:
    void SetUp() override
    {
        Fixture::SetUp();
        Place garage;
        garage.id = "PL-elm";
        garage.address = "12 Elm St";
        store->editableProjects().projects[0].places = {garage};
        Project oak;
        oak.id = "P-oak";
        Place oakPlace;
        oakPlace.id = "PL-oak";
        oakPlace.address = "9 Oak Ave";
        oak.places = {oakPlace};
        store->editableProjects().projects.append(oak);
        store->editAllLoops([](QList<Loop> &loops) { loops[0].handle = kTenantPhone; });
    }

    static Triage::Result result(LoopState state = LoopState::needsYou, const QString &draft = "Sure, Tuesday works")
    {
        Triage::Result r;
        r.title = "Garage door repair";
        r.why = "The tenant asked about the garage door";
        r.action = "Book the door repair";
        r.done_condition = "Door fixed";
        r.urgency = "high";
        r.state = state;
        r.draft_reply = draft;
        r.agent_task = "Find a time with Westside";
        return r;
    }

    // A thread of the conversation from the handle; entries `seconds` after the question.
    static ThreadCtx thread(const QString &id, const QString &handle, const QList<std::pair<qint64, QString>> &texts)
    {
        ThreadCtx t;
        t.id = id;
        t.source = Source::quo;
        t.contact = "Tina Tenant";
        t.handle = handle;
        t.line = "+15559990000";
        t.openURL = "https://example.com/" + id;
        t.participants = {handle};
        for (const auto &[seconds, text] : texts) {
            Entry entry;
            entry.at = kAsked.addSecs(seconds);
            entry.text = text;
            t.entries.append(entry);
        }
        return t;
    }

    QString apply(const Triage::Result &r, const ThreadCtx &t, std::optional<ContextFrame> frame = std::nullopt)
    {
        return applyTriage(*store, r, t, std::move(frame), kAsked);
    }

    // The drafts triage added to the job (the fixture's own steps have short identifiers).
    [[nodiscard]] QList<Step> drafts(const QString &loopID) const
    {
        QList<Step> found;
        for (const Step &s : store->steps())
            if (s.loopID == loopID && s.by == QLatin1String("Draft") && s.id.size() == 36)
                found.append(s);
        return found;
    }

    [[nodiscard]] qint64 version(const QString &conversationID) const
    {
        for (const Conversation &c : store->conversations())
            if (c.id == conversationID)
                return c.activityVersion;
        return -1;
    }

    // A frame without gaps, approved from memory; `who` names the participant and its role.
    static ContextFrame completeFrame(const QString &endpoint, Relationship::Role role)
    {
        ContextFrame frame;
        Participant participant;
        participant.endpoint = endpoint;
        participant.role = role;
        frame.who = Slot<QList<Participant>>{{participant}, SlotSource::memory, 1.0, {}};
        frame.history = Slot<QStringList>{{"Asked before"}, SlotSource::memory, 1.0, {}};
        return frame;
    }
};

TEST_F(TriageApply, ANewJobAndItsDraft)
{
    clock.set(kAsked.addSecs(30)); // the lifecycle's stamps follow the store's clock, not `now`
    ThreadCtx t = thread("c-new", kStranger, {{-7200, "Is the garage door at 12 Elm St fixed?"}, {-60, "Hello?"}});
    Triage::Result r = result();
    r.urgency = "whenever";
    const QString id = apply(r, t);

    ASSERT_NE(id, QStringLiteral("L1"));
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(store->loops().last().id, id);
    const Loop &loop = job(id);
    EXPECT_EQ(loop.source, Source::quo);
    EXPECT_EQ(loop.contact, QStringLiteral("Tina Tenant"));
    EXPECT_EQ(loop.handle, kStranger);
    EXPECT_EQ(loop.line, QStringLiteral("+15559990000"));
    EXPECT_EQ(loop.openURL, QStringLiteral("https://example.com/c-new"));
    EXPECT_EQ(loop.reply, QStringLiteral("Sure, Tuesday works"));
    EXPECT_EQ(loop.agentTask, QStringLiteral("Find a time with Westside"));
    EXPECT_EQ(loop.urgency, Urgency::normal);
    EXPECT_EQ(loop.origin, LoopOrigin::message);
    EXPECT_EQ(loop.handler, QStringLiteral("you"));
    EXPECT_EQ(loop.triggers, QStringList({"c-new"}));
    EXPECT_EQ(loop.conversationIDs, QStringList({"c-new"}));
    EXPECT_EQ(loop.lastInboundAt, kAsked.addSecs(-60));
    EXPECT_EQ(loop.lastMessage, QStringLiteral("Hello?"));
    EXPECT_EQ(loop.transcript, t.transcript());
    EXPECT_EQ(loop.createdAt, kAsked.addSecs(-7200));
    EXPECT_EQ(loop.subjectText, QStringLiteral("Garage door repair Hello?"));
    EXPECT_EQ(loop.action, QStringLiteral("Book the door repair"));
    EXPECT_EQ(loop.doneCondition, QStringLiteral("Door fixed"));
    // The transcript names the project's place.
    EXPECT_EQ(loop.projectID, QStringLiteral("P1"));
    EXPECT_EQ(loop.placeID, QStringLiteral("PL-elm"));
    // Adding the draft made the job ready; the stamps are the clock's.
    EXPECT_EQ(loop.state, LoopState::readyForYou);
    EXPECT_EQ(loop.updatedAt, kAsked.addSecs(30));
    EXPECT_EQ(loop.evaluatedAt, kAsked.addSecs(30));

    const QList<Step> made = drafts(id);
    ASSERT_EQ(made.size(), 1);
    const Step &draft = made.first();
    Conversation conversation;
    for (const Conversation &c : store->conversations())
        if (c.id == "c-new")
            conversation = c;
    EXPECT_EQ(draft.id.size(), 36);
    EXPECT_EQ(draft.kind, StepKind::draft);
    EXPECT_EQ(draft.revision, 1);
    EXPECT_TRUE(draft.dependsOn.isEmpty());
    EXPECT_EQ(draft.sender, conversation.account);
    EXPECT_EQ(draft.destinations, conversation.participantIDs);
    EXPECT_EQ(draft.conversationID, QStringLiteral("c-new"));
    EXPECT_EQ(draft.conversationVersion, conversation.activityVersion);
    EXPECT_EQ(draft.channel, Channel::text);
    EXPECT_EQ(draft.to, kStranger);
    EXPECT_EQ(draft.subject, QString());
    EXPECT_EQ(draft.body, QStringLiteral("Sure, Tuesday works"));
    EXPECT_EQ(draft.why, QStringLiteral("The tenant asked about the garage door"));
    EXPECT_EQ(draft.status, QStringLiteral("pending"));
    EXPECT_EQ(draft.createdAt, kAsked);
    EXPECT_FALSE(draft.wait || draft.title || draft.runID || draft.routineID || draft.error);
}

TEST_F(TriageApply, ANewJobWithoutEntriesOrDraft)
{
    Triage::Result r = result(LoopState::needsYou, QString());
    const QString id = apply(r, thread("c-empty", kStranger, {}));
    EXPECT_EQ(job(id).createdAt, kAsked);
    EXPECT_EQ(job(id).lastInboundAt, kAsked);
    EXPECT_EQ(job(id).urgency, Urgency::high);
    EXPECT_EQ(job(id).state, LoopState::needsYou);
    EXPECT_TRUE(drafts(id).isEmpty());

    // A state other than "needs you" adds no draft either.
    const QString promised = apply(result(LoopState::promised), thread("c-promised", kStranger, {{-60, "Thanks"}}));
    EXPECT_EQ(job(promised).state, LoopState::promised);
    EXPECT_TRUE(drafts(promised).isEmpty());
}

TEST_F(TriageApply, WhichJobTheResultGoesTo)
{
    Loop other;
    other.id = "L-other";
    other.title = "Other";
    other.createdAt = kAsked.addDays(-2);
    other.conversationIDs = {"c-other"};
    store->editAllLoops([&](QList<Loop> &loops) { loops.append(other); });

    // A job that does not list the thread is not taken at the model's word: the matcher's job is
    // (the tenant writes about the garage door on a new conversation).
    Triage::Result r = result();
    r.loop_id = "L-other";
    EXPECT_EQ(apply(r, thread("tenant-2", kTenantPhone, {{60, "Garage door: any news?"}})), QStringLiteral("L1"));
    // Nothing attached: a new job.
    const QString fresh = apply(r, thread("c-stranger", kStranger, {{60, "Garage door: any news?"}}));
    EXPECT_NE(fresh, QStringLiteral("L-other"));
    EXPECT_NE(fresh, QStringLiteral("L1"));
    // A job that lists the thread is taken.
    EXPECT_EQ(apply(r, thread("c-other", kStranger, {{120, "Other news"}})), QStringLiteral("L-other"));
    // Without a job named or attached, even the job's own conversation opens a new job.
    r.loop_id.reset();
    EXPECT_NE(apply(r, thread("tenant", kTenantPhone, {{180, "Garage door still stuck"}})), QStringLiteral("L1"));
    EXPECT_TRUE(job().conversationIDs.contains("tenant-2"));
}

TEST_F(TriageApply, ThePlaybookGate)
{
    PlaybookRule rule;
    rule.id = "R1";
    rule.action = "Reply to the tenant";
    rule.sendTo = Relationship::Role::tenant;
    struct Case
    {
        const char *what;
        std::function<ContextFrame()> frame;
        bool drafted;
    };
    const Case cases[] = {
        {"a complete frame", [&] { return completeFrame(kStranger, Relationship::Role::vendor); }, true},
        {"a frame with a gap",
         [&] {
             ContextFrame f = completeFrame(kStranger, Relationship::Role::tenant);
             f.history->confidence = 0.2;
             return f;
         },
         false},
        {"a rule sending to the sender's role",
         [&] {
             ContextFrame f = completeFrame(kStranger, Relationship::Role::tenant);
             f.playbook = Slot<QList<PlaybookRule>>{{rule}, SlotSource::memory, 1.0, {}};
             return f;
         },
         true},
        {"a rule sending to another role",
         [&] {
             ContextFrame f = completeFrame(kStranger, Relationship::Role::vendor);
             f.playbook = Slot<QList<PlaybookRule>>{{rule}, SlotSource::memory, 1.0, {}};
             return f;
         },
         false},
        {"a rule and no who slot",
         [&] {
             ContextFrame f = completeFrame(kStranger, Relationship::Role::tenant);
             f.playbook = Slot<QList<PlaybookRule>>{{rule}, SlotSource::memory, 1.0, {}};
             f.who.reset();
             f.requestType = Slot<RequestType>{RequestType::other, SlotSource::memory, 1.0, {}};
             return f;
         },
         false},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString id =
            apply(result(), thread(QStringLiteral("c-gate-%1").arg(n++), kStranger, {{60, "Hi"}}), c.frame());
        EXPECT_EQ(drafts(id).size(), c.drafted ? 1 : 0) << c.what;
        EXPECT_EQ(job(id).reply.isEmpty(), !c.drafted) << c.what;
        // The frame is kept for the job.
        EXPECT_TRUE(store->frames().contains(id)) << c.what;
    }
}

TEST_F(TriageApply, TheSavedFrameOfTheAttachedJobWins)
{
    ContextFrame gap = completeFrame(kTenantPhone, Relationship::Role::tenant);
    gap.history->confidence = 0.1;
    store->frames().insert("L1", gap);
    const ThreadCtx t = thread("tenant-2", kTenantPhone, {{60, "Garage door: can you fix it?"}});
    EXPECT_EQ(apply(result(), t, completeFrame(kTenantPhone, Relationship::Role::tenant)), QStringLiteral("L1"));
    EXPECT_TRUE(drafts("L1").isEmpty());
    EXPECT_TRUE(job().reply.isEmpty());
}

TEST_F(TriageApply, TimesAreTakenOnlyWithTheirEvidence)
{
    const auto when = [](WhenKind kind, std::optional<QString> due, std::optional<QString> starts,
                         const QString &evidence) {
        TriageWhen w;
        w.kind = kind;
        w.due_at = std::move(due);
        w.starts_at = std::move(starts);
        w.evidence = evidence;
        w.date_only = false;
        return w;
    };
    // A deadline later than now.
    Triage::Result r = result(LoopState::waitingOnThem);
    r.when = when(WhenKind::deadline, "2026-02-27T17:00:00-05:00", std::nullopt, "by Friday");
    QString id = apply(r, thread("c-t1", kStranger, {{-60, "I will pay by Friday"}}));
    EXPECT_EQ(job(id).dueAt, local(2, 27, 17));
    EXPECT_EQ(job(id).whenKind, WhenKind::deadline);
    EXPECT_EQ(job(id).whenEvidence, QStringLiteral("by Friday"));
    EXPECT_EQ(job(id).whenDateOnly, std::nullopt);

    // A due time already passed is no due date; an appointment keeps its start.
    r.when = when(WhenKind::deadline, "2026-02-24T09:00:00-05:00", std::nullopt, "this morning");
    id = apply(r, thread("c-t2", kStranger, {{-60, "Needed it this morning"}}));
    EXPECT_EQ(job(id).whenKind, WhenKind::deadline);
    EXPECT_FALSE(job(id).dueAt);
    r.when = when(WhenKind::appointment, std::nullopt, "2026-02-26T10:00:00-05:00", "Thursday at 10");
    r.when->date_only = true;
    id = apply(r, thread("c-t3", kStranger, {{-60, "See you Thursday at 10"}}));
    EXPECT_EQ(job(id).startsAt, local(2, 26, 10));
    EXPECT_EQ(job(id).whenDateOnly, true);

    // Evidence quoted nowhere, or a calendar job: nothing is taken; "done" clears a due date.
    r.when = when(WhenKind::deadline, "2026-02-27T17:00:00-05:00", std::nullopt, "by Friday");
    id = apply(r, thread("c-t4", kStranger, {{-60, "Soon"}}));
    EXPECT_FALSE(job(id).whenKind || job(id).dueAt);
    ThreadCtx calendar = thread("c-t5", kStranger, {{-60, "I will pay by Friday"}});
    calendar.source = Source::calendar;
    id = apply(r, calendar);
    EXPECT_FALSE(job(id).whenKind || job(id).dueAt);
    r.state = LoopState::done;
    id = apply(r, thread("c-t6", kStranger, {{-60, "I will pay by Friday"}}));
    EXPECT_EQ(job(id).whenKind, WhenKind::deadline);
    EXPECT_FALSE(job(id).dueAt);
}

TEST_F(TriageApply, ProjectAndPlaceMustBeKnown)
{
    struct Case
    {
        const char *what;
        std::optional<QString> projectID, placeID;
        std::optional<QString> expectProject, expectPlace;
    };
    const Case cases[] = {
        {"from the place the transcript names", std::nullopt, std::nullopt, "P1", "PL-elm"},
        {"an unknown project", "P-unknown", std::nullopt, std::nullopt, std::nullopt},
        {"a place of another project", "P1", "PL-oak", "P1", std::nullopt},
        {"the model's own project and place", "P-oak", "PL-oak", "P-oak", "PL-oak"},
    };
    int n = 0;
    for (const Case &c : cases) {
        Triage::Result r = result();
        r.project_id = c.projectID;
        r.place_id = c.placeID;
        const QString id = apply(r, thread(QStringLiteral("c-p%1").arg(n++), kStranger, {{-60, "Door at 12 Elm St"}}));
        EXPECT_EQ(job(id).projectID, c.expectProject) << c.what;
        EXPECT_EQ(job(id).placeID, c.expectPlace) << c.what;
    }
}

TEST_F(TriageApply, AnExistingJobsStateDraftsAndRefresh)
{
    const ThreadCtx t = thread("tenant", kTenantPhone, {{60, "Garage door: is Tuesday fine?"}});
    (void)store->observe(t);
    const qint64 current = version("tenant");
    Step waiting = sentStep("D-current", "Tuesday is fine");
    waiting.status = "pending";
    waiting.conversationID = "tenant";
    waiting.conversationVersion = current;
    Step old = waiting;
    old.id = "D-old";
    old.status = "failed";
    old.conversationID = "elsewhere"; // the step's own conversation is not compared
    old.conversationVersion = current - 1;
    Step wait = old;
    wait.id = "W-old";
    wait.kind = StepKind::wait;
    wait.status = "pending";
    addSteps({waiting, old, wait});

    Triage::Result r = result();
    r.loop_id = "L1";
    EXPECT_EQ(apply(r, t), QStringLiteral("L1"));
    // A draft for this version awaits the owner: the job stays ready and gets no second draft.
    EXPECT_EQ(job().state, LoopState::readyForYou);
    EXPECT_TRUE(drafts("L1").isEmpty());
    EXPECT_EQ(step("D-current")->status, QStringLiteral("pending"));
    EXPECT_EQ(step("D-old")->status, QStringLiteral("stale"));
    EXPECT_EQ(step("W-old")->status, QStringLiteral("pending"));
    // Refreshed from the result and the tenant's thread; the old subject kept what it was about.
    EXPECT_EQ(job().title, QStringLiteral("Garage door repair"));
    EXPECT_EQ(job().subjectText, QStringLiteral("garage door"));
    EXPECT_EQ(job().lastMessage, QStringLiteral("Garage door: is Tuesday fine?"));

    // A snapshot, or a thread from someone else, leaves the job's messages as they were.
    ThreadCtx snapshot = t;
    snapshot.isSnapshot = true;
    snapshot.snapshotTranscript = "old";
    snapshot.entries = {};
    apply(r, snapshot);
    EXPECT_EQ(job().lastMessage, QStringLiteral("Garage door: is Tuesday fine?"));
    EXPECT_NE(job().transcript, QStringLiteral("old"));

    // "Done" moves it on regardless.
    r.state = LoopState::done;
    apply(r, t);
    EXPECT_EQ(job().state, LoopState::done);
}

TEST_F(TriageApply, ADraftAlreadyAnsweringTheirLatestMessageIsNotWrittenTwice)
{
    // Their message at kAsked+60; the owner's draft of kAsked+120 went out through the phone line's
    // own thread (a text Messages can't send here), so it carries no version of this thread.
    // Still waiting on the owner, it stays his to approve: nothing else would answer them.
    const ThreadCtx t = thread("tenant", kTenantPhone, {{60, "Garage door: is Tuesday fine?"}});
    const struct
    {
        const char *status;
        qint64 writtenAt;
        bool drafted;
    } cases[] = {
        {"sending", 120, false},
        {"sent", 120, false},
        {"pending", 120, false},
        {"failed", 120, false},
        // Written before their message: it answers an earlier one.
        {"sent", 30, true},
    };
    for (const auto &c : cases) {
        store->setSteps({});
        Step earlier = sentStep("D-line", "Tuesday is fine");
        earlier.status = QString::fromUtf8(c.status);
        earlier.conversationID = "quo:PN1:" + kTenantPhone;
        earlier.createdAt = kAsked.addSecs(c.writtenAt);
        addSteps({earlier});
        Triage::Result r = result();
        r.loop_id = "L1";
        apply(r, t);
        EXPECT_EQ(drafts("L1").size(), c.drafted ? 1 : 0) << c.status << " " << c.writtenAt;
        EXPECT_EQ(step("D-line")->status, QString::fromUtf8(c.status)) << c.status << " " << c.writtenAt;
    }
}

TEST_F(TriageApply, WhatWentOutSinceTheirLastMessageIsNotOfferedAgain)
{
    // Their message at kAsked+60; the owner's reply went out on the phone line at kAsked+120, and
    // the line's thread, read back, holds only his own text. Triage drafts a reply again.
    const QString lineThread = QStringLiteral("quo:PN1:+15550001111");
    const struct
    {
        const char *name;
        const char *draft;
        qint64 theyWroteAgainAt; // 0: they have not
        bool drafted;
    } cases[] = {
        {"the same text", "Sure, Tuesday works", 0, false},
        {"the same words spaced and cased otherwise", "sure,  Tuesday WORKS ", 0, false},
        {"something new to say", "Tuesday works; the door is on the left", 0, true},
        {"the same text after they wrote again", "Sure, Tuesday works", 180, true},
    };
    for (const auto &c : cases) {
        SetUp();
        store->editAllLoops([&](QList<Loop> &loops) { loops[0].conversationIDs.append(lineThread); });
        QList<std::pair<qint64, QString>> theirs{{60, "Garage door: is Tuesday fine?"}};
        if (c.theyWroteAgainAt)
            theirs.append({c.theyWroteAgainAt, "Garage door: great, what time?"});
        (void)store->observe(thread("tenant", kTenantPhone, theirs));
        Step went = sentStep("D-line", "Sure, Tuesday works");
        went.conversationID = lineThread;
        went.createdAt = kAsked.addSecs(100);
        went.decidedAt = kAsked.addSecs(120);
        addSteps({went});
        ThreadCtx readBack = thread(lineThread, kTenantPhone, {{120, "Sure, Tuesday works"}});
        readBack.entries.first().who = Entry::Who::me;
        store->editAllLoops([](QList<Loop> &loops) { loops[0].state = LoopState::waitingOnThem; });

        Triage::Result r = result(LoopState::needsYou, QString::fromUtf8(c.draft));
        r.loop_id = "L1";
        apply(r, readBack);
        EXPECT_EQ(drafts("L1").size(), c.drafted ? 1 : 0) << c.name;
        if (!c.drafted) {
            EXPECT_EQ(job().state, LoopState::waitingOnThem) << c.name;
            EXPECT_TRUE(job().reply.isEmpty()) << c.name;
        }
    }
}

TEST_F(TriageApply, ATextWhileTheOwnerIsAskedAboutTheJobGetsItsDraftAfterHisAnswer)
{
    // The first text left a question about the job's history; a second text comes before the
    // owner answers it, judged with everything known.
    ContextFrame gap = completeFrame(kTenantPhone, Relationship::Role::tenant);
    gap.history.reset();
    Triage::Result r = result();
    r.loop_id = "L1";
    apply(r, thread("tenant", kTenantPhone, {{60, "Garage door: can you come?"}}), gap);
    ASSERT_TRUE(ContextQuestions::asking(*store, "L1"));
    ASSERT_TRUE(drafts("L1").isEmpty());

    const ThreadCtx two =
        thread("tenant", kTenantPhone, {{60, "Garage door: can you come?"}, {90, "Garage door: or Wed"}});
    apply(r, two, completeFrame(kTenantPhone, Relationship::Role::tenant));
    EXPECT_TRUE(drafts("L1").isEmpty()) << "no draft beside the open question";
    EXPECT_TRUE(job().reply.isEmpty());
    EXPECT_TRUE(ContextQuestions::asking(*store, "L1"));
    // It waits on the owner's answer, which is its next action.
    EXPECT_EQ(job().state, LoopState::needsInput);
    QString question;
    for (const ContextQuestion &asked : store->questions())
        if (asked.loopID == QLatin1String("L1") && !asked.answered)
            question = asked.id;
    EXPECT_EQ(job().action, step(question)->body);

    ContextQuestions::answer(*store, question, R"(["Use this conversation"])", std::nullopt);
    apply(r, two, completeFrame(kTenantPhone, Relationship::Role::tenant));
    EXPECT_EQ(drafts("L1").size(), 1) << "the draft comes with his answer";
    EXPECT_EQ(job().state, LoopState::readyForYou);
}

TEST_F(TriageApply, AJobOpenedWithANumberTakesTheNameTheOwnerGaveInPeopleElseTheThreadsName)
{
    // People holds Tina Tenant at kTenantPhone; nobody at kOther.
    const QString kOther = QStringLiteral("+1 555 000 3333");
    const struct
    {
        const char *jobContact; // none: the thread opens a new job
        const char *threadContact;
        bool tenant;
        const char *kept;
    } cases[] = {
        // Saved in Contacts after their first text: the job takes the name.
        {"(555) 000-3333", "Dana Reyes", false, "Dana Reyes"},
        // The owner's own name for them in People comes before the address book's, and names them
        // when their thread carries only the number.
        {"(555) 000-1111", "Dana Reyes", true, "Tina Tenant"},
        {"(555) 000-1111", "(555) 000-1111", true, "Tina Tenant"},
        {nullptr, "(555) 000-1111", true, "Tina Tenant"},
        {nullptr, "T. Tenant", true, "Tina Tenant"},
        {nullptr, "(555) 000-3333", false, "(555) 000-3333"},
        // A name the job already has is not changed by another one, nor by a bare number.
        {"T. Tenant", "Dana Reyes", true, "T. Tenant"},
        {"Dana Reyes", "(555) 000-3333", false, "Dana Reyes"},
        // An address is no name.
        {"(555) 000-3333", "dana@example.com", false, "(555) 000-3333"},
    };
    for (const auto &c : cases) {
        const QString handle = c.tenant ? kTenantPhone : kOther;
        ThreadCtx t = thread("thread", handle, {{60, "Garage door: is Tuesday fine?"}});
        t.contact = QString::fromUtf8(c.threadContact);
        Triage::Result r = result();
        if (c.jobContact) {
            store->editAllLoops([&](QList<Loop> &loops) {
                loops[0].contact = QString::fromUtf8(c.jobContact);
                loops[0].handle = handle;
            });
            r.loop_id = "L1";
        }
        EXPECT_EQ(job(apply(r, t)).contact, QString::fromUtf8(c.kept))
            << (c.jobContact ? c.jobContact : "new job") << " / " << c.threadContact;
    }
    // Someone else's thread names nobody on this job.
    store->editAllLoops([&](QList<Loop> &loops) {
        loops[0].contact = "(555) 000-3333";
        loops[0].handle = kOther;
    });
    ThreadCtx t = thread("thread", kStranger, {{60, "Garage door: is Tuesday fine?"}});
    t.contact = "Dana Reyes";
    Triage::Result r = result();
    r.loop_id = "L1";
    apply(r, t);
    EXPECT_EQ(job().contact, QStringLiteral("(555) 000-3333"));
}

TEST_F(TriageApply, AnEmptySubjectTakesTheOldTitleAndMessage)
{
    store->editAllLoops([](QList<Loop> &loops) {
        loops[0].subjectText.reset();
        loops[0].lastMessage = "Door stuck";
    });
    Triage::Result r = result();
    r.loop_id = "L1";
    apply(r, thread("tenant", kStranger, {{60, "Garage door: other handle"}}));
    EXPECT_EQ(job().subjectText, QStringLiteral("Garage door Door stuck"));
    EXPECT_EQ(job().lastMessage, QStringLiteral("Door stuck")); // another handle: not refreshed
}

class TriageApplyWaits : public TriageApply
{
public:
    void SetUp() override
    {
        TriageApply::SetUp();
        const Step draft = dependent("D1", {"S1"}, "pending");
        addSteps({sentStep("S1", "Can you come Tuesday for the garage door?"), draft});
        insertWaitIfNeeded(*store, "S1", kAsked, kZone);
        ASSERT_EQ(step("wait:S1")->status, QStringLiteral("watching"));
    }
};

TEST_F(TriageApplyWaits, ASendersMessageThatAnswersNothingYetKeepsTheJobWaiting)
{
    // The tenant's message in the question's own second answers no wait in the ledger.
    Triage::Result r = result();
    r.loop_id = "L1";
    apply(r, thread("tenant", kTenantPhone, {{0, "Garage door: hm"}}));
    EXPECT_TRUE(drafts("L1").isEmpty());
    EXPECT_TRUE(job().reply.isEmpty());
    EXPECT_EQ(job().state, LoopState::waitingOnThem);
    EXPECT_EQ(job().nextCheckAt, step("wait:S1")->wait->nudgeAt);
    EXPECT_EQ(step("wait:S1")->status, QStringLiteral("watching"));
}

TEST_F(TriageApplyWaits, AnAnswerResolvesTheWait)
{
    Triage::Result r = result();
    r.loop_id = "L1";
    WaitAnswer answer;
    answer.kind = WaitAnswer::Kind::yes;
    answer.dependent_body = "Great, Tuesday it is";
    r.wait_answer = answer;
    apply(r, thread("tenant", kTenantPhone, {{120, "Yes, garage door Tuesday works"}}));
    EXPECT_TRUE(drafts("L1").isEmpty());
    EXPECT_EQ(step("wait:S1")->status, QStringLiteral("resolved"));
    EXPECT_EQ(step("after:D1")->body, QStringLiteral("Great, Tuesday it is"));
}

TEST_F(TriageApplyWaits, GuidanceWaitingOrDoneDecideOtherwise)
{
    store->editAllLoops([](QList<Loop> &loops) { loops[0].pendingGuidanceID = "G1"; });
    Triage::Result r = result();
    r.loop_id = "L1";
    apply(r, thread("tenant", kTenantPhone, {{0, "Garage door: hm"}}));
    // The owner's guidance frees the job: the draft rules apply and the state is not forced.
    EXPECT_EQ(drafts("L1").size(), 1);
    EXPECT_EQ(job().state, LoopState::readyForYou);

    r.state = LoopState::done;
    apply(r, thread("tenant", kTenantPhone, {{120, "Yes, garage door Tuesday works"}}));
    EXPECT_EQ(job().state, LoopState::done);
    EXPECT_EQ(step("wait:S1")->status, QStringLiteral("cancelled"));
    EXPECT_NE(step("after:D1")->body, QStringLiteral("Great, Tuesday it is"));
}

} // namespace
} // namespace TriageApplyTestsFile

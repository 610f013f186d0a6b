// The inspector: attachment questions with their candidates and refusals, waiting scheduled sends,
// and the "What Corvick sees" sentence.
#include "JobControllerFixture.hpp"

#include "Corvick/UI/Job/InspectorModel.hpp"

namespace InspectorModelTestsFile {
namespace {

using namespace JobTest;
using Corvick::Job::InspectorModel;

// One project with one place and one tenant there. The phone number is written differently from
// the one the test's draft uses, so finding her name depends on comparing numbers rather than
// their spelling.
const QByteArray kProjects = R"({"projects":[{"id":"P1","name":"Maple","places":[{"id":"PL1","address":"12 Oak St"}],
"people":[{"id":"A","name":"Ana Ruiz","endpoints":[{"id":"E1","kind":"phone","value":"+1 555 010 2222"}],
"relationships":[{"role":"tenant","place":"PL1"}]}],"playbook":[]}]})";

// Each test puts steps, threads or held sends in the store, builds an inspector for one job and
// compares its row models with the expected columns. Answers go through the inspector to the
// store, which may refuse them, and the tests then check both sides. Changes made directly in the
// store are followed by refresh() or a new inspector before the rows are read for them.
class InspectorTest : public JobControllerFixture
{
protected:
    void SetUp() override
    {
        JobControllerFixture::SetUp();
        addJob(QStringLiteral("J1"), true, [](Loop &l) { l.conversationIDs = {"c1"}; });
        addJob(QStringLiteral("J2"), true, [](Loop &l) { l.conversationIDs = {"c2"}; });
    }
    // A question belongs to no job, hence the reset loopID. Its candidates are the comma-separated
    // job IDs in why, and subject holds the ID of the conversation that the chosen job will
    // receive. The body is the same for each question, so it cannot tell two of them apart.
    static Step question(const QString &id, const QString &why, const QString &status = QStringLiteral("pending"))
    {
        Step q = step(id, QString(), StepKind::question, status);
        q.loopID.reset();
        q.why = why;
        q.body = "Is this about Job J1?";
        q.subject = "thread-9";
        return q;
    }
    static QStringList candidateTitles(const JobRowsModel &rows, int row)
    {
        QStringList titles;
        for (const QVariant &candidate : rows.value(row, "candidates").toList())
            titles.append(candidate.toMap().value("title").toString());
        return titles;
    }
};

// One question appears on the page of each job listed in its why. Left out are the answered
// question and the one whose ID lacks the "attach:" prefix, though both name J1.
TEST_F(InspectorTest, QuestionsShowOnEveryCandidatesPage)
{
    addSteps({question("attach:q1", "J1,J2,ghost"), question("attach:done", "J1", "answered"), question("plain", "J1"),
              question("attach:other", "J2")});
    auto first = make<InspectorModel>("J1");
    auto second = make<InspectorModel>("J2");
    EXPECT_EQ(column(*first->questions(), "questionID"), QStringList({"attach:q1"}));
    // "ghost" matches no job, so its ID stands in for the title instead of the candidate being
    // dropped.
    EXPECT_EQ(candidateTitles(*first->questions(), 0), QStringList({"Job J1", "Job J2", "ghost"}));
    EXPECT_EQ(column(*second->questions(), "questionID"), QStringList({"attach:q1", "attach:other"}));
}

TEST_F(InspectorTest, AnAnswerReevaluatesOnlyTheChosenJobAndOnlyWhenTaken)
{
    addSteps({question("attach:q1", "J1,J2")});
    auto inspector = make<InspectorModel>("J1");

    // The list moved on after the page drew its buttons: the store refuses a job no longer offered.
    store->editAllSteps([](QList<Step> &steps) { steps[0].why = "J2"; });
    // The inspector still holds the row drawn when J1 was offered, so this answer gets as far as
    // the store, which checks the current candidates. A refused answer must not queue a
    // re-evaluation.
    inspector->answer("attach:q1", "J1");
    EXPECT_FALSE(reevaluated());
    inspector->refresh();
    // The block left this page with the question; on J2's page it shows, without the old refusal.
    EXPECT_EQ(inspector->questions()->count(), 0);
    // Offering J1 again brings the question back to this page. Its error must be empty, so a
    // refusal does not outlive the block it was shown under.
    store->editAllSteps([](QList<Step> &steps) { steps[0].why = "J1,J2"; });
    inspector->refresh();
    ASSERT_EQ(inspector->questions()->count(), 1);
    EXPECT_EQ(inspector->questions()->value(0, "error").toString(), "");

    // A candidate whose job is gone is refused with the store's sentence, shown under the block.
    store->editAllLoops([](QList<Loop> &loops) { loops.removeAt(1); });
    // The question still offers J2, but J2 was at position 1 and has been removed, so this refusal
    // has another cause than the first. The error shows without a refresh, and the question stays
    // pending so that it can be answered again.
    inspector->answer("attach:q1", "J2");
    EXPECT_EQ(inspector->questions()->value(0, "error").toString(), "Job not found.");
    EXPECT_FALSE(reevaluated());
    EXPECT_EQ(store->steps().at(0).status, "pending");

    inspector->answer("attach:q1", "J1");
    EXPECT_TRUE(reevaluated());
    EXPECT_EQ(store->steps().at(0).status, "answered");
    // "thread-9" is the question's subject: taking the answer adds that conversation to the chosen
    // job.
    EXPECT_TRUE(store->loops().at(*store->index("J1")).conversationIDs.contains("thread-9"));
    inspector->refresh();
    EXPECT_EQ(inspector->questions()->count(), 0);
}

TEST_F(InspectorTest, EachQuestionNamesItsConversationAndAnsweringTakesExactlyThatOne)
{
    // Two other tenants wrote at the same place: Ann's heater thread has a job of its own, Bob's
    // has none. Both questions ask "Is this about Job J1?"; only their conversation tells them apart.
    const auto thread = [](const QString &id, const QString &contact, const QString &handle, const QString &text,
                           Source source = Source::quo) {
        // Builds a thread with a single entry. Passing the phone number as both contact and handle
        // makes a writer whose name is not known.
        ThreadCtx t;
        t.id = id;
        t.source = source;
        t.contact = contact;
        t.handle = handle;
        Entry said;
        said.at = QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC);
        said.name = contact;
        said.text = text;
        t.entries = {said};
        return t;
    };
    (void)store->observe(thread("ann", "Ann Lee", "+15552223333", "The water heater is out again.\nNo hot water."));
    (void)store->observe(thread("bob", "+15554445555", "+15554445555", "Is the faucet fixed yet?"));
    addJob(QStringLiteral("J3"), true, [](Loop &l) {
        l.conversationIDs = {"ann"};
        l.title = "Water heater out";
        // Someone else's job holds Ann's thread: the block still names Ann, who wrote.
        l.contact = "Dana Reyes";
    });
    // Cy's thread was read by his number; his own job has since learned his name.
    (void)store->observe(thread("cy", "+15556667777", "+15556667777", "Any news on the gutter?"));
    addJob(QStringLiteral("J4"), true, [](Loop &l) {
        l.conversationIDs = {"cy"};
        l.title = "Gutter repair";
        l.contact = "Cy Park";
        l.handle = "+15556667777";
    });
    // On a work app, what someone wrote is named by its channel: a Basecamp post is not a reply.
    (void)store->observe(
        thread("dee", "Dee Ross", "basecamp:77", "Schedule for the roof is posted.", Source::basecamp));
    (void)store->observe(thread("eve", "Eve Lin", "slack:U2", "Who has the van keys?", Source::slack));
    // Each question gets its own thread as subject in place of the shared "thread-9"; the
    // candidates and the body stay alike.
    Step ann = question("attach:ann", "J1");
    ann.subject = "ann";
    Step bob = question("attach:bob", "J1");
    bob.subject = "bob";
    Step cy = question("attach:cy", "J1");
    cy.subject = "cy";
    Step dee = question("attach:dee", "J1");
    dee.subject = "dee";
    Step eve = question("attach:eve", "J1");
    eve.subject = "eve";
    addSteps({ann, bob, cy, dee, eve});

    auto inspector = make<InspectorModel>("J1");
    // A second line appears only where another job already holds the thread. The line break inside
    // the first message becomes a space, and a bare number is formatted for reading. The third
    // name comes from job J4, because the thread itself knows only the number.
    EXPECT_EQ(
        column(*inspector->questions(), "conversation"),
        QStringList({"Ann Lee\u2019s text: \u201CThe water heater is out again. No hot water.\u201D\n"
                     "It has its own job: Water heater out.",
                     "(555) 444-5555\u2019s text: \u201CIs the faucet fixed yet?\u201D",
                     "Cy Park\u2019s text: \u201CAny news on the gutter?\u201D\nIt has its own job: Gutter repair.",
                     "Dee Ross\u2019s Basecamp message: \u201CSchedule for the roof is posted.\u201D",
                     "Eve Lin\u2019s Slack message: \u201CWho has the van keys?\u201D"}));

    // Answering one of five questions with the same candidate must move only its own conversation.
    // The "ann" question stays pending, and J3, which holds that thread, stays open.
    inspector->answer("attach:bob", "J1");
    const Loop &faucet = store->loops().at(*store->index("J1"));
    EXPECT_TRUE(faucet.conversationIDs.contains("bob"));
    EXPECT_FALSE(faucet.conversationIDs.contains("ann"));
    EXPECT_EQ(store->steps().at(*store->approvalIndex("attach:ann")).status, "pending");
    EXPECT_EQ(store->loops().at(*store->index("J3")).status, Loop::Status::open);
}

// Choosing a new job closes the question just as picking a candidate does, but leaves the engine
// with nothing to do.
TEST_F(InspectorTest, ANewJobQueuesNothing)
{
    addSteps({question("attach:q1", "J1,J2")});
    auto inspector = make<InspectorModel>("J1");
    inspector->answerNewJob("attach:q1");
    EXPECT_EQ(store->steps().at(0).status, "answered");
    EXPECT_FALSE(reevaluated());
}

TEST_F(InspectorTest, OnlyWaitingScheduledSendsOfThisJob)
{
    addSteps({step("s1", "J1"), step("s2", "J1"), step("s3", "J2"), step("s4", "J1"), step("s5", "J1")});
    QList<HeldSend> holds;
    // Only s1 and s2 should remain, since "holding" and "needsYou" both count as waiting. s5
    // appears once for each of the four other states, so any one of them slipping through would
    // add it to the list. "gone" names a step that is not in the store.
    const struct
    {
        const char *step;
        HeldSend::State state;
        HeldSend::Kind kind;
    } rows[] = {
        {"s1", HeldSend::State::holding, HeldSend::Kind::scheduled},
        {"s2", HeldSend::State::needsYou, HeldSend::Kind::scheduled},
        {"s3", HeldSend::State::holding, HeldSend::Kind::scheduled}, // another job's
        {"s4", HeldSend::State::holding, HeldSend::Kind::undoHold},  // an undo hold
        {"s5", HeldSend::State::releasing, HeldSend::Kind::scheduled},
        {"s5", HeldSend::State::sent, HeldSend::Kind::scheduled},
        {"s5", HeldSend::State::failed, HeldSend::Kind::scheduled},
        {"s5", HeldSend::State::cancelled, HeldSend::Kind::scheduled},
        {"gone", HeldSend::State::holding, HeldSend::Kind::scheduled},
    };
    for (const auto &row : rows) {
        HeldSend hold;
        hold.stepID = row.step;
        hold.state = row.state;
        hold.setKind(row.kind);
        holds.append(hold);
    }
    store->setHeldSends(holds);
    auto inspector = make<InspectorModel>("J1");
    EXPECT_EQ(column(*inspector->scheduled(), "stepID"), QStringList({"s1", "s2"}));
    // The hold carries no text of its own here, so the body has to come from the step it points
    // to.
    EXPECT_EQ(inspector->scheduled()->value(0, "body").toString(), "Body of s1");
}

TEST_F(InspectorTest, WhatCorvickSees)
{
    // The projects are written before any inspector is built, so the name and role can be found
    // for the text draft's number.
    writeProjects(kProjects);
    Step text = step("text", "J1");
    text.to = "(555) 010-2222";
    Step email = step("email", "J1");
    email.channel = Channel::email;
    email.to = "bo@example.com";
    Step slack = step("slack", "J1");
    slack.channel = Channel::slack;
    slack.to = "bo@example.com";
    addSteps({text, email, slack});
    const QString tail = ". Edit it if anything's off, then approve to send.";
    // A why in ordinary words is shown as it stands. One that starts with "Hard floor:" or
    // "Playbook:", or an empty one, gives way to a sentence built from the current step, and with
    // neither a reason nor a step the result is empty. The channel picks the wording: "a text",
    // "an email" or "a Slack message".
    const struct
    {
        const char *why;
        const char *project;
        const char *current;
        QString seen;
    } cases[] = {
        {"She asked twice", nullptr, "", "She asked twice"},
        {"", nullptr, "", ""},
        {"Hard floor: lease notice", "P1", "text", "Corvick drafted a text to Ana Ruiz (tenant)" + tail},
        // Without a project: no blank name between "your" and "playbook".
        {"Playbook: late rent", nullptr, "email",
         "Corvick drafted an email to bo@example.com, following your playbook" + tail},
        {"Playbook: late rent", "P1", "email",
         "Corvick drafted an email to bo@example.com, following your Maple playbook" + tail},
        {"", nullptr, "slack", "Corvick drafted a Slack message to bo@example.com" + tail},
    };
    for (const auto &c : cases) {
        store->editAllLoops([&](QList<Loop> &loops) {
            loops[0].why = c.why;
            // A null project clears both IDs, so nothing carries over from the row before. The
            // place is set along with the project because the person's tenant role is tied to PL1.
            loops[0].projectID = c.project ? std::optional<QString>(c.project) : std::nullopt;
            loops[0].placeID = c.project ? std::optional<QString>("PL1") : std::nullopt;
        });
        // A new inspector for each row reads the job as just edited; c.current is the ID of the
        // step the sentence describes, and empty means none.
        auto inspector = make<InspectorModel>("J1", c.current);
        EXPECT_EQ(inspector->seenText(), c.seen) << c.why << " / " << c.current;
    }
}

} // namespace
} // namespace InspectorModelTestsFile

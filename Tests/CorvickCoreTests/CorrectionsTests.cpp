// The owner's corrections as proposed rules: proposing, the gist of drafts, approving into a scope
// (with the rule kept in projects.json across a restart) and dismissing, on a real store.
#include "CorvickCore/Context/Corrections.hpp"
#include "CorvickCore/Context/MemoryFacts.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "StoreTestSupport.hpp"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace CorrectionsTestsFile {
namespace {

using namespace Corvick;
using namespace Corvick::Corrections;
using CorvickTest::readFile;
using CorvickTest::writeFile;

template <typename T> Slot<T> slot(T value, SlotSource source, double confidence = 1.0)
{
    return Slot<T>{std::move(value), source, confidence, QString()};
}

const QByteArray projectsFile = R"({"note": "kept", "projects": [
  {"id": "p1", "name": "Elm Rentals", "extra": 7, "places": [{"id": "elm", "address": "12 Elm St"}],
   "playbook": [{"id": "r0", "trigger": "payment", "action": "Pay", "custom": "stays"}]},
  {"id": "p2", "name": "Oak", "playbook": []}]})";

class CorrectionsTest : public CorvickTest::TempDirTest
{
protected:
    ManualClock clock{QDateTime::fromString(QStringLiteral("2026-03-03T16:05:09Z"), Qt::ISODate)};
    std::unique_ptr<Store> store;

    void SetUp() override
    {
        ASSERT_TRUE(writeFile(path("projects.json"), projectsFile));
        store = std::make_unique<Store>(path(), clock);
        store->loadProjects();
        ASSERT_EQ(store->projects().projects.size(), 2);
        Loop a = StoreTest::loop("A");
        a.placeID = QStringLiteral("elm");
        a.action = "Ask the owner";
        store->setLoops({a, StoreTest::loop("B"), StoreTest::loop("C")});
        Step draft = StoreTest::step("s1", QStringLiteral("A"));
        draft.to = "+1 (555) 010-0999";
        draft.body = "Thanks, I'll look into it";
        Step orphan = StoreTest::step("s2", std::nullopt);
        store->setSteps({draft, orphan});

        ContextFrame frame;
        frame.about = slot(Subject{"p1", "elm", "12 Elm St"}, SlotSource::memory);
        frame.requestType = slot(RequestType::vendorEstimate, SlotSource::conversation, 0.8);
        frame.decisionOwner =
            slot(DecisionOwner{DecisionOwner::Kind::owner, std::nullopt, std::nullopt, {"owner@elm.example"}},
                 SlotSource::provisional, 0.4);
        frame.who = slot(
            QList<Participant>{Participant{std::nullopt, "Vic", "5550100777", Relationship::Role::vendor, std::nullopt},
                               Participant{std::nullopt, "Nobody", "", std::nullopt, std::nullopt},
                               Participant{std::nullopt, "Sam", "sam@x.co", std::nullopt, std::nullopt}},
            SlotSource::conversation, 0.8);
        store->frames().insert("A", frame);
        ContextFrame noProject;
        noProject.about = slot(Subject{std::nullopt, std::nullopt, "Bea"}, SlotSource::conversation, 0.4);
        store->frames().insert("B", noProject);
    }

    // Approving the proposal "send to owner" into p1 fails to be saved: the sentence says so, and
    // the status, the fact and the playbook rule stay changed in memory.
    void expectUnsavedApproval(const std::optional<MemoryScope> &scope)
    {
        try {
            approveRule(*store, "p1:vendorEstimate:send to owner", scope);
            FAIL();
        } catch (const CorvickError &error) {
            EXPECT_EQ(error.message(), "Couldn't save the rule");
        }
        EXPECT_EQ(store->proposedRules().first().status, "approved");
        EXPECT_EQ(store->memory().size(), 1);
        EXPECT_EQ(store->projects().projects.first().playbook.size(), 2);
    }
};

TEST_F(CorrectionsTest, ProposalsAreKeyedByProjectTypeAndNormalisedAction)
{
    proposeCorrection(*store, "A", "Send to owner");
    proposeCorrection(*store, "A", "  send \t TO\nowner ");
    ASSERT_EQ(store->proposedRules().size(), 1);
    const ProposedRule rule = store->proposedRules().first();
    EXPECT_EQ(rule.id, "p1:vendorEstimate:send to owner");
    EXPECT_EQ(rule.action, "Send to owner");
    EXPECT_EQ(rule.text, "Make this the rule for vendor estimates at Elm Rentals?");
    EXPECT_EQ(rule.status, "proposed");
    EXPECT_EQ(rule.loopID, QStringLiteral("A"));
    EXPECT_EQ(rule.scopeChoices,
              (QList<MemoryScope>{MemoryScope::place("elm"), MemoryScope::project("p1"), MemoryScope::everywhere()}));

    // No frame, or no project in it: nothing. A job without a place: project and everywhere.
    proposeCorrection(*store, "B", "Anything");
    proposeCorrection(*store, "C", "Anything");
    EXPECT_EQ(store->proposedRules().size(), 1);
    ContextFrame other = store->frames().value("A");
    other.about->value.projectID = "p-gone";
    other.requestType.reset();
    store->frames().insert("C", other);
    proposeCorrection(*store, "C", "Call them");
    ASSERT_EQ(store->proposedRules().size(), 2);
    EXPECT_EQ(store->proposedRules().at(1).scopeChoices,
              (QList<MemoryScope>{MemoryScope::project("p-gone"), MemoryScope::everywhere()}));
    EXPECT_EQ(store->proposedRules().at(1).text, "Make this the rule for requests at p-gone?");

    // A dismissed proposal is never proposed again.
    dismissRule(*store, "p1:vendorEstimate:send to owner");
    EXPECT_EQ(store->proposedRules().first().status, "dismissed");
    proposeCorrection(*store, "A", "send to owner");
    EXPECT_EQ(store->proposedRules().size(), 2);
    // Dismissing saves.
    store.reset();
    Store reopened(path(), clock);
    ASSERT_EQ(reopened.proposedRules().size(), 2);
    EXPECT_EQ(reopened.proposedRules().first().status, "dismissed");
}

TEST_F(CorrectionsTest, DraftIntentsAndCorrectionWording)
{
    const std::pair<const char *, const char *> intents[] = {
        {"We decline, sorry", "decline"},
        {"I approve and decline", "decline"},
        {"No thanks!", "decline"},
        {"Go ahead with it", "approve"},
        {"APPROVED.", "approve"},
        {"please wait", "wait"},
        {"On hold for now", "wait"},
        {"I'll forward it", "route"},
        {"Ask the owner", "route"},
        {"Sounds good", "reply"},
        {"Holder of the key", "reply"},
        {"", "reply"},
        {"nothanks", "reply"},
        {"No\u00A0thanks", "reply"},
    };
    for (const auto &[text, intent] : intents)
        EXPECT_EQ(draftIntent(text), intent) << text;

    struct Case
    {
        const char *to;
        const char *body;
        const char *action;
    } cases[] = {
        {"owner@ELM.example ", "Approved, go", "Prepare approval for the decision owner"},
        {"555-010-0777", "We decline", "Prepare decline for the vendor"},
        {"sam@x.co", "Sounds fine", "Prepare a reply for a recipient you choose"},
        {"+15559998888", "Please wait", "Tell a recipient you choose the decision is pending"},
        {"5550100777", "forward this", "Send to the vendor for a decision"},
        // A blank recipient is nobody's address: it does not match the participant without one.
        {"  ", "thanks", "Prepare a reply for a recipient you choose"},
    };
    for (const Case &c : cases) {
        store->setProposedRules({});
        QStringList cancelled;
        noteDraftEdit(*store, "s1", c.to, c.body, [&](const QString &id) { cancelled.append(id); });
        ASSERT_EQ(store->proposedRules().size(), 1) << c.action;
        EXPECT_EQ(store->proposedRules().first().action, c.action);
        EXPECT_EQ(cancelled, QStringList{"s1"});
    }

    // Only the wording changed (both read as a reply): nothing proposed, the schedule still cancelled.
    store->setProposedRules({});
    QStringList cancelled;
    const auto cancel = [&](const QString &id) {
        cancelled.append(id);
        throw CorvickError("cannot cancel");
    };
    noteDraftEdit(*store, "s1", "+1 (555) 010-0999", "Thank you, I'll check", cancel);
    EXPECT_TRUE(store->proposedRules().isEmpty());
    EXPECT_EQ(cancelled, QStringList{"s1"});
    // Nothing changed: no cancel either. A step without a job: nothing.
    noteDraftEdit(*store, "s1", "+1 (555) 010-0999", "Thanks, I'll look into it", cancel);
    noteDraftEdit(*store, "s2", "x@y.co", "approve", cancel);
    EXPECT_EQ(cancelled.size(), 1);
    EXPECT_TRUE(store->proposedRules().isEmpty());
}

TEST_F(CorrectionsTest, OverrideProposesAndReplacesTheAction)
{
    overrideAction(*store, "A", "Ask the owner"); // unchanged
    EXPECT_TRUE(store->proposedRules().isEmpty());
    overrideAction(*store, "A", "Call the vendor");
    EXPECT_EQ(store->loops().first().action, "Call the vendor");
    ASSERT_EQ(store->proposedRules().size(), 1);
    store.reset();
    Store reopened(path(), clock);
    EXPECT_EQ(reopened.loops().first().action, "Call the vendor");
    EXPECT_EQ(reopened.proposedRules().size(), 1);
}

TEST_F(CorrectionsTest, ApprovingIntoTheProjectKeepsTheRuleAcrossARestart)
{
    proposeCorrection(*store, "A", "Send to owner");
    const QString id = "p1:vendorEstimate:send to owner";
    EXPECT_THROW(approveRule(*store, id, MemoryScope::place("oak")), CorvickError);
    EXPECT_THROW(approveRule(*store, "unknown", std::nullopt), CorvickError);
    EXPECT_TRUE(store->memory().isEmpty());

    approveRule(*store, id, std::nullopt);
    EXPECT_EQ(store->proposedRules().first().status, "approved");
    ASSERT_EQ(store->memory().size(), 1);
    EXPECT_EQ(store->memory().first().scope, MemoryScope::project("p1"));
    EXPECT_EQ(store->memory().first().slot, SlotName::playbook);
    const auto rules = MemoryFacts::read<QList<PlaybookRule>>(store->memory().first().value);
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(rules.first().id, id);
    EXPECT_EQ(rules.first().trigger, "vendorEstimate");
    EXPECT_EQ(rules.first().action, "Send to owner");
    EXPECT_EQ(store->projects().projects.first().playbook.size(), 2);
    EXPECT_THROW(approveRule(*store, id, std::nullopt), CorvickError); // no longer proposed

    // projects.json holds the rule, keeps what the records do not know, and stays 0600.
    const QJsonObject top = QJsonDocument::fromJson(readFile(path("projects.json"))).object();
    EXPECT_EQ(top["note"].toString(), "kept");
    EXPECT_EQ(top["projects"][0]["extra"].toInt(), 7);
    EXPECT_EQ(top["projects"][0]["playbook"][0]["custom"].toString(), "stays");
    EXPECT_EQ(top["projects"][0]["playbook"][1]["id"].toString(), id);
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(path("projects.json")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    store.reset();
    Store reopened(path(), clock);
    reopened.loadProjects();
    ASSERT_EQ(reopened.projects().projects.first().playbook.size(), 2);
    EXPECT_EQ(reopened.projects().projects.first().playbook.at(1).action, "Send to owner");
    EXPECT_EQ(reopened.memory().size(), 1);
}

TEST_F(CorrectionsTest, ApprovingElsewhereStoresTheFactOnly)
{
    proposeCorrection(*store, "A", "Send to owner");
    proposeCorrection(*store, "A", "Call first");
    approveRule(*store, "p1:vendorEstimate:send to owner", MemoryScope::everywhere());
    EXPECT_EQ(store->memory().first().scope, MemoryScope::everywhere());
    EXPECT_EQ(store->projects().projects.first().playbook.size(), 1);
    EXPECT_EQ(readFile(path("projects.json")), projectsFile);

    // A project that left the index: "Rule unavailable" whatever the scope.
    store->projects().projects.removeFirst();
    try {
        approveRule(*store, "p1:vendorEstimate:call first", MemoryScope::everywhere());
        FAIL();
    } catch (const CorvickError &error) {
        EXPECT_EQ(error.message(), "Rule unavailable");
    }
}

TEST_F(CorrectionsTest, AFailedWriteOfTheProjectFileIsReportedAndMemoryKept)
{
    proposeCorrection(*store, "A", "Send to owner");
    ASSERT_TRUE(writeFile(path("projects.json"), R"({"projects": [{"id": "p2", "name": "Oak"}]})"));
    expectUnsavedApproval(MemoryScope::project("p1"));
}

TEST_F(CorrectionsTest, AFailedSaveOfTheStoreIsReportedAndTheApprovalKept)
{
    proposeCorrection(*store, "A", "Send to owner");
    ASSERT_TRUE(store->save());
    store->database()->exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON context_memory BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    expectUnsavedApproval(std::nullopt);

    // What stayed in memory is written by the next save that works.
    store->database()->exec("DROP TRIGGER refuse");
    ASSERT_TRUE(store->save());
    store.reset();
    Store reopened(path(), clock);
    EXPECT_EQ(reopened.memory().size(), 1);
    EXPECT_EQ(reopened.proposedRules().first().status, "approved");
}

} // namespace
} // namespace CorrectionsTestsFile

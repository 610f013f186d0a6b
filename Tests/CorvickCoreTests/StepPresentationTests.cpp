// Step presentation: the display order of a job's plan and the status text beside each step.
#include "CorvickCore/Presenters/StepPresentation.hpp"
#include "CorvickCore/Waits/WaitPolicy.hpp"

#include "PresentersTestSupport.hpp"

#include <gtest/gtest.h>

namespace StepPresentationTestsFile {
namespace {

using namespace PresentersTest;

Step step(const QString &id, std::optional<qint64> created, const QStringList &dependsOn = {},
          const QString &status = QStringLiteral("pending"))
{
    Step s = draft(id, "J", status);
    s.createdAt = created ? std::optional(at(*created)) : std::nullopt;
    s.dependsOn = dependsOn;
    return s;
}

QStringList stepIDs(const QList<Step> &steps)
{
    QStringList list;
    for (const Step &s : steps)
        list.append(s.id);
    return list;
}

TEST(StepPresentation, Plan)
{
    struct Case
    {
        const char *what;
        QList<Step> steps;
        QStringList expected;
    };
    const Case cases[] = {
        {"independent steps by creation; an undated one first",
         {step("Ten", 1000), step("Nine", 900), step("Undated", std::nullopt)},
         {"Undated", "Nine", "Ten"}},
        {"a draft made first follows the wait it depends on",
         {step("Draft", 100, {"Wait"}), step("Wait", 200)},
         {"Wait", "Draft"}},
        {"stale and rejected steps are left out, and so are dependencies on them or on unknown ids",
         {step("A", 100, {"Old", "Gone", "Nowhere"}), step("Old", 50, {}, "stale"), step("Gone", 60, {}, "rejected")},
         {"A"}},
        {"a cycle lists each step once", {step("A", 100, {"B"}), step("B", 200, {"A"})}, {"B", "A"}},
        {"a repeated id is listed once",
         {step("A", 100), step("A", 50, {}, "failed"), step("B", 200, {"A"})},
         {"A", "B"}},
        {"dependencies in their listed order, depth first",
         {step("D", 100, {"C", "B"}), step("C", 300, {"A"}), step("B", 200), step("A", 400)},
         {"A", "C", "B", "D"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(stepIDs(StepPresentation::plan(c.steps)), c.expected) << c.what;

    // A dependency on a repeated id reaches its first step in input order, not the earliest made.
    const QList<Step> planned =
        StepPresentation::plan({step("B", 10, {"A"}), step("A", 100), step("A", 50, {}, "failed")});
    ASSERT_EQ(stepIDs(planned), QStringList({"A", "B"}));
    EXPECT_EQ(planned.first().status, "pending");
}

TEST(StepPresentation, LongChainDoesNotExhaustTheStack)
{
    // Each step depends on the next: a recursive walk would go 20,000 calls deep.
    constexpr int length = 20000;
    QList<Step> chain(length);
    for (int i = 0; i < length; ++i) {
        chain[i].id = QString::number(i);
        if (i + 1 < length)
            chain[i].dependsOn = {QString::number(i + 1)};
    }
    const QList<Step> planned = StepPresentation::plan(chain);
    ASSERT_EQ(planned.size(), length);
    EXPECT_EQ(planned.first().id, QString::number(length - 1));
    EXPECT_EQ(planned.last().id, "0");
}

TEST(StepPresentation, State)
{
    const Step watching = wait("W", "J", at(3600), "watching", "Dana Reyes");
    Step watchingNoRecord = wait("W", "J", at(3600));
    watchingNoRecord.wait.reset();
    const Step resolved = wait("W", "J", at(3600), "resolved");
    struct Case
    {
        const char *what;
        Step step;
        QList<Step> all;
        QString expected;
    };
    Step doneNote = step("S", 0, {}, "doneByYou");
    doneNote.evidenceNote = QStringLiteral("Called them Tuesday");
    const Case cases[] = {
        {"a pending draft waiting on a watched reply", step("S", 0, {"W"}), {watching}, "Drafts when Dana replies"},
        {"a sent step on a watched reply still reads the wait",
         step("S", 0, {"W"}, "sent"),
         {watching},
         "Drafts when Dana replies"},
        {"once the wait is resolved: the status word", step("S", 0, {"W"}), {resolved}, "Pending"},
        {"a watched wait without its record falls through",
         step("S", 0, {"W"}, "sent"),
         {watchingNoRecord},
         "Sent \u00B7 accepted"},
        {"sent", step("S", 0, {}, "sent"), {}, "Sent \u00B7 accepted"},
        {"done by you with a note", doneNote, {}, "Called them Tuesday"},
        {"done by you without one", step("S", 0, {}, "doneByYou"), {}, "Done by you"},
        {"later", step("S", 0, {}, "later"), {}, "Later"},
        {"a dependency on a sent and a pending step",
         step("S", 0, {"A", "B"}),
         {step("A", 0, {}, "sent"), step("B", 0)},
         "Blocked"},
        {"a dependency matching no step", step("S", 0, {"Nowhere"}), {}, "Blocked"},
        {"a dependency on a stale step", step("S", 0, {"Old"}), {step("Old", 0, {}, "stale")}, "Blocked"},
        {"one satisfied step of a repeated id is enough",
         step("S", 0, {"A"}),
         {step("A", 0), step("A", 0, {}, "doneByYou")},
         "Pending"},
        {"failed", step("S", 0, {}, "failed"), {}, "Failed"},
        {"a camel-case word is capitalised whole", step("S", 0, {}, "needsReview"), {}, "Needsreview"},
        {"a watched wait without its record blocks a pending draft",
         step("S", 0, {"W"}),
         {watchingNoRecord},
         "Blocked"},
        {"a failed draft on a step not yet sent", step("S", 0, {"A"}, "failed"), {step("A", 0)}, "Blocked"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(StepPresentation::state(c.step, c.all, kNow, kUTC), c.expected) << c.what;
        // Approvable is a draft awaiting approval whose state is not "Blocked", without the words.
        EXPECT_EQ(StepPresentation::approvable(c.step, c.all), c.step.awaitsApproval() && c.expected != "Blocked")
            << c.what;
    }
    EXPECT_EQ(StepPresentation::state(watching, {}, kNow, kUTC), WaitPolicy::statusLine(watching, kNow, kUTC));
}

TEST(StepPresentation, TitleIsTheSharedOne)
{
    Step later = step("S", 0, {}, "later");
    later.subject = QStringLiteral("Ask about the deposit");
    EXPECT_EQ(StepPresentation::title(later), "Ask about the deposit");
    EXPECT_EQ(StepPresentation::title(step("S", 0)), "Text +15550100");
    // An attachment question names what it asks, not the conversation id it keeps.
    Step attach = step("attach:quo:PN1:+15558889999", 0);
    attach.kind = StepKind::question;
    attach.subject = QStringLiteral("quo:PN1:+15558889999");
    attach.body = QStringLiteral("Is this about Quote request?");
    EXPECT_EQ(StepPresentation::title(attach), "Is this about Quote request?");
}

} // namespace
} // namespace StepPresentationTestsFile

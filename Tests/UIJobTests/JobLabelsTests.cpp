// The job page's shared labels: people behind addresses, recipient names, step titles, the rule
// that decided a job, role words and the context line.
#include "Corvick/UI/Job/JobLabels.hpp"
#include "CorvickCore/Ledger/StepTitle.hpp"
#include "CorvickCore/Presenters/TodayView.hpp"
#include "TestSupport/JobCase.hpp"

#include <gtest/gtest.h>

namespace JobLabelsTestsFile {
namespace {

using namespace Corvick;
namespace Labels = Corvick::Job::JobLabels;

Endpoint endpoint(Endpoint::Kind kind, const QString &value)
{
    Endpoint result;
    result.id = value;
    result.kind = kind;
    result.value = value;
    return result;
}

Relationship relationship(Relationship::Role role, std::optional<QString> place)
{
    Relationship result;
    result.role = role;
    result.place = std::move(place);
    return result;
}

// Two projects: Ann is the tenant at p1 and the owner at p2 of "Maple"; "Birch" lists Ann again
// with another address.
ProjectIndex world()
{
    Person ann;
    ann.id = QStringLiteral("ann");
    ann.name = QStringLiteral("Ann Lee");
    ann.endpoints = {endpoint(Endpoint::Kind::email, QStringLiteral("Ann@Example.com")),
                     endpoint(Endpoint::Kind::phone, QStringLiteral("+1 (555) 010-0123"))};
    ann.relationships = {relationship(Relationship::Role::owner, QStringLiteral("p2")),
                         relationship(Relationship::Role::tenant, QStringLiteral("p1"))};
    Person bo;
    bo.id = QStringLiteral("bo");
    bo.name = QStringLiteral("Bo");
    bo.endpoints = {endpoint(Endpoint::Kind::handle, QStringLiteral("bo-handle"))};
    bo.relationships = {relationship(Relationship::Role::vendor, std::nullopt),
                        relationship(Relationship::Role::partner, QStringLiteral("p1"))};
    Person cy;
    cy.id = QStringLiteral("cy");
    cy.name = QStringLiteral("Cy");

    Project maple;
    maple.id = QStringLiteral("maple");
    maple.name = QStringLiteral("Maple");
    Place p1;
    p1.id = QStringLiteral("p1");
    p1.address = QStringLiteral("12 Oak St");
    Place p2;
    p2.id = QStringLiteral("p2");
    p2.address = QStringLiteral("9 Elm Rd");
    maple.places = {p1, p2};
    maple.people = {ann, bo, cy};
    PlaybookRule late;
    late.id = QStringLiteral("r1");
    late.action = QStringLiteral("Send the late-rent notice after the 5th");
    PlaybookRule noted = late;
    noted.id = QStringLiteral("r2");
    noted.action = QStringLiteral("Call the plumber first, then the owner");
    noted.notes = QStringLiteral("Weekdays only");
    maple.playbook = {late, noted};

    Person annAgain = ann;
    annAgain.name = QStringLiteral("Ann (Birch)");
    Project birch;
    birch.id = QStringLiteral("birch");
    birch.name = QStringLiteral("Birch");
    birch.people = {annAgain};
    return ProjectIndex{{maple, birch}};
}

Loop job(std::optional<QString> project = QStringLiteral("maple"), std::optional<QString> place = QStringLiteral("p1"))
{
    Loop loop;
    loop.id = QStringLiteral("L1");
    loop.source = Source::quo;
    loop.contact = QStringLiteral("Ann Lee");
    loop.handle = QStringLiteral("5550100123");
    loop.projectID = std::move(project);
    loop.placeID = std::move(place);
    loop.lastInboundAt = QDateTime(QDate(2026, 10, 29), QTime(14, 0), QTimeZone::utc());
    return loop;
}

Step step(const QString &to, Channel channel = Channel::text)
{
    Step result;
    result.id = QStringLiteral("S1");
    result.to = to;
    result.channel = channel;
    result.status = QStringLiteral("pending");
    return result;
}

TEST(JobLabels, PersonForAnAddress)
{
    const ProjectIndex index = world();
    struct Case
    {
        const char *address;
        std::optional<QString> name;
    } cases[] = {
        {"ann@example.com", QStringLiteral("Ann Lee")}, // letter case ignored
        {"555.010.0123", QStringLiteral("Ann Lee")},    // phone keys agree
        {"+15550100123", QStringLiteral("Ann Lee")},
        {"bo-handle", QStringLiteral("Bo")},
        {"BO-HANDLE", QStringLiteral("Bo")},
        {"bo-handl", std::nullopt}, // no phone key: text only
        {"555 010 0199", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<Person> found = Labels::person(index, QString::fromUtf8(c.address));
        EXPECT_EQ(found ? std::optional(found->name) : std::nullopt, c.name) << c.address;
    }
}

TEST(JobLabels, RecipientNames)
{
    const ProjectIndex index = world();
    struct Case
    {
        const char *to;
        std::optional<QString> place;
        const char *expected;
    } cases[] = {
        {"ann@example.com", QStringLiteral("p1"), "Ann Lee (tenant)"},
        {"ann@example.com", QStringLiteral("p2"), "Ann Lee (owner)"},
        {"ann@example.com", QStringLiteral("p9"), "Ann Lee"},       // relationships only elsewhere
        {"bo-handle", std::nullopt, "Bo (vendor)"},                 // absent place matches absent
        {"(555) 010-0199", QStringLiteral("p1"), "(555) 010-0199"}, // nobody known
        {"5550100199", QStringLiteral("p1"), "(555) 010-0199"},
        {"x@y.org", QStringLiteral("p1"), "x@y.org"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Labels::recipientName(index, job(QStringLiteral("maple"), c.place), step(QString::fromUtf8(c.to))),
                  QString::fromUtf8(c.expected))
            << c.to;
    }

    // The job's own contact in another phone format is named by the job's contact.
    Loop own = job();
    own.contact = QStringLiteral("Dee");
    own.handle = QStringLiteral("+1 555 010 0199");
    EXPECT_EQ(Labels::recipientName(index, own, step(QStringLiteral("(555) 010-0199"))), "Dee");
    own.handle = QStringLiteral("dee-handle");
    EXPECT_EQ(Labels::recipientName(index, own, step(QStringLiteral("dee-handle"))), "Dee");
    EXPECT_EQ(Labels::recipientName(index, own, step(QStringLiteral("Dee-handle"))), "Dee-handle");
}

TEST(JobLabels, StepTitles)
{
    const ProjectIndex index = world();
    const Loop loop = job();
    Step titled = step(QStringLiteral("ann@example.com"));
    titled.title = QStringLiteral("Ask about the leak");
    EXPECT_EQ(Labels::stepTitle(index, loop, titled), "Ask about the leak");

    Step wait = step(QString());
    wait.kind = StepKind::wait;
    EXPECT_EQ(Labels::stepTitle(index, loop, wait), StepPresentation::title(wait));

    Step later = step(QStringLiteral("ann@example.com"));
    later.status = QStringLiteral("later");
    later.body = QStringLiteral("Body text");
    EXPECT_EQ(Labels::stepTitle(index, loop, later), "Body text");
    later.subject = QStringLiteral("Subject");
    EXPECT_EQ(Labels::stepTitle(index, loop, later), "Subject");

    Step plain = step(QStringLiteral("ann@example.com"), Channel::email);
    EXPECT_EQ(Labels::stepTitle(index, loop, plain), "Email Ann Lee (tenant)");
    plain.channel = Channel::text;
    EXPECT_EQ(Labels::stepTitle(index, loop, plain), "Text Ann Lee (tenant)");
    // A draft to nobody yet is a draft, never "Text ."; a question or a result goes to nobody.
    plain.to.clear();
    EXPECT_EQ(Labels::stepTitle(index, loop, plain), "Text draft");
    for (const auto &[kind, title] :
         {std::pair{StepKind::result, "Result"}, std::pair{StepKind::question, "Question"}}) {
        Step other = step(QStringLiteral("ann@example.com"));
        other.kind = kind;
        EXPECT_EQ(Labels::stepTitle(index, loop, other), title);
    }
}

TEST(JobLabels, RuleFromTheReason)
{
    const ProjectIndex index = world();
    const Project *maple = &index.projects.first();
    struct Case
    {
        const char *why;
        bool withProject;
        std::optional<Labels::RuleInfo> expected;
    } cases[] = {
        {"Hard floor: money", true,
         Labels::RuleInfo{QStringLiteral("Hard floor: money"),
                          QStringLiteral("Can't be automated. Always waits for you.")}},
        {"hard floor: money", true, std::nullopt},
        {"playbook: send the late-rent notice", true, std::nullopt},
        {"Just a reason", true, std::nullopt},
        // The first 22 characters only ("send the late-rent not"), in another letter case.
        {"Playbook: \t SEND THE LATE-RENT NOTXXXX", true,
         Labels::RuleInfo{QStringLiteral("Send the late-rent notice after the 5th"), QStringLiteral("Maple playbook")}},
        {"Playbook:  send the late-rent notice eventually", true,
         Labels::RuleInfo{QStringLiteral("Send the late-rent notice after the 5th"), QStringLiteral("Maple playbook")}},
        {"Playbook: CALL THE PLUMBER FIRST, THEN the landlord", true,
         Labels::RuleInfo{QStringLiteral("Call the plumber first, then the owner"),
                          QStringLiteral("Maple playbook · Weekdays only")}},
        {"Playbook:   nothing like this  ", true, Labels::RuleInfo{QStringLiteral("Nothing like this"), std::nullopt}},
        {"Playbook: send the late-rent notice", false,
         Labels::RuleInfo{QStringLiteral("Send the late-rent notice"), std::nullopt}},
        // Line breaks are not trimmed.
        {"Playbook:\nthing", false, Labels::RuleInfo{QStringLiteral("\nthing"), std::nullopt}},
        {"Playbook: élan vital", false, Labels::RuleInfo{QStringLiteral("Élan vital"), std::nullopt}},
    };
    for (const Case &c : cases) {
        Loop loop = job();
        loop.why = QString::fromUtf8(c.why);
        const std::optional<Labels::RuleInfo> got = Labels::rule(loop, c.withProject ? maple : nullptr);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.why;
        if (got) {
            EXPECT_EQ(got->title, c.expected->title) << c.why;
            EXPECT_EQ(got->detail, c.expected->detail) << c.why;
        }
    }
}

TEST(JobLabels, RoleOfANamedPerson)
{
    const ProjectIndex index = world();
    const Project *maple = &index.projects.first();
    EXPECT_EQ(Labels::roleOf(maple, job(), QStringLiteral("Ann Lee")), "tenant");
    EXPECT_EQ(Labels::roleOf(maple, job(QStringLiteral("maple"), QStringLiteral("p2")), QStringLiteral("Ann Lee")),
              "owner");
    // No relationship at the job's place: the first one.
    EXPECT_EQ(Labels::roleOf(maple, job(QStringLiteral("maple"), QStringLiteral("p9")), QStringLiteral("Ann Lee")),
              "owner");
    // A job without a place matches a relationship without one first.
    EXPECT_EQ(Labels::roleOf(maple, job(QStringLiteral("maple"), std::nullopt), QStringLiteral("Bo")), "vendor");
    EXPECT_EQ(Labels::roleOf(maple, job(), QStringLiteral("Cy")), std::nullopt);
    EXPECT_EQ(Labels::roleOf(maple, job(), QStringLiteral("ann lee")), std::nullopt) << "names match exactly";
    EXPECT_EQ(Labels::roleOf(nullptr, job(), QStringLiteral("Ann Lee")), std::nullopt);
}

TEST(JobLabels, ContextLine)
{
    const ProjectIndex index = world();
    const QTimeZone zone("America/Chicago");
    const QDateTime now(QDate(2026, 10, 29), QTime(14, 30), QTimeZone::utc());
    const auto line = [&](const Loop &loop) {
        const Project *project = Labels::project(index, loop);
        return Labels::contextLine(loop, project, Labels::place(project, loop), now, zone);
    };

    Loop tenant = job();
    tenant.line = QStringLiteral("Main line");
    EXPECT_EQ(line(tenant), "12 Oak St · Maple · Ann Lee, tenant · Main line · 30m");
    tenant.line.reset();
    EXPECT_EQ(line(tenant), "12 Oak St · Maple · Ann Lee, tenant · Quo · 30m");
    tenant.line = QString();
    EXPECT_EQ(line(tenant), "12 Oak St · Maple · Ann Lee, tenant · 30m") << "a set but empty line drops the part";

    // No project: no place, project name or role, even for a person known elsewhere.
    EXPECT_EQ(line(job(std::nullopt)), "Ann Lee · Quo · 30m");
    EXPECT_EQ(line(job(QStringLiteral("nope"))), "Ann Lee · Quo · 30m");
    // Places are looked up only inside the job's project.
    EXPECT_EQ(line(job(QStringLiteral("birch"), QStringLiteral("p1"))), "Birch · Ann Lee · Quo · 30m");

    // The owner's own task names neither a contact "You" nor a channel it never came in on.
    Loop task = job();
    task.origin = LoopOrigin::composer;
    task.contact = QStringLiteral("You");
    task.why = QStringLiteral("Your task");
    EXPECT_EQ(line(task), "12 Oak St · Maple · Your task · 30m");

    Loop meeting = job();
    meeting.source = Source::calendar;
    meeting.startsAt = QDateTime(QDate(2026, 10, 29), QTime(20, 0), QTimeZone::utc());
    EXPECT_EQ(line(meeting), "12 Oak St · Maple · Calendar · " + Corvick::TodayView::when(meeting, now, zone));
}

TEST(JobLabels, StandingSaysWhatTheOwnersLastMoveLeftTheJobAt)
{
    const QTimeZone zone("America/Chicago");
    // 9:30 AM in Chicago.
    const QDateTime now(QDate(2026, 10, 29), QTime(14, 30), QTimeZone::utc());
    const auto step = [&](const char *id, StepKind kind, const char *status, std::optional<qint64> decidedAgo) {
        Step result;
        result.id = QString::fromLatin1(id);
        result.loopID = QStringLiteral("J");
        result.kind = kind;
        result.status = QString::fromLatin1(status);
        if (decidedAgo)
            result.decidedAt = now.addSecs(-*decidedAgo);
        return result;
    };
    Loop open = job();
    Loop done = job();
    done.status = Loop::Status::done;
    Loop snoozed = job();
    snoozed.snoozedUntil = now.addSecs(3600);
    Loop tomorrow = job();
    tomorrow.snoozedUntil = now.addSecs(86400);
    Loop woke = job();
    woke.snoozedUntil = now;
    using Case = CorvickTest::JobCase<QString>;
    const Case cases[] = {
        {"an open job with nothing decided", open, {step("A", StepKind::draft, "pending", std::nullopt)}, ""},
        {"done", done, {}, "Done"},
        {"snoozed for an hour", snoozed, {}, "Snoozed until 10:30 AM"},
        {"snoozed to another day", tomorrow, {}, "Snoozed until Fri 9:30 AM"},
        {"a snooze ending now is over", woke, {}, ""},
        {"a rejected draft", open, {step("A", StepKind::draft, "rejected", 60)}, "Draft rejected · 9:29 AM"},
        {"a rejected question", open, {step("Q", StepKind::question, "rejected", 60)}, "Rejected · 9:29 AM"},
        {"a later decision is not a rejection",
         open,
         {step("A", StepKind::draft, "rejected", 600), step("B", StepKind::draft, "sent", 60)},
         ""},
        {"a draft that followed the rejected one can't go: the rejection stands",
         open,
         {step("A", StepKind::draft, "rejected", 60),
          [&] {
              Step next = step("B", StepKind::draft, "pending", std::nullopt);
              next.dependsOn = {QStringLiteral("A")};
              return next;
          }()},
         "Draft rejected · 9:29 AM"},
        {"a new draft waits since",
         open,
         {step("A", StepKind::draft, "rejected", 60), step("B", StepKind::draft, "pending", std::nullopt)},
         ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Labels::standing(c.loop, c.steps, now, zone), c.expected) << c.what;
}

} // namespace
} // namespace JobLabelsTestsFile

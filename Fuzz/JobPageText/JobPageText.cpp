// The job page's texts over outside words: a job, its project's person, place and playbook rule,
// a step and a wait on a party, each field one line of the input. Every label, the context line,
// the card's "Then:" line and the composer's status line must come back as well-formed UTF-16
// whatever bytes came in.
#include "Corvick/UI/Job/ConversationModel.hpp"
#include "Corvick/UI/Job/JobLabels.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <cstdint>
#include <cstdlib>

namespace {

using namespace Corvick;
namespace JobLabels = Corvick::Job::JobLabels;
namespace Conversation = Corvick::Job::Conversation;

QString field(const QStringList &fields, qsizetype i)
{
    return i < fields.size() ? fields.at(i) : QString();
}

void check(const QString &text)
{
    if (!QStringView(text).isValidUtf16())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList f =
        QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)).split(QLatin1Char('\n'));

    Person person;
    person.id = QStringLiteral("P");
    person.name = field(f, 0);
    person.endpoints = {Endpoint(QStringLiteral("E"), Endpoint::Kind::phone, field(f, 1))};
    Relationship relationship;
    relationship.role = roleFromWord(field(f, 2)).value_or(Relationship::Role::tenant);
    relationship.place = field(f, 3);
    person.relationships = {relationship};
    Place place;
    place.id = field(f, 3);
    place.address = field(f, 4);
    PlaybookRule rule;
    rule.id = QStringLiteral("R");
    rule.action = field(f, 5);
    if (f.size() > 6)
        rule.notes = field(f, 6);
    Project project;
    project.id = QStringLiteral("J");
    project.name = field(f, 7);
    project.people = {person};
    project.places = {place};
    project.playbook = {rule};
    ProjectIndex index;
    index.projects = {project};

    Loop loop;
    loop.id = QStringLiteral("L");
    loop.projectID = QStringLiteral("J");
    loop.placeID = field(f, 3);
    loop.contact = field(f, 8);
    loop.handle = field(f, 9);
    loop.why = field(f, 10);
    loop.source = sourceFromWord(field(f, 11)).value_or(Source::imessage);
    if (f.size() > 12)
        loop.line = field(f, 12);
    loop.lastInboundAt = QDateTime::fromSecsSinceEpoch(field(f, 13).toLongLong() % 4'000'000'000LL, Qt::UTC);

    Step step;
    step.id = QStringLiteral("S");
    step.kind = stepKindFromWord(field(f, 14)).value_or(StepKind::draft);
    step.status = field(f, 15);
    step.channel = channelFromWord(field(f, 16)).value_or(Channel::text);
    step.to = field(f, 17);
    step.subject = field(f, 18);
    step.body = field(f, 19);
    if (f.size() > 20)
        step.title = field(f, 20);

    const Project *found = JobLabels::project(index, loop);
    const Place *at = JobLabels::place(found, loop);
    if (const std::optional<Person> match = JobLabels::person(index, step.to))
        check(match->name);
    check(JobLabels::recipientName(index, loop, step));
    check(JobLabels::stepTitle(index, loop, step));
    if (const std::optional<JobLabels::RuleInfo> info = JobLabels::rule(loop, found)) {
        check(info->title);
        check(info->detail.value_or(QString()));
    }
    check(JobLabels::roleOf(found, loop, loop.contact).value_or(QString()));
    check(JobLabels::contextLine(loop, found, at, loop.lastInboundAt.addSecs(field(f, 21).toLongLong() % 1'000'000),
                                 QTimeZone::utc()));

    // The plan around the step: a current draft before it, and a wait on a named party that the
    // step depends on; the job's own words drive the composer's line.
    loop.state = loopStateFromWord(field(f, 22)).value_or(LoopState::needsYou);
    loop.action = field(f, 23);
    loop.lastMessage = field(f, 24);
    loop.title = field(f, 25);
    if (f.size() > 26)
        loop.agentState = field(f, 26);
    if (f.size() > 27)
        loop.agentRunner = field(f, 27);
    step.loopID = loop.id;
    Step current = step;
    current.id = QStringLiteral("C");
    Step wait;
    wait.id = QStringLiteral("W");
    wait.loopID = loop.id;
    wait.kind = StepKind::wait;
    StepLifecycle::plan(wait, StepStatus::watching);
    StepWait on;
    on.name = field(f, 28);
    wait.wait = on;
    if (field(f, 29) != u"0")
        step.dependsOn = {wait.id};
    const QList<Step> steps{current, step, wait};
    if (const std::optional<QString> then = Conversation::thenLine(steps, current.id, index, loop))
        check(*then);
    check(Conversation::nextText(loop, {wait}, steps));
    check(Conversation::nextText(loop, {}, steps));
    return 0;
}

// The labels the job page's columns share: who stands behind an address, how a step's recipient
// and a step are named, which hard floor or playbook rule decided the job, the role of a named
// person at the job's place and the one-line context under the title. Plain functions over the
// store's records; nothing is kept.
#pragma once

#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/MemoryScope.hpp"
#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Domain/Source.hpp"
#include "CorvickCore/Domain/Step.hpp"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace Corvick::Job::JobLabels {

// What decided the job: its one-line name and, for a playbook rule, where the rule lives.
struct RuleInfo
{
    QString title;
    std::optional<QString> detail;

    friend bool operator==(const RuleInfo &, const RuleInfo &) = default;
};

// The job's project: the first of the index whose id is the job's project id.
[[nodiscard]] const Project *project(const ProjectIndex &index, const Loop &loop);
// The job's place, looked up only inside its project.
[[nodiscard]] const Place *place(const Project *project, const Loop &loop);

// The first person, project by project, with an endpoint whose value equals the address ignoring
// letter case, or whose phone key equals the address's.
[[nodiscard]] std::optional<Person> person(const ProjectIndex &index, const QString &address);
// "Ann Lee (tenant)" for a known person with a relationship at the job's place, the name alone
// without one, else the job's contact when the address is the job's own handle, else the address.
[[nodiscard]] QString recipientName(const ProjectIndex &index, const Loop &loop, const Step &step);
// The step's own title; a wait's plan title; a put-off step's subject or body; else "Email " or
// "Text " and the recipient's name.
[[nodiscard]] QString stepTitle(const ProjectIndex &index, const Loop &loop, const Step &step);
// The hard floor ("Hard floor:") or playbook rule ("Playbook:") named by the job's reason.
[[nodiscard]] std::optional<RuleInfo> rule(const Loop &loop, const Project *project);

// The stored role word of the person called `name` in the job's project: the relationship at the
// job's place, else the person's first one.
[[nodiscard]] std::optional<QString> roleOf(const Project *project, const Loop &loop, const QString &name);

// A scope the owner may keep an answer or a rule in: "This place", "This project", "Everywhere".
[[nodiscard]] QString scopeLabel(const MemoryScope &scope);

// "Messages", "Quo", "Calendar", "Mail", "Slack", "Basecamp".
[[nodiscard]] QString sourceName(Source source);

// Place · project · contact, role · line or source · age; absent and empty parts dropped.
[[nodiscard]] QString contextLine(const Loop &loop, const Project *project, const Place *place, const QDateTime &now,
                                  const QTimeZone &zone);

// What the owner's last move left the job at, said on its page where the owner is looking:
// "Done", "Snoozed until 4:42 PM" ("Snoozed until Fri 9:00 AM" on another day), "Draft rejected ·
// 4:42 PM" while the owner's latest decision on its steps (`steps`: all of the job's, rejected ones
// too) is a rejection and nothing waits for approval since; "" otherwise.
[[nodiscard]] QString standing(const Loop &loop, const QList<Step> &steps, const QDateTime &now, const QTimeZone &zone);

// The conversation an attachment question asks about, in the owner's words: who wrote and what
// they said last ("Ann Lee's text: “The heater is out again.”"), and the job it already has, if
// one holds it ("It has its own job: Water heater out."). Several questions on one page share the
// same "Is this about …?"; this is what tells them apart. `messages`: the conversation's own.
[[nodiscard]] QString attachConversation(const QList<LedgerMessage> &messages, const QList<Loop> &loops,
                                         const QString &conversationID);

} // namespace Corvick::Job::JobLabels

// The job page's shared labels.
#include "Corvick/UI/Job/JobLabels.hpp"

#include "Corvick/UI/Kit/SourceLook.hpp"

#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Gateway/SendLaterPresets.hpp"
#include "CorvickCore/Ledger/Parties.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Ledger/StepTitle.hpp"
#include "CorvickCore/Presenters/Display.hpp"
#include "CorvickCore/Presenters/StepPresentation.hpp"
#include "CorvickCore/Presenters/TodayView.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QStringList>

namespace Corvick::Job::JobLabels {

namespace {

const Relationship *relationshipAt(const Person &person, const std::optional<QString> &placeID)
{
    for (const Relationship &relationship : person.relationships) {
        if (relationship.place == placeID)
            return &relationship;
    }
    return nullptr;
}

bool endpointMatches(const Endpoint &endpoint, const QString &address, const std::optional<QString> &addressKey)
{
    if (endpoint.value.compare(address, Qt::CaseInsensitive) == 0)
        return true;
    if (!addressKey)
        return false;
    const std::optional<QString> key = phoneKey(endpoint.value);
    return key && *key == *addressKey;
}

// The first user-perceived character upper-cased, the rest unchanged.
QString capitalisedFirst(const QString &text)
{
    const QString first = Text::graphemePrefix(text, 1);
    return first.toUpper() + text.mid(first.size());
}

} // namespace

const Project *project(const ProjectIndex &index, const Loop &loop)
{
    if (!loop.projectID)
        return nullptr;
    for (const Project &candidate : index.projects) {
        if (candidate.id == *loop.projectID)
            return &candidate;
    }
    return nullptr;
}

const Place *place(const Project *project, const Loop &loop)
{
    if (!project || !loop.placeID)
        return nullptr;
    for (const Place &candidate : project->places) {
        if (candidate.id == *loop.placeID)
            return &candidate;
    }
    return nullptr;
}

std::optional<Person> person(const ProjectIndex &index, const QString &address)
{
    const std::optional<QString> addressKey = phoneKey(address);
    for (const Project &project : index.projects) {
        for (const Person &candidate : project.people) {
            for (const Endpoint &endpoint : candidate.endpoints) {
                if (endpointMatches(endpoint, address, addressKey))
                    return candidate;
            }
        }
    }
    return std::nullopt;
}

QString recipientName(const ProjectIndex &index, const Loop &loop, const Step &step)
{
    const QString &to = step.to;
    if (const std::optional<Person> found = person(index, to)) {
        if (const Relationship *relationship = relationshipAt(*found, loop.placeID))
            return found->name + QStringLiteral(" (") + toWord(relationship->role) + QLatin1Char(')');
        return found->name;
    }
    const std::optional<QString> toKey = phoneKey(to);
    const bool ownContact = toKey ? phoneKey(loop.handle) == toKey : to == loop.handle;
    return Display::recipient(to, ownContact ? std::optional<QString>(loop.contact) : std::nullopt);
}

QString stepTitle(const ProjectIndex &index, const Loop &loop, const Step &step)
{
    if (step.title)
        return *step.title;
    if (step.kind == StepKind::wait)
        return StepPresentation::title(step);
    if (StepLifecycle::status(step) == StepStatus::later)
        return step.subject.isEmpty() ? step.body : step.subject;
    // Only a draft goes to someone; a question or a result is named for what it is.
    if (step.kind != StepKind::draft)
        return StepPresentation::title(step);
    const QString word = QString::fromUtf16(traits(namedAs(step.channel)).draftWord);
    const QString name = Text::isBlank(step.to) ? QString() : recipientName(index, loop, step);
    return Text::isBlank(name) ? word + QStringLiteral(" draft") : word + u' ' + name;
}

std::optional<RuleInfo> rule(const Loop &loop, const Project *project)
{
    static const QString hardFloor = QStringLiteral("Hard floor:");
    static const QString playbook = QStringLiteral("Playbook:");
    if (loop.why.startsWith(hardFloor))
        return RuleInfo{loop.why, QStringLiteral("Can't be automated. Always waits for you.")};
    if (!loop.why.startsWith(playbook))
        return std::nullopt;
    const QString phrase = Text::trimSpacesAndTabs(loop.why.mid(playbook.size()));
    const QString key = Text::graphemePrefix(phrase, 22);
    if (project) {
        for (const PlaybookRule &candidate : project->playbook) {
            if (!Text::containsFolded(candidate.action, key))
                continue;
            QString detail = project->name + QStringLiteral(" playbook");
            if (candidate.notes)
                detail += QStringLiteral(" · ") + *candidate.notes;
            return RuleInfo{candidate.action, detail};
        }
    }
    return RuleInfo{capitalisedFirst(phrase), std::nullopt};
}

std::optional<QString> roleOf(const Project *project, const Loop &loop, const QString &name)
{
    if (!project)
        return std::nullopt;
    for (const Person &candidate : project->people) {
        if (candidate.name != name)
            continue;
        if (candidate.relationships.isEmpty())
            return std::nullopt;
        const Relationship *relationship = relationshipAt(candidate, loop.placeID);
        return toWord(relationship ? relationship->role : candidate.relationships.first().role);
    }
    return std::nullopt;
}

QString scopeLabel(const MemoryScope &scope)
{
    switch (scope.scopeCase) {
    case MemoryScope::Case::place:
        return QStringLiteral("This place");
    case MemoryScope::Case::project:
        return QStringLiteral("This project");
    case MemoryScope::Case::everywhere:
        return QStringLiteral("Everywhere");
    }
    return {};
}

QString sourceName(Source source)
{
    return Kit::sourceName(source);
}

QString contextLine(const Loop &loop, const Project *project, const Place *place, const QDateTime &now,
                    const QTimeZone &zone)
{
    QStringList parts;
    const auto add = [&parts](const QString &part) {
        if (!part.isEmpty())
            parts.append(part);
    };
    if (place)
        add(place->address);
    if (project)
        add(project->name);
    if (loop.origin == LoopOrigin::composer) {
        // The owner's own task: no contact wrote it and it came in on no channel ("You · Messages").
        add(loop.why);
        add(TodayView::when(loop, now, zone));
        return parts.join(QStringLiteral(" · "));
    }
    if (loop.source != Source::calendar && !loop.contact.isEmpty()) {
        QString who = loop.contact;
        if (const std::optional<QString> role = roleOf(project, loop, loop.contact); role && !role->isEmpty())
            who += QStringLiteral(", ") + *role;
        add(who);
    }
    // A line that is set but empty drops the part; the source name does not stand in for it.
    add(loop.line ? *loop.line : sourceName(loop.source));
    add(TodayView::when(loop, now, zone));
    return parts.join(QStringLiteral(" · "));
}

QString standing(const Loop &loop, const QList<Step> &steps, const QDateTime &now, const QTimeZone &zone)
{
    if (loop.status == Loop::Status::done)
        return QStringLiteral("Done");
    if (loop.snoozedUntil && *loop.snoozedUntil > now) {
        const bool today = loop.snoozedUntil->toTimeZone(zone).date() == now.toTimeZone(zone).date();
        return QStringLiteral("Snoozed until ") +
               (today ? Fmt::time(*loop.snoozedUntil, zone) : SendLaterPresets::label(*loop.snoozedUntil, zone));
    }
    const Step *latest = nullptr;
    for (const Step &step : steps) {
        // A draft that followed the rejected one can't go for approval: the rejection stands.
        if (step.awaitsApproval() && (step.kind != StepKind::draft || StepPresentation::approvable(step, steps)))
            return QString();
        if (step.decidedAt && (!latest || *step.decidedAt >= *latest->decidedAt))
            latest = &step;
    }
    if (!latest || StepLifecycle::status(*latest) != StepStatus::rejected)
        return QString();
    return (latest->kind == StepKind::draft ? QStringLiteral("Draft rejected · ") : QStringLiteral("Rejected · ")) +
           Fmt::time(*latest->decidedAt, zone);
}

QString attachConversation(const QList<LedgerMessage> &messages, const QList<Loop> &loops,
                           const QString &conversationID)
{
    const LedgerMessage *latest = nullptr;
    for (const LedgerMessage &message : messages) {
        if (message.conversationID != conversationID)
            continue;
        // Their words say what the conversation is about; the owner's own only when nothing else.
        const bool theirs = message.direction != LedgerMessage::Direction::outbound;
        const bool latestTheirs = latest && latest->direction != LedgerMessage::Direction::outbound;
        if (!latest || (theirs && !latestTheirs) || (theirs == latestTheirs && message.at >= latest->at))
            latest = &message;
    }
    const Loop *own = nullptr;
    for (const Loop &loop : loops)
        if (loop.status == Loop::Status::open && loop.conversationIDs.contains(conversationID)) {
            own = &loop;
            break;
        }

    // Who wrote it, as the message says: the job holding the conversation may be someone
    // else's (a tenant's thread attached to another tenant's job).
    QString who;
    if (latest && own)
        who = Parties::senderName(*own, *latest).value_or(QString());
    if (latest && who.isEmpty())
        who = Display::recipient(latest->handle,
                                 latest->name.isEmpty() ? std::nullopt : std::optional<QString>(latest->name));
    else if (own)
        who = own->contact;
    if (Text::isBlank(who))
        who = QStringLiteral("Someone");
    const Source source = latest ? latest->source : own ? own->source : Source::imessage;
    QString line = who + QStringLiteral("\u2019s ") + writtenNoun(traits(source).channel);
    if (latest) {
        QString said = Text::trimWhiteSpace(QString(latest->text).replace(u'\n', u' '));
        constexpr int kShown = 90;
        if (Text::graphemeCount(said) > kShown)
            said = Text::trimWhiteSpace(Text::graphemePrefix(said, kShown - 1)) + QStringLiteral("\u2026");
        if (!said.isEmpty())
            line += QStringLiteral(": \u201C") + said + QStringLiteral("\u201D");
    }
    if (own)
        line += QStringLiteral("\nIt has its own job: ") + own->title + QLatin1Char('.');
    return line;
}

} // namespace Corvick::Job::JobLabels

// The pane's shared lookups.
#include "Corvick/UI/JobB/JobFacts.hpp"

#include "CorvickCore/Context/ContextProvider.hpp"
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Ledger/StepTitle.hpp"
#include "CorvickCore/Presenters/Display.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick::Job {

JobFacts::JobFacts(const Store &store, const Loop &loop)
    : m_store(store)
    , m_loop(loop)
    , m_project(findProject(store.projects(), loop.projectID))
{
    if (m_project && loop.placeID) {
        for (const Place &place : m_project->places) {
            if (place.id == *loop.placeID) {
                m_place = &place;
                break;
            }
        }
    }
}

std::optional<QString> JobFacts::roleOf(const QString &name) const
{
    if (!m_project)
        return std::nullopt;
    for (const Person &person : m_project->people) {
        if (person.name != name)
            continue;
        if (person.relationships.isEmpty())
            return std::nullopt;
        for (const Relationship &relationship : person.relationships) {
            if (relationship.place == m_loop.placeID)
                return toWord(relationship.role);
        }
        return toWord(person.relationships.first().role);
    }
    return std::nullopt;
}

const Person *JobFacts::personFor(const QString &address) const
{
    const std::optional<QString> key = phoneKey(address);
    for (const Project &project : m_store.projects().projects) {
        for (const Person &person : project.people) {
            for (const Endpoint &endpoint : person.endpoints) {
                if (endpoint.value.compare(address, Qt::CaseInsensitive) == 0)
                    return &person;
                if (key && phoneKey(endpoint.value) == key)
                    return &person;
            }
        }
    }
    return nullptr;
}

QString JobFacts::recipientName(const Step &step) const
{
    if (const Person *person = personFor(step.to)) {
        for (const Relationship &relationship : person->relationships) {
            if (relationship.place == m_loop.placeID)
                return person->name + QStringLiteral(" (") + toWord(relationship.role) + QLatin1Char(')');
        }
        return person->name;
    }
    const std::optional<QString> key = phoneKey(step.to);
    const bool contact = key ? phoneKey(m_loop.handle) == key : step.to == m_loop.handle;
    return Display::recipient(step.to, contact ? std::optional<QString>(m_loop.contact) : std::nullopt);
}

QString JobFacts::stepTitle(const Step &step) const
{
    if (step.title)
        return *step.title;
    if (step.kind == StepKind::wait)
        return StepPresentation::title(step);
    if (step.status == QLatin1String("later"))
        return step.subject.isEmpty() ? step.body : step.subject;
    return (step.channel == QLatin1String("email") ? QStringLiteral("Email ") : QStringLiteral("Text ")) +
           recipientName(step);
}

std::optional<RuleInfo> JobFacts::rule() const
{
    const QString &why = m_loop.why;
    if (why.startsWith(QLatin1String("Hard floor:")))
        return RuleInfo{why, QStringLiteral("Can't be automated. Always waits for you.")};
    if (!why.startsWith(QLatin1String("Playbook:")))
        return std::nullopt;
    const QString phrase = Text::trimSpacesAndTabs(why.mid(9));
    const QString key = Text::graphemePrefix(phrase, 22);
    if (m_project) {
        for (const PlaybookRule &rule : m_project->playbook) {
            if (!Text::containsFolded(rule.action, key))
                continue;
            QString detail = m_project->name + QStringLiteral(" playbook");
            if (rule.notes)
                detail += QStringLiteral(" \u00B7 ") + *rule.notes;
            return RuleInfo{rule.action, detail};
        }
    }
    const QString first = Text::graphemePrefix(phrase, 1);
    return RuleInfo{first.toUpper() + phrase.mid(first.size()), std::nullopt};
}

} // namespace Corvick::Job

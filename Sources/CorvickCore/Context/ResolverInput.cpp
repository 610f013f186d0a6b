// The resolver's input: made from a collected conversation or from a job, and its subject.
#include "CorvickCore/Context/ContextProvider.hpp"

#include "CorvickCore/Domain/Endpoint.hpp"

#include <QSet>

namespace Corvick {

const Project *findProject(const ProjectIndex &projects, const std::optional<QString> &projectID)
{
    if (!projectID)
        return nullptr;
    for (const Project &project : projects.projects)
        if (project.id == *projectID)
            return &project;
    return nullptr;
}

ResolverInput ResolverInput::make(ThreadCtx thread, ProjectIndex projects, QList<MemoryFact> memory,
                                  QList<Loop> priorLoops)
{
    ResolverInput input;
    input.thread = std::move(thread);
    input.projects = std::move(projects);
    input.memory = std::move(memory);
    input.priorLoops = std::move(priorLoops);
    return input;
}

ResolverInput ResolverInput::fromLoop(const Loop &loop, ProjectIndex projects, QList<MemoryFact> memory,
                                      QList<Loop> priorLoops)
{
    const Person *person = nullptr;
    if (loop.personID) {
        for (const Project &project : projects.projects) {
            if (loop.projectID && project.id != *loop.projectID)
                continue;
            for (const Person &candidate : project.people)
                if (candidate.id == *loop.personID) {
                    person = &candidate;
                    break;
                }
            if (person)
                break;
        }
    }

    QString text;
    if (loop.origin == LoopOrigin::composer)
        text = loop.agentTask.value_or(loop.title);
    else
        text = loop.transcript.value_or(loop.lastMessage);

    ThreadCtx thread;
    thread.id = loop.conversationIDs.isEmpty() ? loop.id : loop.conversationIDs.first();
    thread.source = loop.source;
    thread.contact = person ? person->name : loop.contact;
    thread.handle = person && !person->endpoints.isEmpty() ? person->endpoints.first().value : loop.handle;
    thread.isGroup = loop.isGroup;
    thread.openURL = loop.openURL;
    thread.entries = {Entry{loop.lastInboundAt, Entry::Who::them, std::nullopt, text, false}};

    std::optional<Subject> explicitSubject;
    if (loop.projectID || loop.placeID) {
        Subject subject{loop.projectID, loop.placeID, loop.contact};
        for (const Project &project : projects.projects) {
            if (!loop.projectID || project.id != *loop.projectID)
                continue;
            subject.label = project.name;
            for (const Place &place : project.places)
                if (loop.placeID && place.id == *loop.placeID) {
                    subject.label = place.address;
                    break;
                }
            break;
        }
        explicitSubject = subject;
    }

    ResolverInput input = make(std::move(thread), std::move(projects), std::move(memory), std::move(priorLoops));
    input.explicitSubject = std::move(explicitSubject);
    input.isComposer = loop.origin == LoopOrigin::composer;
    return input;
}

ResolverInput ResolverInput::fromLoop(const Loop &loop, const ThreadCtx &latest, ProjectIndex projects,
                                      QList<MemoryFact> memory, QList<Loop> priorLoops)
{
    ResolverInput input = fromLoop(loop, std::move(projects), std::move(memory), std::move(priorLoops));
    if (!latest.isGroup || latest.id != input.thread.id)
        return input;
    input.thread.handle = latest.handle;
    input.thread.contact = latest.contact;
    input.thread.participants = latest.participants;
    input.thread.entries += latest.entries;
    return input;
}

QString ResolverInput::normalizedAddress(const QString &address)
{
    return Endpoint(QString(), Endpoint::kindFor(address), address).normalizedValue();
}

Subject ResolverInput::subject() const
{
    if (explicitSubject)
        return *explicitSubject;
    if (const auto found = projects.place(thread.transcript()))
        return {found->first.id, found->second.id, found->second.address};

    // An address that normalises to nothing is nobody's, so it ties the thread to no project.
    const QString handle = normalizedAddress(thread.handle);
    if (!handle.isEmpty()) {
        const Project *only = nullptr;
        int matches = 0;
        for (const Project &project : projects.projects) {
            const bool holds = std::any_of(project.people.cbegin(), project.people.cend(), [&](const Person &person) {
                return std::any_of(person.endpoints.cbegin(), person.endpoints.cend(),
                                   [&](const Endpoint &endpoint) { return endpoint.normalizedValue() == handle; });
            });
            if (holds) {
                only = &project;
                ++matches;
            }
        }
        if (matches == 1)
            return {only->id, std::nullopt, only->name};
    }
    return {std::nullopt, std::nullopt, thread.contact};
}

} // namespace Corvick

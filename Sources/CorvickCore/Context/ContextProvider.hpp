// The contract of a source of context for the resolver, and of a system of record that can also
// answer direct questions about a place or a vendor.
#pragma once

#include "CorvickCore/Domain/Context.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Domain/ThreadCtx.hpp"

#include <QList>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace Corvick {

// What the resolver works on: the conversation, the owner's projects, approved memory and the
// earlier jobs, and optionally a subject the caller fixed.
struct ResolverInput
{
    ThreadCtx thread;
    ProjectIndex projects;
    QList<MemoryFact> memory;
    QList<Loop> priorLoops;
    std::optional<Subject> explicitSubject;
    bool isComposer = false;

    // An input over a collected conversation: no fixed subject, not a composed job.
    [[nodiscard]] static ResolverInput make(ThreadCtx thread, ProjectIndex projects, QList<MemoryFact> memory,
                                            QList<Loop> priorLoops);
    // An input standing for a job: a one-entry thread made from the job, its person's name and
    // first address where the index knows the person, and the job's own project and place as
    // the fixed subject.
    [[nodiscard]] static ResolverInput fromLoop(const Loop &loop, ProjectIndex projects, QList<MemoryFact> memory,
                                                QList<Loop> priorLoops);
    // An input standing for a job that a newly collected conversation `latest` belongs to. In a
    // group the people are the latest conversation's, who wrote what it is for, not whoever the job
    // was first made for; the job keeps its subject.
    [[nodiscard]] static ResolverInput fromLoop(const Loop &loop, const ThreadCtx &latest, ProjectIndex projects,
                                                QList<MemoryFact> memory, QList<Loop> priorLoops);

    // What the job is about, worked out afresh on every call: the fixed subject; else the project
    // and place named in the transcript; else the one project whose people hold the thread's
    // address; else the contact alone.
    [[nodiscard]] Subject subject() const;

    // An address's normalised value, its kind read from its text: a handle for "slack:" and
    // "basecamp:", an e-mail address with an "@", a phone number otherwise.
    [[nodiscard]] static QString normalizedAddress(const QString &address);
};

// The first project with this identifier; none without an identifier.
[[nodiscard]] const Project *findProject(const ProjectIndex &projects, const std::optional<QString> &projectID);

class ContextProvider
{
public:
    virtual ~ContextProvider() = default;
    // Where this provider's values come from; it orders the providers and names its failures.
    [[nodiscard]] virtual SlotSource source() const = 0;
    // The slots this provider can fill, given the frame built so far.
    virtual QCoro::Task<ContextFrame> lookup(ResolverInput input, ContextFrame partial) = 0;
};

class SystemOfRecordProvider : public ContextProvider
{
public:
    virtual QCoro::Task<QList<DecisionOwner>> owners(QString placeID) = 0;
    virtual QCoro::Task<QList<Participant>> tenants(QString placeID) = 0;
    virtual QCoro::Task<QStringList> openWorkOrders(QString placeID) = 0;
    virtual QCoro::Task<QList<Participant>> vendor(QString name) = 0;
};

} // namespace Corvick

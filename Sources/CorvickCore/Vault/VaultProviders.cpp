// Note passages and note mappings as context slots.
#include "CorvickCore/Vault/VaultProviders.hpp"

#include "CorvickCore/Context/BuiltInProviders.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Support/OffMain.hpp"

namespace Corvick {

namespace {

QString ownerAction(RequestType type)
{
    // Only a vendor estimate has its own wording; other types put their display name between "Send
    // " and " to owner".
    if (type == RequestType::vendorEstimate)
        return QStringLiteral("Send estimate to owner");
    return QStringLiteral("Send ") + RequestTypes::displayName(type) + QStringLiteral(" to owner");
}

} // namespace

QJsonObject VaultMappingObservation::toJson() const
{
    return {{QStringLiteral("note"), note},
            {QStringLiteral("projectID"), projectID},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("entityID"), entityID},
            {QStringLiteral("label"), label}};
}

VaultMappingObservation VaultMappingObservation::fromJson(const QJsonObject &object)
{
    // The values are matched to members by position. All five are strings, so reordering the
    // struct's members without changing this list would still compile but swap their contents.
    return {Json::requireString(object, u"note"), Json::requireString(object, u"projectID"),
            Json::requireString(object, u"kind"), Json::requireString(object, u"entityID"),
            Json::requireString(object, u"label")};
}

QList<VaultMappingObservation> suggestMappings(const VaultConnector &connector, const ProjectIndex &projects)
{
    QList<VaultMappingObservation> found;
    VaultKit::VaultIndex &index = connector.index();
    for (const Project &project : projects.projects) {
        // Kind and id travel with each label, so one loop can query them all while keeping the
        // order project, people, places. A project with three people and two places makes six
        // index queries.
        QList<std::pair<QString, std::pair<QString, QString>>> candidates; // label, (kind, id)
        candidates.append({project.name, {QStringLiteral("project"), project.id}});
        for (const Person &person : project.people)
            candidates.append({person.name, {QStringLiteral("person"), person.id}});
        for (const Place &place : project.places)
            candidates.append({place.address, {QStringLiteral("place"), place.id}});
        // A label without a note is skipped. Nothing is merged: a note that matches both a person
        // and a place is reported twice, once for each entity.
        for (const auto &[label, entity] : candidates)
            if (const auto note = index.note(label))
                found.append({note->path, project.id, entity.first, entity.second, label});
    }
    return found;
}

QCoro::Task<ContextFrame> VaultProvider::lookup(ResolverInput input, ContextFrame)
{
    // The lambdas below capture this copy, so the connector stays alive while a query runs on
    // another thread. The provider itself must also outlive the lookup, because source() is called
    // on it after the awaits.
    const std::shared_ptr<VaultConnector> connector = m_connector;
    // Each early return below hands back this frame still empty, which means the vault has nothing
    // to add.
    ContextFrame frame;
    const Subject subject = input.subject();
    const Project *project = findProject(input.projects, subject.projectID);
    if (!project)
        co_return frame;
    // A mapping wins over the name: with mappings {"p1": "Harbour job"}, project p1 looks for
    // "Harbour job", while an unmapped project looks for its own name.
    const QString topic = connector->settings().mappings.value(project->id, project->name);

    // Each query's task is made in its own statement: GCC 12 mishandles a capturing lambda
    // temporary that lives across a co_await in the same full expression.
    auto noteQuery = offMain([connector, topic] { return connector->index().note(topic); });
    const auto note = co_await std::move(noteQuery);
    // Without a topic note no passage could pass the path test below, so the second query is not
    // made.
    if (!note)
        co_return frame;
    auto passageQuery = offMain([connector, topic] { return connector->index().passages(topic, 20); });
    const auto passages = co_await std::move(passageQuery);

    const RequestType type = RequestTypes::classify(input.thread.lastInboundText());
    const double confidence = note->isRules ? 0.8 : 0.4;
    for (const VaultKit::Passage &passage : passages) {
        // The passage search goes by topic and is not tied to the note found above, hence the path
        // test. "owner" is matched as a substring in any case, so "Homeowner" counts too.
        // Classification comes last and runs only on passages that pass both earlier tests.
        if (passage.path != note->path || !passage.text.toLower().contains(QLatin1String("owner")) ||
            RequestTypes::classify(passage.text) != type)
            continue;
        const PlaybookRule rule{std::nullopt,      QStringLiteral("vault:") + passage.path,
                                toWord(type),      std::nullopt,
                                ownerAction(type), Relationship::Role::owner,
                                passage.text};
        // There is no break, so a later match overwrites an earlier one: if passages 1 and 3 of
        // three match, passage 3 supplies the result. Both slots are set together and so cite the
        // same passage.
        frame.decisionOwner =
            Slot<DecisionOwner>{DecisionOwner{DecisionOwner::Kind::owner, std::nullopt, std::nullopt, {}}, source(),
                                confidence, passage.path};
        frame.playbook = Slot<QList<PlaybookRule>>{{rule}, source(), confidence, passage.path};
    }
    co_return frame;
}

QCoro::Task<ContextFrame> VaultMappingProvider::lookup(ResolverInput input, ContextFrame)
{
    const std::shared_ptr<VaultConnector> connector = m_connector;
    // The worker gets its own copy of the projects and holds no reference into the coroutine's
    // input.
    const ProjectIndex projects = input.projects;
    auto query = offMain([connector, projects] { return suggestMappings(*connector, projects); });
    const auto mappings = co_await std::move(query);

    const Subject subject = input.subject();
    QStringList entries;
    // The query covers all projects, and this keeps the links of the subject's own. A subject
    // without a project keeps none. An entry reads like "People/Lee.md → person: Lee".
    for (const VaultMappingObservation &mapping : mappings)
        if (subject.projectID && mapping.projectID == *subject.projectID)
            entries.append(mapping.note + QStringLiteral(" \u2192 ") + mapping.kind + QStringLiteral(": ") +
                           mapping.label);
    ContextFrame frame;
    // With no entries the slot stays unset, so a subject is not put forward without a note behind
    // it.
    if (!entries.isEmpty())
        frame.about = Slot<Subject>{subject, SlotSource::provisional, 0.4,
                                    QStringLiteral("Unverified note mappings: ") + entries.join(QStringLiteral("; "))};
    co_return ProvisionalProvider(frame).frameFor(input);
}

} // namespace Corvick

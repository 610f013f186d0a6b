// The project index loaded from projects.json, and the health record of each source.
#include "CorvickCore/Persistence/AtomicFile.hpp"
#include "CorvickCore/Persistence/ProjectsFile.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <algorithm>

namespace Corvick {

namespace {

// The endpoint of `endpoints` that an index endpoint belongs to: the first of the same kind and
// normalised address; failing that, the first with the same identifier, so that no second
// endpoint with a taken identifier is ever appended (one of the two would be lost on save).
Endpoint *matchingEndpoint(QList<Endpoint> &endpoints, const Endpoint &incoming)
{
    const QString normalized = incoming.normalizedValue();
    for (Endpoint &endpoint : endpoints) {
        if (endpoint.kind == incoming.kind && endpoint.normalizedValue() == normalized)
            return &endpoint;
    }
    for (Endpoint &endpoint : endpoints) {
        if (endpoint.id == incoming.id)
            return &endpoint;
    }
    return nullptr;
}

void mergeIndexEndpoints(QList<Endpoint> &endpoints, const ProjectIndex &index)
{
    for (const Project &project : index.projects) {
        for (const Person &person : project.people) {
            for (const Endpoint &incoming : person.endpoints) {
                Endpoint *existing = matchingEndpoint(endpoints, incoming);
                if (!existing) {
                    endpoints.append(incoming);
                    continue;
                }
                QStringList ids = existing->personIDs + incoming.personIDs;
                std::sort(ids.begin(), ids.end(), Text::lessUtf8);
                ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
                existing->personIDs = ids;
                existing->resolution = ids.size() >= 2 ? Endpoint::Resolution::shared : Endpoint::Resolution::resolved;
            }
        }
    }
}

} // namespace

void Store::recordFreshness(const QString &sourceID, const std::optional<QString> &error)
{
    const QDateTime now = m_clock.now();
    editFreshness([&](QList<SourceFreshness> &freshness) {
        // One record per source: an id written another way ("Messages" for "imessage", "Slack" for
        // "slack") is the same source, and a second record would say it is read and unreadable at
        // once. The first takes the outcome and this id; later ones of the same source go.
        const auto sameSource = [&sourceID](const SourceFreshness &entry) {
            return SourceFreshness::sameSource(entry.id, sourceID);
        };
        auto it = std::find_if(freshness.begin(), freshness.end(), sameSource);
        if (it == freshness.end()) {
            SourceFreshness entry;
            entry.id = sourceID;
            freshness.append(entry);
            it = freshness.end() - 1;
        } else {
            it->id = sourceID;
            const qsizetype kept = it - freshness.begin();
            for (qsizetype i = freshness.size() - 1; i > kept; --i)
                if (sameSource(freshness.at(i)))
                    freshness.removeAt(i);
            it = freshness.begin() + kept;
        }
        if (error) {
            it->lastError = *error;
            it->lastErrorAt = now;
        } else {
            it->lastSuccessAt = now;
            it->lastError.reset();
        }
    });
}

QList<SourceFreshness> Store::freshnessInUse()
{
    QList<SourceFreshness> records = freshness();
    if (isDemoData())
        return records;
    const Config switches = config();
    records.removeIf([&switches](const SourceFreshness &record) { return !switches.reads(record.id); });
    return records;
}

void Store::loadProjects()
{
    static const QString source = QStringLiteral("projects");
    const QString path = filePath(ProjectsFile::name);
    QByteArray text;
    std::optional<ProjectIndex> index;
    try {
        text = AtomicFile::read(path);
        // The text the index was last loaded from, while nothing set it otherwise, is that index:
        // it stays, and so does what was made from it (the people index).
        if (m_projectsFile.isEmpty() || text != m_projectsFile)
            index = ProjectIndex::fromJson(Json::parseObject(text));
    } catch (const Json::JsonError &error) {
        // A reading error alone ("illegal value") would not say which file to mend.
        recordFreshness(source, QStringLiteral("Couldn't read %1: %2").arg(path, error.message()));
        return;
    } catch (const Error &error) {
        recordFreshness(source, error.message());
        return;
    } catch (const std::exception &error) {
        recordFreshness(source, QString::fromUtf8(error.what()));
        return;
    }
    if (index) {
        setProjects(std::move(*index));
        m_projectsFile = text;
    }
    // Reloaded before every check: an index that brings nothing new leaves the endpoints untouched,
    // so the next save need not rewrite them and nobody watching them refreshes for nothing.
    QList<Endpoint> merged = m_endpoints;
    mergeIndexEndpoints(merged, projects());
    if (merged != m_endpoints)
        setEndpoints(std::move(merged));
    recordFreshness(source, std::nullopt);
}

} // namespace Corvick

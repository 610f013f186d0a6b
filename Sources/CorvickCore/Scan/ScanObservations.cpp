// Observations as the scan makes them and hands them to the store.
#include "CorvickCore/Scan/Scan.hpp"

#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <algorithm>

namespace Corvick {

// Builds observations under an identifier computed from their content, merges them into the
// store's list and counts the ones still awaiting review. makeObservation hashes the identifying
// fields into the id; propose looks that id up to decide between appending, widening evidence and
// doing nothing. Text, evidence, confidence and source stay out of the hash, so the scan can trim
// or replace them afterwards without the id going stale. The store's observation list is the only
// state shared here, and scanSummary reads it back.
Observation makeObservation(Observation::Kind kind, const QString &name, const QStringList &endpoints,
                            const std::optional<QString> &projectID, const std::optional<QString> &placeAddress,
                            const std::optional<Relationship::Role> &role,
                            const std::optional<RequestType> &requestType, const QString &text,
                            const QList<EvidenceRef> &evidence, double confidence, const QString &source)
{
    Observation observation;
    observation.kind = kind;
    observation.name = name;
    observation.endpoints = endpoints;
    observation.projectID = projectID;
    observation.placeAddress = placeAddress;
    observation.role = role;
    observation.requestType = requestType;
    observation.text = text;
    observation.evidence = evidence;
    observation.confidence = std::clamp(confidence, 0.0, 1.0);
    observation.source = source;
    observation.status = Observation::Status::provisional;

    // Normalised and sorted, so neither the spelling differences that normalising removes nor the
    // order of the endpoints changes the identifier.
    QStringList normalized;
    normalized.reserve(endpoints.size());
    for (const QString &endpoint : endpoints)
        normalized.append(Endpoint(std::nullopt, Endpoint::kindFor(endpoint), endpoint).normalizedValue());
    std::sort(normalized.begin(), normalized.end());
    // An absent value still fills its slot with an empty string, so a project can't be taken for a
    // place. The name " Ann " with nothing else set gives the kind's word followed by "|ann|||||".
    const QStringList parts = {toWord(kind),
                               name.toLower().trimmed(),
                               projectID.value_or(QString()),
                               placeAddress ? placeAddress->toLower() : QString(),
                               role ? toWord(*role) : QString(),
                               requestType ? toWord(*requestType) : QString(),
                               normalized.join(QLatin1Char(','))};
    // Changing a part, its order or the separator changes the identifiers, and new findings would
    // then no longer match observations already stored.
    observation.id = Text::sha256Hex(parts.join(QLatin1Char('|')).toUtf8());
    return observation;
}

namespace {

// Compares every field it can tell apart, time first, so merged evidence ends in the same order
// whichever batch came first.
bool evidenceBefore(const EvidenceRef &a, const EvidenceRef &b)
{
    if (a.at != b.at)
        return a.at < b.at;
    if (a.messageID != b.messageID)
        return a.messageID < b.messageID;
    return a.conversationID < b.conversationID;
}

} // namespace

void propose(Store &store, const Observation &observation)
{
    if (store.readOnly())
        return;
    QList<Observation> observations = store.observations();
    const auto found = std::find_if(observations.begin(), observations.end(),
                                    [&](const Observation &held) { return held.id == observation.id; });
    if (found == observations.end()) {
        // A new observation keeps its evidence in the order given; sorting starts with the first
        // repeat.
        observations.append(observation);
    } else if (found->status == Observation::Status::provisional) {
        QList<EvidenceRef> evidence = found->evidence;
        for (const EvidenceRef &reference : observation.evidence) {
            if (!evidence.contains(reference))
                evidence.append(reference);
        }
        std::sort(evidence.begin(), evidence.end(), evidenceBefore);
        // A repeat that adds nothing and leaves the order as it was ends here, without setting the
        // list again.
        if (evidence == found->evidence)
            return;
        // Only the evidence changes: text, confidence and source stay those of the first proposal.
        found->evidence = evidence;
    } else {
        return;
    }
    store.setObservations(std::move(observations));
}

// Counts over the whole store, so provisional findings from earlier scans are included and other
// kinds, such as personMerge, are not. One person and no projects reads "Found 1 person and 0
// projects. Review."
QString scanSummary(const Store &store)
{
    qsizetype people = 0;
    qsizetype projects = 0;
    for (const Observation &observation : store.observations()) {
        if (observation.status != Observation::Status::provisional)
            continue;
        if (observation.kind == Observation::Kind::person)
            ++people;
        else if (observation.kind == Observation::Kind::project)
            ++projects;
    }
    return QStringLiteral("Found %1 %2 and %3 %4. Review.")
        .arg(people)
        .arg(people == 1 ? QStringLiteral("person") : QStringLiteral("people"))
        .arg(projects)
        .arg(projects == 1 ? QStringLiteral("project") : QStringLiteral("projects"));
}

} // namespace Corvick

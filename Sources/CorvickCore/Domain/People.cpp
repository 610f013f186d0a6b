// JSON forms of the project index and its look-ups.
#include "CorvickCore/Domain/People.hpp"

#include "CorvickCore/Support/Coding.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QSet>

namespace Corvick {

using namespace Json;

namespace {
// Converts the project index to and from JSON and answers look-ups over it. Reading goes from the
// index down through each project to its rules, places and people. Once the parts are read,
// Person::fromJson ties endpoints to their person and Project::fromJson stamps ids on places and
// relationships, so those ids follow from the nesting and not from what the file says. The
// look-ups walk the lists in order and keep no index of their own, so they see a change to the
// projects at once. Role words are tied to enumerators by position.
constexpr std::array<const char16_t *, 7> roleWords{u"owner",    u"tenant", u"vendor", u"lead",
                                                    u"customer", u"family", u"partner"};

// The form two spellings of one address share; empty when the text has no digits and no "@".
QString comparisonForm(const QString &text)
{
    // An "@" settles the form before any digits are looked at, so an e-mail address containing
    // numbers is never reduced to them. Letter case is the only difference removed here; a stray
    // space still keeps two forms apart.
    if (text.contains(QLatin1Char('@')))
        return text.toLower();
    // The numeric characters serve only when phoneKey gives no key: in that case "12-34" compares
    // as "1234".
    return phoneKey(text).value_or(Text::numericCharacters(text).join(QString()));
}
} // namespace

QString toWord(Relationship::Role role)
{
    return Words::word(roleWords, role);
}
std::optional<Relationship::Role> roleFromWord(QStringView word)
{
    return Words::find<Relationship::Role>(roleWords, word);
}

QJsonObject Relationship::toJson() const
{
    QJsonObject object{{QStringLiteral("role"), toWord(role)}};
    putOptional(object, QStringLiteral("personID"), personID);
    putOptional(object, QStringLiteral("projectID"), projectID);
    putOptional(object, QStringLiteral("place"), place);
    // The test is for presence, not for content: an empty list is still written as [], which keeps
    // it apart from an absent one in the file.
    if (facts)
        object.insert(QStringLiteral("facts"), Coding::stringArray(*facts));
    return object;
}

Relationship Relationship::fromJson(const QJsonObject &object)
{
    Relationship relationship;
    relationship.personID = optionalString(object, u"personID");
    relationship.projectID = optionalString(object, u"projectID");
    relationship.role = requireEnum<Role>(object, u"role", roleFromWord);
    relationship.place = optionalString(object, u"place");
    // "place" wins when a file holds both keys. As toJson writes only "place", a record read from
    // "placeID" changes its key the next time it is stored.
    if (!relationship.place)
        relationship.place = optionalString(object, u"placeID");
    relationship.facts = optionalStrings(object, u"facts");
    return relationship;
}

QJsonObject Place::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("address"), address},
                       {QStringLiteral("aliases"), Coding::stringArray(aliases)}};
    putOptional(object, QStringLiteral("projectID"), projectID);
    return object;
}

Place Place::fromJson(const QJsonObject &object)
{
    // Missing aliases read as an empty list. The difference is not kept: toJson then writes
    // "aliases" as [].
    return {optionalString(object, u"projectID"), requireString(object, u"id"), requireString(object, u"address"),
            optionalStrings(object, u"aliases").value_or(QStringList())};
}

QJsonObject PlaybookRule::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id}, {QStringLiteral("trigger"), trigger}, {QStringLiteral("action"), action}};
    if (scope)
        object.insert(QStringLiteral("scope"), scope->toJson());
    putOptional(object, QStringLiteral("when"), when);
    if (sendTo)
        object.insert(QStringLiteral("sendTo"), toWord(*sendTo));
    putOptional(object, QStringLiteral("notes"), notes);
    return object;
}

PlaybookRule PlaybookRule::fromJson(const QJsonObject &object)
{
    PlaybookRule rule;
    if (auto scope = optionalObject(object, u"scope"))
        rule.scope = MemoryScope::fromJson(*scope);
    rule.id = requireString(object, u"id");
    rule.trigger = requireString(object, u"trigger");
    rule.when = optionalString(object, u"when");
    rule.action = requireString(object, u"action");
    rule.sendTo = optionalEnum<Relationship::Role>(object, u"sendTo", roleFromWord);
    rule.notes = optionalString(object, u"notes");
    return rule;
}

QJsonObject Playbook::toJson() const
{
    return {{QStringLiteral("projectID"), projectID}, {QStringLiteral("rules"), Coding::toArray(rules)}};
}

Playbook Playbook::fromJson(const QJsonObject &object)
{
    return {requireString(object, u"projectID"), Coding::requireList<PlaybookRule>(object, u"rules")};
}

QJsonObject Person::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("endpoints"), Coding::toArray(endpoints)},
            {QStringLiteral("relationships"), Coding::toArray(relationships)}};
}

Person Person::fromJson(const QJsonObject &object)
{
    Person person;
    person.id = requireString(object, u"id");
    person.name = requireString(object, u"name");
    // Endpoints and relationships may be missing, so an id and a name are enough to describe a
    // person.
    person.endpoints = Coding::optionalList<Endpoint>(object, u"endpoints").value_or(QList<Endpoint>());
    person.relationships = Coding::optionalList<Relationship>(object, u"relationships").value_or(QList<Relationship>());
    // Removing the id before appending it leaves it in the list exactly once, at the end: for
    // person p1, [p1, p2, p1] becomes [p2, p1]. The ids of other people sharing the endpoint are
    // kept.
    for (Endpoint &endpoint : person.endpoints) {
        endpoint.personIDs.removeAll(person.id);
        endpoint.personIDs.append(person.id);
        // Any other resolution read from the file stays as it is.
        if (endpoint.resolution == Endpoint::Resolution::unresolved)
            endpoint.resolution = Endpoint::Resolution::resolved;
    }
    return person;
}

QJsonObject Project::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("playbook"), Coding::toArray(playbook)},
            {QStringLiteral("places"), Coding::toArray(places)},
            {QStringLiteral("people"), Coding::toArray(people)}};
}

Project Project::fromJson(const QJsonObject &object)
{
    Project project;
    project.id = requireString(object, u"id");
    project.name = requireString(object, u"name");
    // Only the id and the name are required of a project; each missing list reads as empty.
    project.playbook = Coding::optionalList<PlaybookRule>(object, u"playbook").value_or(QList<PlaybookRule>());
    project.places = Coding::optionalList<Place>(object, u"places").value_or(QList<Place>());
    project.people = Coding::optionalList<Person>(object, u"people").value_or(QList<Person>());
    // The enclosing project decides: a projectID the file gave a place is overwritten, even when
    // it names another project.
    for (Place &place : project.places)
        place.projectID = project.id;
    // Runs after the people are read, since it changes the finished list in place through
    // references. If project A holds person B, B's relationships end up naming B and A whatever
    // ids they were stored with.
    for (Person &person : project.people) {
        for (Relationship &relationship : person.relationships) {
            relationship.personID = person.id;
            relationship.projectID = project.id;
        }
    }
    return project;
}

// List order decides between several matches, not the length of the matching text. The result
// holds copies, so changing it leaves the index untouched.
std::optional<std::pair<Project, Place>> ProjectIndex::place(const QString &text) const
{
    for (const Project &project : projects) {
        for (const Place &place : project.places) {
            QStringList candidates{place.address};
            candidates.append(place.aliases);
            // Empty candidates are skipped because an empty string counts as contained in any
            // text, and a place with a blank alias would then match everything.
            for (const QString &candidate : candidates)
                if (!candidate.isEmpty() && Text::containsFolded(text, candidate))
                    return std::make_pair(project, place);
        }
    }
    return std::nullopt;
}

QList<Endpoint> ProjectIndex::owner(const QString &placeID) const
{
    QList<Endpoint> endpoints;
    for (const Project &project : projects) {
        for (const Person &person : project.people) {
            // Asking once per person adds the endpoints once, even if two relationships name the
            // same place. An absent place equals no placeID, not even an empty one. Endpoints held
            // by several owners are not merged.
            const bool owns =
                std::any_of(person.relationships.cbegin(), person.relationships.cend(), [&](const Relationship &r) {
                    return r.role == Relationship::Role::owner && r.place == placeID;
                });
            if (owns)
                endpoints.append(person.endpoints);
        }
    }
    return endpoints;
}

QList<PlaybookRule> ProjectIndex::rules(const QString &projectID, const QString &trigger) const
{
    QList<PlaybookRule> found;
    for (const Project &project : projects) {
        if (project.id != projectID)
            continue;
        for (const PlaybookRule &rule : project.playbook)
            if (rule.trigger == trigger)
                found.append(rule);
        // Ids are taken to be unique: the search ends at the first project with this id, even when
        // none of its rules match.
        break;
    }
    return found;
}

QString ProjectIndex::context(const std::optional<QString> &person, const QString &project) const
{
    for (const Project &candidate : projects) {
        if (candidate.id != project)
            continue;
        // The narrowing below removes people, so it works on a copy. Places and playbook stay
        // whole, and a person id not found in the project gives the project with an empty people
        // list.
        Project copy = candidate;
        if (person)
            copy.people.removeIf([&](const Person &p) { return p.id != *person; });
        try {
            // A JsonError raised while writing becomes an empty string, which the caller cannot
            // tell from an unknown project.
            return QString::fromUtf8(Json::store(copy.toJson()));
        } catch (const JsonError &) {
            return {};
        }
    }
    return {};
}

std::optional<QString> ProjectIndex::personID(const QString &handle, const std::optional<QString> &project) const
{
    const QString wanted = comparisonForm(handle);
    // A handle with nothing to compare by names nobody (not whoever else has nothing to compare by).
    if (wanted.isEmpty())
        return std::nullopt;
    // Collects ids, not hits, so a person listed in two projects under one id counts once. A
    // second, different id makes the handle ambiguous and the answer empty.
    QSet<QString> matches;
    for (const Project &candidate : projects) {
        // The filter can change the answer: a handle held by one person in this project and
        // another elsewhere is found with the filter and ambiguous without it.
        if (project && candidate.id != *project)
            continue;
        for (const Person &person : candidate.people) {
            for (const Endpoint &endpoint : person.endpoints) {
                if (!endpoint.value.isEmpty() && comparisonForm(endpoint.value) == wanted) {
                    matches.insert(person.id);
                    // One hit per person is enough. This leaves only the endpoint loop; the other
                    // people must still be checked to know that the match is the only one.
                    break;
                }
            }
        }
    }
    if (matches.size() == 1)
        return *matches.cbegin();
    return std::nullopt;
}

QJsonObject ProjectIndex::toJson() const
{
    return {{QStringLiteral("projects"), Coding::toArray(projects)}};
}

ProjectIndex ProjectIndex::fromJson(const QJsonObject &object)
{
    return {Coding::requireList<Project>(object, u"projects")};
}

} // namespace Corvick

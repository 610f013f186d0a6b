// The project page's view-model.
#include "Corvick/UI/People/ProjectViewModel.hpp"

#include "Corvick/UI/Tables/ErrorSentence.hpp"
#include "CorvickCore/People/FeatureModel.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QVariantMap>

namespace Corvick::People {

namespace {

// The demo dataset's main business, whose voice the demo shows.
const QString kDemoBusiness = QStringLiteral("pmg");

// The notes must equal this text exactly, letter case included. A rule with no notes is an
// ordinary one.
bool isHardFloor(const PlaybookRule &rule)
{
    return rule.notes && *rule.notes == u"Hard floor";
}

} // namespace

// The project id is set here for the object's lifetime; the project itself is looked up again on
// each refresh. The closing refresh() fills the page before the first signal arrives.
ProjectViewModel::ProjectViewModel(Store &store, FeatureModel &features, std::shared_ptr<PeopleActions> actions,
                                   QString projectID, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_features(features)
    , m_actions(std::move(actions))
    , m_projectID(std::move(projectID))
    , m_routines(features, this)
{
    // Several change signals in one event-loop turn restart the same pending timer and so lead to
    // one refresh.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, &ProjectViewModel::refresh);
    connect(&features, &FeatureModel::versionChanged, &m_refreshTimer, qOverload<>(&QTimer::start));
    connect(&store, &Store::aboutToChange, &m_refreshTimer, qOverload<>(&QTimer::start));
    refresh();
}

// Lists names in the project's order. The break adds a person once even if two of their
// relationships give the same role at the same place.
QStringList ProjectViewModel::peopleAt(const Project &project, const QString &placeID, Relationship::Role role)
{
    QStringList names;
    for (const Person &person : project.people) {
        for (const Relationship &relationship : person.relationships) {
            if (relationship.place && *relationship.place == placeID && relationship.role == role) {
                names.append(person.name);
                break;
            }
        }
    }
    return names;
}

QList<Loop> ProjectViewModel::openJobsAt(const QList<Loop> &loops, const QString &placeID)
{
    QList<Loop> jobs;
    for (const Loop &loop : loops) {
        // Only the status open counts here, while the person page treats everything that is not
        // done as open.
        if (loop.placeID && *loop.placeID == placeID && loop.status == Loop::Status::open)
            jobs.append(loop);
    }
    return jobs;
}

QString ProjectViewModel::voice() const
{
    // The demo data folder is worked out once by the store; outside it, no voice is recorded yet.
    if (m_projectID == kDemoBusiness && m_store.isDemoData())
        return QStringLiteral(
            "Plain and friendly. Signs off “Dana, PMG”. No exclamation points when writing to owners.");
    return QStringLiteral("No approved voice recorded.");
}

void ProjectViewModel::refresh()
{
    m_refreshTimer.stop();
    // Cleared before the search, so a project that has left the store empties the page instead of
    // leaving its old copy behind. edit() also relies on this and does nothing without a project.
    m_project.reset();
    for (const Project &project : m_store.projects().projects) {
        if (project.id == m_projectID) {
            m_project = project;
            break;
        }
    }
    QVariantList places;
    QVariantList rules;
    QList<FeatureItem> routines;
    if (m_project) {
        for (const Place &place : m_project->places) {
            // Owners and tenants are searched separately, so a person holding both roles at a
            // place appears in both lines.
            const QStringList owners = peopleAt(*m_project, place.id, Relationship::Role::owner);
            const QStringList tenants = peopleAt(*m_project, place.id, Relationship::Role::tenant);
            QVariantList jobs;
            for (const Loop &loop : openJobsAt(m_store.loops(), place.id))
                jobs.append(QVariantMap{{QStringLiteral("id"), loop.id},
                                        {QStringLiteral("title"), loop.title},
                                        {QStringLiteral("state"), label(loop.state)}});
            // An empty list of names becomes a fixed text, so the page has words to show for each
            // place.
            places.append(
                QVariantMap{{QStringLiteral("id"), place.id},
                            {QStringLiteral("address"), place.address},
                            {QStringLiteral("owners"),
                             owners.isEmpty() ? QStringLiteral("Unknown · ask") : owners.join(QStringLiteral(", "))},
                            {QStringLiteral("tenants"),
                             tenants.isEmpty() ? QStringLiteral("Not linked") : tenants.join(QStringLiteral(", "))},
                            {QStringLiteral("jobs"), jobs}});
        }
        // The notes double as the caption, so a hard-floor rule shows that text as well as
        // carrying the flag. Rules without notes get the general caption.
        for (const PlaybookRule &rule : m_project->playbook)
            rules.append(QVariantMap{{QStringLiteral("id"), rule.id},
                                     {QStringLiteral("action"), rule.action},
                                     {QStringLiteral("caption"), rule.notes.value_or(QStringLiteral("Project rule"))},
                                     {QStringLiteral("hardFloor"), isHardFloor(rule)}});
        for (const FeatureItem &item : m_features.provider().routines()) {
            if (item.projectID == m_project->id)
                routines.append(item);
        }
    }
    // Reached without a project too, when all three are empty and the old rows go away.
    m_places = std::move(places);
    m_rules = std::move(rules);
    m_routines.update(routines);
    Q_EMIT changed();
}

// The equality check ends the loop in which a text field writes back the value it has just been
// given.
void ProjectViewModel::setRuleText(const QString &text)
{
    if (m_ruleText == text)
        return;
    m_ruleText = text;
    Q_EMIT editorChanged();
}

// Starts editing with the rule's present wording. An unknown id or a hard-floor rule changes
// nothing and sends no signal, so an edit already under way stays as it is.
void ProjectViewModel::edit(const QString &ruleID)
{
    if (!m_project)
        return;
    for (const PlaybookRule &rule : m_project->playbook) {
        if (rule.id != ruleID || isHardFloor(rule))
            continue;
        m_editingRule = rule.id;
        m_ruleText = rule.action;
        Q_EMIT editorChanged();
        return;
    }
}

// Only the rule id is cleared; the typed text stays in m_ruleText until edit() overwrites it.
void ProjectViewModel::cancel()
{
    m_editingRule.clear();
    Q_EMIT editorChanged();
}

// Does nothing when no rule is being edited or no actions were supplied.
void ProjectViewModel::save()
{
    if (m_editingRule.isEmpty() || !m_actions)
        return;
    try {
        // On an exception the rule id and the typed text are kept, so the user can read the error
        // and try again. Only success ends the editing and clears the error.
        m_actions->updateRule(m_projectID, m_editingRule, m_ruleText);
    } catch (const std::exception &error) {
        m_error = Tables::errorSentence(error);
        Q_EMIT editorChanged();
        return;
    }
    m_editingRule.clear();
    m_error.clear();
    Q_EMIT editorChanged();
    // Rereads the store at once, so the rule list does not wait for a change signal.
    refresh();
}

} // namespace Corvick::People

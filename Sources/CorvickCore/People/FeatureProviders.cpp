// The feature screens' rows worked out afresh from the store on every read, and the owner's
// decisions on them passed to the operations that own the records.
#include "CorvickCore/People/FeatureProviders.hpp"

#include "CorvickCore/Gateway/HeldSends.hpp"
#include "CorvickCore/Gateway/UndoHolds.hpp"
#include "CorvickCore/People/PeopleChanges.hpp"
#include "CorvickCore/People/PeopleDirectory.hpp"
#include "CorvickCore/Routines/PreviewData.hpp"
#include "CorvickCore/Routines/PromotionOffers.hpp"
#include "CorvickCore/Routines/RoutineStore.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QLocale>
#include <QSet>
#include <QTimeZone>

#include <algorithm>

namespace Corvick {

namespace {

using Kind = Observation::Kind;

[[noreturn]] void fail(const char *sentence)
{
    throw CorvickError(QString::fromUtf8(sentence));
}

QString group(Kind kind)
{
    switch (kind) {
    case Kind::person:
        return QStringLiteral("People");
    case Kind::project:
        return QStringLiteral("Projects");
    case Kind::place:
    case Kind::placeRole:
        return QStringLiteral("Places");
    case Kind::decisionOwner:
    case Kind::playbook:
        return QStringLiteral("Playbook");
    case Kind::personMerge:
    case Kind::personSplit:
        return QStringLiteral("Merges");
    case Kind::relationshipRole:
    case Kind::voice:
    case Kind::openLoop:
        return QStringLiteral("Facts");
    }
    return QStringLiteral("Facts");
}

bool namesSomething(Kind kind)
{
    return kind == Kind::person || kind == Kind::project || kind == Kind::place;
}

QString projectName(const Store &store, const std::optional<QString> &projectID)
{
    if (!projectID)
        return QString();
    for (const Project &project : store.projects().projects)
        if (project.id == *projectID)
            return project.name;
    return *projectID;
}

// One sentence on what was learned.
QString claim(const Store &store, const Observation &observation)
{
    const QString business = projectName(store, observation.projectID);
    QString sentence;
    switch (observation.kind) {
    case Kind::person:
        sentence = observation.name;
        if (observation.role)
            sentence += QStringLiteral(" is a ") + toWord(*observation.role);
        else
            sentence += QStringLiteral(" is someone you deal with");
        if (!business.isEmpty())
            sentence += QStringLiteral(" at ") + business;
        break;
    case Kind::project:
        sentence = observation.name + QStringLiteral(" is one of your businesses");
        break;
    case Kind::place:
        sentence = observation.name + QStringLiteral(" is a place you look after");
        if (!business.isEmpty())
            sentence += QStringLiteral(" for ") + business;
        break;
    default:
        sentence = Text::trimWhiteSpace(observation.text);
        if (sentence.isEmpty())
            sentence = observation.name;
        break;
    }
    if (!sentence.isEmpty() && !sentence.endsWith(QLatin1Char('.')))
        sentence += QLatin1Char('.');
    return sentence;
}

QString evidenceLine(const Observation &observation)
{
    const qsizetype count = observation.evidence.size();
    QString line = QStringLiteral("Seen in ") + QString::number(count) +
                   (count == 1 ? QStringLiteral(" message") : QStringLiteral(" messages"));
    if (count > 0) {
        QDateTime latest = observation.evidence.first().at;
        for (const EvidenceRef &ref : observation.evidence)
            latest = std::max(latest, ref.at);
        static const QLocale english(QLocale::English, QLocale::UnitedStates);
        line += QStringLiteral(" · latest ") +
                english.toString(latest.toTimeZone(QTimeZone::systemTimeZone()), QStringLiteral("ddd MMM d, h:mm AP"));
    }
    return line;
}

QStringList scopes(const Observation &observation)
{
    switch (observation.kind) {
    case Kind::person:
    case Kind::project:
    case Kind::relationshipRole:
    case Kind::voice:
        return {QStringLiteral("Project"), QStringLiteral("Everywhere")};
    case Kind::personMerge:
    case Kind::personSplit:
        return {};
    default:
        if (observation.placeAddress && !observation.placeAddress->isEmpty())
            return {QStringLiteral("This place"), QStringLiteral("Project"), QStringLiteral("Everywhere")};
        return {QStringLiteral("Project"), QStringLiteral("Everywhere")};
    }
}

FeatureItem item(const Store &store, const Observation &observation)
{
    FeatureItem row;
    row.id = observation.id;
    row.group = group(observation.kind);
    row.title = observation.name;
    row.detail = claim(store, observation);
    row.evidence = evidenceLine(observation);
    row.state = observation.kind == Kind::personMerge && observation.status == Observation::Status::provisional
                    ? QStringLiteral("merge")
                    : toWord(observation.status);
    row.projectID = observation.projectID.value_or(QString());
    row.reviewText = namesSomething(observation.kind) ? observation.name : observation.text;
    row.scopes = scopes(observation);
    return row;
}

// The observation's addresses in normalised form, leaving out those that normalise to nothing.
QSet<QString> addressesOf(const Observation &observation)
{
    QSet<QString> addresses;
    for (const QString &value : observation.endpoints)
        if (const QString address = PeopleDirectory::normalizedAddress(value); !address.isEmpty())
            addresses.insert(address);
    return addresses;
}

// The people holding `address` in the project index or through a store endpoint, in that order.
QStringList ownersOf(const Store &store, const QString &address)
{
    QStringList found;
    for (const Project &project : store.projects().projects)
        for (const Person &person : project.people)
            for (const Endpoint &endpoint : person.endpoints)
                if (PeopleDirectory::normalizedAddress(endpoint.value) == address && !found.contains(person.id))
                    found.append(person.id);
    for (const Endpoint &endpoint : store.endpoints())
        if (PeopleDirectory::normalizedAddress(endpoint.value) == address)
            for (const QString &id : endpoint.personIDs)
                if (!found.contains(id))
                    found.append(id);
    return found;
}

// The person who owns one of the observation's endpoints, or empty.
QString ownerOf(const Store &store, const Observation &observation)
{
    for (const QString &value : observation.endpoints) {
        const QString address = PeopleDirectory::normalizedAddress(value);
        if (address.isEmpty())
            continue;
        if (const QStringList owners = ownersOf(store, address); !owners.isEmpty())
            return owners.first();
    }
    return QString();
}

bool decided(const Observation &observation)
{
    return observation.status == Observation::Status::accepted || observation.status == Observation::Status::edited;
}

// A voice belongs to a person whose relationship the owner has approved: one the project index
// holds for someone at one of its addresses, or an accepted relationship observation on one of
// them. A voice naming no address is about nobody in particular and needs none.
bool relationshipApproved(const Store &store, const Observation &voice)
{
    const QSet<QString> addresses = addressesOf(voice);
    if (addresses.isEmpty())
        return true;
    for (const Observation &other : store.observations())
        if (other.kind == Kind::relationshipRole && decided(other) && addressesOf(other).intersects(addresses))
            return true;
    QSet<QString> people;
    for (const QString &address : addresses)
        for (const QString &id : ownersOf(store, address))
            people.insert(id);
    for (const Project &project : store.projects().projects)
        for (const Person &person : project.people)
            if (people.contains(person.id) && !person.relationships.isEmpty())
                return true;
    return false;
}

// An open job rests on its evidence messages; it is unavailable once none of them is in the ledger.
bool evidenceHeld(Store &store, const Observation &job)
{
    if (job.evidence.isEmpty())
        return false;
    QSet<QString> conversations;
    QSet<QString> wanted;
    QDateTime since = job.evidence.first().at;
    for (const EvidenceRef &reference : job.evidence) {
        conversations.insert(reference.conversationID);
        wanted.insert(reference.messageID);
        since = std::min(since, reference.at);
    }
    const QList<LedgerMessage> messages = store.messageIndex().messages(conversations, since);
    return std::any_of(messages.cbegin(), messages.cend(),
                       [&](const LedgerMessage &message) { return wanted.contains(message.id); });
}

// Where an accepted fact applies, from the scope word the owner chose.
MemoryScope scopeOf(const ProjectIndex &projects, const Observation &observation, const QString &word)
{
    if (word == QLatin1String("Everywhere"))
        return MemoryScope::everywhere();
    if (word == QLatin1String("This place") && observation.placeAddress && !observation.placeAddress->isEmpty()) {
        const QString &address = *observation.placeAddress;
        for (const Project &project : projects.projects)
            for (const Place &place : project.places)
                if (place.address.compare(address, Qt::CaseInsensitive) == 0)
                    return MemoryScope::place(place.id);
        return MemoryScope::place(QStringLiteral("place:") + address.toLower());
    }
    return MemoryScope::project(observation.projectID.value_or(QStringLiteral("learned")));
}

int levelNumber(PolicyKit::TrustLevel level)
{
    return PolicyKit::toInt(level);
}

} // namespace

LiveFeatureStore::LiveFeatureStore(Store &store)
    : m_store(store)
{
}

QList<FeatureItem> LiveFeatureStore::observations() const
{
    QList<FeatureItem> rows;
    for (const Observation &observation : m_store.observations())
        rows.append(item(m_store, observation));
    return rows;
}

void LiveFeatureStore::review(const QString &id, const QString &action, const std::optional<QString> &text,
                              const QString &scope)
{
    if (m_store.readOnly())
        fail("Observation unavailable");
    const QList<Observation> &list = m_store.observations();
    const auto found = std::find_if(list.begin(), list.end(), [&](const Observation &o) { return o.id == id; });
    if (found == list.end())
        fail("Observation unavailable");
    const qsizetype at = found - list.begin();
    Observation observation = *found;

    if (action == QLatin1String("undo")) {
        PeopleChanges::undo(m_store, at);
        return;
    }
    if (action == QLatin1String("rejected")) {
        observation.status = Observation::Status::rejected;
    } else {
        if (observation.kind == Kind::personMerge) {
            PeopleChanges::merge(m_store, at);
            return;
        }
        if (observation.kind == Kind::personSplit) {
            PeopleChanges::split(m_store, at);
            return;
        }
        if (text && Text::isBlank(*text))
            fail("Enter the corrected fact");
        if (observation.kind == Kind::voice && !relationshipApproved(m_store, observation))
            fail("Approve this person's relationship before their voice");
        if (observation.kind == Kind::openLoop && !evidenceHeld(m_store, observation))
            fail("The job's evidence is unavailable");
        const QString corrected = text ? Text::trimWhiteSpace(*text) : QString();
        const QString current = namesSomething(observation.kind) ? observation.name : observation.text;
        if (text && corrected != current) {
            (namesSomething(observation.kind) ? observation.name : observation.text) = corrected;
            observation.status = Observation::Status::edited;
        } else {
            observation.status = Observation::Status::accepted;
        }
        observation.scope = scopeOf(m_store.projects(), observation, scope);
    }
    m_store.editObservations([&](QList<Observation> &observations) { observations[at] = observation; });
    if (!m_store.save())
        fail("Couldn't save review");
}

QList<FeatureItem> LiveFeatureStore::facts() const
{
    QList<FeatureItem> rows;
    for (const Observation &observation : m_store.observations()) {
        // A merge or split decides who people are; it is not a fact about anyone.
        if (!decided(observation) || observation.kind == Kind::personMerge || observation.kind == Kind::personSplit)
            continue;
        FeatureItem row = item(m_store, observation);
        row.personID = ownerOf(m_store, observation);
        rows.append(row);
    }
    return rows;
}

QList<FeatureItem> LiveFeatureStore::routines() const
{
    QList<PolicyKit::Routine> all = m_store.routines();
    all.append(RoutineStore::routineProposals(m_store));
    const PolicyKit::TrustLadder &ladder = m_store.trustLadder();
    QList<FeatureItem> rows;
    for (const PolicyKit::Routine &routine : all) {
        FeatureItem row;
        row.id = routine.id();
        row.group = QStringLiteral("Routines");
        row.title = routine.title;
        QStringList rules;
        for (const QString &rule : routine.rules)
            if (!rule.startsWith(QStringLiteral("Reply: ")))
                rules.append(rule);
        row.detail = rules.join(QLatin1Char(' '));
        std::optional<qint64> streak;
        std::optional<int> lowest;
        for (const PolicyKit::RecipientClass &recipient : routine.recipientClasses) {
            const PolicyKit::TrustRecord record = ladder.record(
                PolicyKit::TrustKey(routine.id(), PolicyKit::ActionClass::Send, recipient), routine.version);
            streak = std::min(streak.value_or(record.cleanStreak()), record.cleanStreak());
            lowest = std::min(lowest.value_or(levelNumber(record.level())), levelNumber(record.level()));
        }
        row.evidence = QString::number(streak.value_or(0)) + QStringLiteral(" approved in a row without editing");
        if (routine.status == PolicyKit::Routine::Status::Proposed)
            row.state = QStringLiteral("Proposed");
        else if (routine.status == PolicyKit::Routine::Status::Paused)
            row.state = QStringLiteral("Paused");
        else
            row.state = QStringLiteral("L") + QString::number(lowest.value_or(1));
        row.projectID = routine.projectID.value_or(QString());
        rows.append(row);
    }
    return rows;
}

void LiveFeatureStore::turnOn(const QString &id)
{
    QList<PolicyKit::Routine> candidates = RoutineStore::routineProposals(m_store);
    for (const PolicyKit::Routine &routine : m_store.routines())
        if (routine.status == PolicyKit::Routine::Status::Proposed)
            candidates.append(routine);
    for (const PolicyKit::Routine &routine : candidates)
        if (routine.id() == id) {
            RoutineStore::applyRoutine(m_store, routine);
            return;
        }
}

void LiveFeatureStore::pause(const QString &id)
{
    for (const PolicyKit::Routine &routine : m_store.routines())
        if (routine.id() == id) {
            RoutineStore::pauseRoutine(m_store, id, routine.status != PolicyKit::Routine::Status::Paused);
            return;
        }
}

void LiveFeatureStore::remove(const QString &id)
{
    RoutineStore::removeRoutine(m_store, id);
}

QList<HeldSend> LiveFeatureStore::heldSends() const
{
    QList<HeldSend> sends;
    for (const HeldSend &send : m_store.heldSends())
        if ((send.state == HeldSend::State::holding || send.state == HeldSend::State::releasing) &&
            send.kind() == HeldSend::Kind::undoHold)
            sends.append(send);
    return sends;
}

QList<HeldSend> LiveFeatureStore::autoSent() const
{
    return HeldSends::autoSentReport(m_store, m_store.clock().now());
}

void LiveFeatureStore::undo(const QString &heldSendID)
{
    UndoHolds::undoHeldSend(m_store, heldSendID);
}

namespace {

struct Offer
{
    QString text;
    PolicyKit::TrustKey key;
    PolicyKit::Routine routine;
};

std::optional<Offer> pendingOffer(const Store &store)
{
    QStringList offers(store.promotionOffers().begin(), store.promotionOffers().end());
    std::sort(offers.begin(), offers.end());
    for (const QString &offer : offers) {
        const std::optional<PolicyKit::TrustKey> key = PromotionOffers::key(offer);
        if (!key)
            continue;
        for (const PolicyKit::Routine &routine : store.routines())
            if (routine.id() == key->routineID() && offer.endsWith(QLatin1Char(':') + routine.version))
                return Offer{offer, *key, routine};
    }
    return std::nullopt;
}

} // namespace

std::optional<FeatureItem> LiveFeatureStore::promotion() const
{
    const std::optional<Offer> offer = pendingOffer(m_store);
    if (!offer)
        return std::nullopt;
    FeatureItem row;
    row.id = offer->text;
    row.group = QStringLiteral("Trust");
    row.title = QStringLiteral("Send these automatically, held 2 min for undo?");
    row.detail = offer->routine.title;
    row.evidence = QString::number(m_store.trustLadder().record(offer->key, offer->routine.version).cleanStreak()) +
                   QStringLiteral(" approved in a row without editing. Same conversation replies only.");
    row.state = QStringLiteral("pending");
    return row;
}

void LiveFeatureStore::answerPromotion(bool accept)
{
    if (m_store.readOnly())
        return;
    const std::optional<Offer> offer = pendingOffer(m_store);
    if (!offer)
        return;
    if (accept)
        m_store.trustLadder().promote(offer->key, offer->routine.version, PolicyKit::TrustLevel::Auto,
                                      PolicyKit::Duration::seconds(120));
    m_store.promotionOffers().remove(offer->text);
    if (!m_store.save())
        fail("Couldn't save trust choice");
}

std::optional<QString> LiveFeatureStore::scanProgress() const
{
    const std::optional<ScanState> &state = m_store.scanState();
    if (!state || state->finishedAt)
        return std::nullopt;
    return QStringLiteral("Scan paused · ") + QString::number(state->completedSources.size()) +
           QStringLiteral(" sources read · ") + QString::number(state->processed) + QStringLiteral(" batches reviewed");
}

// Preview ---------------------------------------------------------------------------------------

namespace {

FeatureItem previewRow(const char *id, const char *group, const char *title, const QString &detail,
                       const QString &evidence, const char *state)
{
    FeatureItem row;
    row.id = QString::fromUtf8(id);
    row.group = QString::fromUtf8(group);
    row.title = QString::fromUtf8(title);
    row.detail = detail;
    row.evidence = evidence;
    row.state = QString::fromUtf8(state);
    return row;
}

FeatureItem *find(QList<FeatureItem> &rows, const QString &id)
{
    for (FeatureItem &row : rows)
        if (row.id == id)
            return &row;
    return nullptr;
}

} // namespace

PreviewStore::PreviewStore()
    : m_observations(PreviewData::observations())
    , m_facts(PreviewData::facts())
    , m_routines(PreviewData::routines())
{
    m_connectors = {
        previewRow("rentvine", "Recipes", "Owner portal", QStringLiteral("Places and owners · read only"), QString(),
                   "Demo"),
        previewRow("mcp", "MCP", "Local knowledge", QStringLiteral("Preview connection"), QString(), "Demo")};
    m_promotion = previewRow("offer", "HCO", "Send these automatically, held 2 min for undo?",
                             QStringLiteral("HCO quote follow-up after 2 days"),
                             QStringLiteral("12 approved in a row without editing. Same conversation replies only; "
                                            "hard floors still ask."),
                             "pending");
}

void PreviewStore::review(const QString &id, const QString &action, const std::optional<QString> &text,
                          const QString &scope)
{
    Q_UNUSED(scope)
    FeatureItem *row = find(m_observations, id);
    if (!row)
        row = find(m_facts, id);
    if (!row)
        fail("Observation unavailable");
    if (action == QLatin1String("undo"))
        fail("No merge to undo");
    if (action == QLatin1String("rejected")) {
        row->state = QStringLiteral("rejected");
        return;
    }
    if (text && Text::isBlank(*text))
        fail("Enter the corrected fact");
    if (text && Text::trimWhiteSpace(*text) != row->reviewText.value_or(row->title)) {
        row->title = Text::trimWhiteSpace(*text);
        row->reviewText = row->title;
        row->state = QStringLiteral("edited");
    } else {
        row->state = QStringLiteral("accepted");
    }
}

void PreviewStore::turnOn(const QString &id)
{
    if (FeatureItem *row = find(m_routines, id); row && row->state == QLatin1String("Proposed"))
        row->state = QStringLiteral("L1");
}

void PreviewStore::pause(const QString &id)
{
    if (FeatureItem *row = find(m_routines, id); row && row->state != QLatin1String("Proposed"))
        row->state = row->state == QLatin1String("Paused") ? QStringLiteral("L1") : QStringLiteral("Paused");
}

void PreviewStore::remove(const QString &id)
{
    m_routines.removeIf([&](const FeatureItem &row) { return row.id == id; });
}

} // namespace Corvick

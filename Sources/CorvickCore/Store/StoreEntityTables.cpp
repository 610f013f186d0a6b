// The document tables beside jobs, steps and runs: written whole by a save when they differ from
// the records in memory (ledger messages only when pending), read once at load. A table written
// whole also loses the rows of records no longer in memory, so a removal lasts across a restart.
#include "CorvickCore/Persistence/DanglingReferences.hpp"
#include "CorvickCore/Persistence/ParallelCodec.hpp"
#include "CorvickCore/Persistence/UnchangedRows.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreLog.hpp"

namespace Corvick {

namespace {

// A frame row: the job id that keys it in memory and the frame.
struct SavedFrame
{
    QString id;
    ContextFrame frame;

    [[nodiscard]] QJsonObject toJson() const
    {
        return {{QStringLiteral("frame"), frame.toJson()}, {QStringLiteral("id"), id}};
    }
    [[nodiscard]] static SavedFrame fromJson(const QJsonObject &object)
    {
        return {Json::requireString(object, u"id"), ContextFrame::fromJson(Json::requireObject(object, u"frame"))};
    }
};

// One statement per JSON table; table names only ever come from this list.
const char *insertInto(const char *table)
{
    struct Entry
    {
        const char *table;
        const char *sql;
    };
    static const Entry statements[] = {
        {"chats", "INSERT OR REPLACE INTO chats VALUES (?,?)"},
        {"observations", "INSERT OR REPLACE INTO observations VALUES (?,?)"},
        {"context_memory", "INSERT OR REPLACE INTO context_memory VALUES (?,?)"},
        {"context_questions", "INSERT OR REPLACE INTO context_questions VALUES (?,?)"},
        {"context_rules", "INSERT OR REPLACE INTO context_rules VALUES (?,?)"},
        {"context_frames", "INSERT OR REPLACE INTO context_frames VALUES (?,?)"},
        {"connector_states", "INSERT OR REPLACE INTO connector_states VALUES (?,?)"},
    };
    for (const Entry &entry : statements) {
        if (qstrcmp(entry.table, table) == 0)
            return entry.sql;
    }
    Q_UNREACHABLE();
}

// Deletes the rows of `table` whose id is not in `kept`. `table` is one of the fixed names above
// or "source_freshness", never outside text.
void prune(SQLite &db, const char *table, const QSet<QString> &kept)
{
    const QByteArray select = QByteArray("SELECT id FROM ") + table;
    const QByteArray remove = QByteArray("DELETE FROM ") + table + " WHERE id=?";
    QStringList gone;
    for (const SQLRow &row : db.rows(select.constData()))
        if (const std::optional<QString> id = row.value(0).string(); id && !kept.contains(*id))
            gone.append(*id);
    for (const QString &id : gone)
        db.exec(remove.constData(), {id});
}

template <typename T> void persist(SQLite &db, const char *table, const QList<std::pair<QString, T>> &pairs)
{
    QList<QString> texts;
    texts.reserve(pairs.size());
    for (const auto &pair : pairs)
        texts.append(StoreJson::json(pair.second));
    // A rewrite leaves one row per record in list order (each replaced row moves to the end), and
    // rows are read back in that order. A table holding exactly those rows already is left alone.
    const QByteArray select = QByteArray("SELECT id, data FROM ") + table + " ORDER BY rowid";
    const QList<SQLRow> rows = db.rows(select.constData());
    bool same = rows.size() == pairs.size();
    for (qsizetype i = 0; same && i < rows.size(); ++i)
        same = rows[i].value(0).string() == pairs[i].first && rows[i].value(1).string() == texts[i];
    if (same)
        return;
    const char *sql = insertInto(table);
    QSet<QString> kept;
    kept.reserve(pairs.size());
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        db.exec(sql, {pairs[i].first, texts[i]});
        kept.insert(pairs[i].first);
    }
    prune(db, table, kept);
}

template <typename T> QList<std::pair<QString, T>> byId(const QList<T> &records)
{
    QList<std::pair<QString, T>> pairs;
    pairs.reserve(records.size());
    for (const T &record : records)
        pairs.append({record.id, record});
    return pairs;
}

// Reads one table whole; one bad row (or a failing query) empties it and counts once.
template <typename T> QList<T> decodeTable(SQLite &db, const char *sql, qint64 &unreadable)
{
    return ParallelCodec::readTable<T>(db, sql, unreadable, ParallelCodec::BadRow::EmptyTable);
}

void persistMessages(SQLite &db, const MessageIndex::Changes &messages)
{
    const QList<LedgerMessage> &pending = messages.written;
    ParallelCodec::encodeInSlices(pending, [&](qsizetype i, const QString &text) {
        const LedgerMessage &message = pending[i];
        db.exec("INSERT INTO messages(id,data,conversation_id,at) VALUES (?,?,?,?) ON CONFLICT(id) DO UPDATE SET "
                "data=excluded.data,conversation_id=excluded.conversation_id,at=excluded.at",
                {message.id, text, message.conversationID, message.at});
    });
    for (const QString &id : messages.removed)
        db.exec("DELETE FROM messages WHERE id=?", {id});
}

// A list may name one identifier twice (an address known both from a person and from a draft);
// the table keeps one row per identifier, the later record.
void persistEndpoints(SQLite &db, const QList<Endpoint> &endpoints, QStringList &notes)
{
    QSet<QString> written;
    qsizetype repeated = 0;
    ParallelCodec::encodeInSlices(endpoints, [&](qsizetype i, const QString &text) {
        const QString &id = endpoints.at(i).id;
        if (written.contains(id))
            ++repeated;
        written.insert(id);
        db.exec("INSERT OR REPLACE INTO endpoints VALUES (?,?)", {id, text});
    });
    if (repeated > 0)
        notes.append(QString::number(repeated) + QStringLiteral(" repeated endpoint identifiers saved once"));
}

void persistConversations(SQLite &db, const QList<Conversation> &conversations, QStringList &notes)
{
    ParallelCodec::encodeInSlices(conversations, [&](qsizetype c, const QString &text) {
        const Conversation &conversation = conversations.at(c);
        db.exec("INSERT OR REPLACE INTO conversations VALUES (?,?)", {conversation.id, text});
        db.exec("DELETE FROM conversation_participants WHERE conversation_id=?", {conversation.id});
        insertPairsOnce(db, "INSERT INTO conversation_participants VALUES (?,?)", conversation.id,
                        conversation.participantIDs, [&](const QString &repeatedID) {
                            notes.append(
                                QStringLiteral("save wrote the repeated participant %1 of conversation %2 once")
                                    .arg(repeatedID, conversation.id));
                        });
    });
}

// Attempts appended or edited one by one (`rows`, unless the list is written `whole`) have just
// their rows written, updated where they stand so the table keeps the list's order.
void persistSendAttempts(SQLite &db, const QList<SendAttempt> &attempts, bool whole, const QList<qsizetype> &rows)
{
    if (whole) {
        ParallelCodec::encodeInSlices(attempts, [&](qsizetype i, const QString &text) {
            const SendAttempt &attempt = attempts.at(i);
            db.exec("INSERT OR REPLACE INTO send_attempts VALUES (?,?,?)", {attempt.id, attempt.stepID, text});
        });
        return;
    }
    for (const qsizetype position : rows) {
        const SendAttempt &attempt = attempts.at(position);
        const QString text = StoreJson::json(attempt);
        db.exec("UPDATE send_attempts SET step_id=?, data=? WHERE id=?", {attempt.stepID, text, attempt.id});
        if (db.changes() == 0)
            db.exec("INSERT INTO send_attempts VALUES (?,?,?)", {attempt.id, attempt.stepID, text});
    }
}

void persistFreshness(SQLite &db, const QList<SourceFreshness> &freshness)
{
    QSet<QString> kept;
    for (const SourceFreshness &entry : freshness) {
        db.exec("INSERT OR REPLACE INTO source_freshness VALUES (?,?)", {entry.id, StoreJson::json(entry)});
        kept.insert(entry.id);
    }
    prune(db, "source_freshness", kept);
}

// Each row replaced only when it differs, so an index set again as it was writes nothing.
void persistIndexMirror(SQLite &db, const ProjectIndex &index)
{
    static const UnchangedRow projectRow("projects", {"id", "data"});
    static const UnchangedRow placeRow("places", {"id", "project_id", "data"});
    static const UnchangedRow playbookRow("playbooks", {"id", "project_id", "data"});
    static const UnchangedRow personRow("people", {"id", "data"});
    static const UnchangedRow relationshipRow("relationships", {"id", "person_id", "project_id", "place_id", "data"});
    for (const Project &project : index.projects) {
        projectRow.write(db, {project.id, StoreJson::json(project)});
        for (const Place &place : project.places)
            placeRow.write(db, {place.id, project.id, StoreJson::json(place)});
        for (const PlaybookRule &rule : project.playbook)
            playbookRow.write(db, {project.id + QLatin1Char(':') + rule.id, project.id, StoreJson::json(rule)});
        for (const Person &person : project.people) {
            personRow.write(db, {person.id, StoreJson::json(person)});
            for (qsizetype i = 0; i < person.relationships.size(); ++i) {
                const Relationship &relationship = person.relationships[i];
                relationshipRow.write(
                    db, {project.id + QLatin1Char(':') + person.id + QLatin1Char(':') + QString::number(i), person.id,
                         project.id, relationship.place, StoreJson::json(relationship)});
            }
        }
    }
}

} // namespace

void Store::persistEntities(SQLite &db, SavePlan &plan) const
{
    // References are checked at the commit, so the tables need not be written in reference order.
    db.exec("PRAGMA defer_foreign_keys = ON");

    persistMessages(db, plan.messages);
    // Chats, observations and proposed rules change only through their setters, so an unchanged
    // list already has its rows; the plain fields are compared with their tables.
    if (!unchanged(&m_chats))
        persist(db, "chats", byId(m_chats));
    if (!unchanged(&m_observations))
        persist(db, "observations", byId(m_observations));
    if (plan.writeMemory)
        persist(db, "context_memory", byId(plan.memory));
    if (plan.writeQuestions)
        persist(db, "context_questions", byId(plan.questions));
    if (!unchanged(&m_proposedRules))
        persist(db, "context_rules", byId(m_proposedRules));
    if (plan.writeFrames) {
        QList<std::pair<QString, SavedFrame>> frames;
        for (auto it = plan.frames.cbegin(); it != plan.frames.cend(); ++it)
            frames.append({it.key(), SavedFrame{it.key(), it.value()}});
        persist(db, "context_frames", frames);
    }
    if (plan.writeConnectorStates) {
        QList<std::pair<QString, ConnectorState>> connectorStates;
        for (auto it = plan.connectorStates.cbegin(); it != plan.connectorStates.cend(); ++it)
            connectorStates.append({it.key(), it.value()});
        persist(db, "connector_states", connectorStates);
    }

    // Unchanged collections already have exactly these rows (see `unchanged`).
    if (!unchanged(&m_endpoints))
        persistEndpoints(db, m_endpoints, plan.notes);
    if (!unchanged(&m_conversations))
        persistConversations(db, m_conversations, plan.notes);
    if (!unchanged(&m_sendAttempts))
        persistSendAttempts(db, m_sendAttempts, m_rewriteAll || m_sendAttemptsRows.all(), plan.attemptRows);
    if (!unchanged(&m_freshness))
        persistFreshness(db, m_freshness);
    // The index mirror, when the index changed since the database last held it.
    if (!unchanged(&m_projects))
        persistIndexMirror(db, projects());
}

bool Store::loadedIndexRowsHold(const ProjectIndex &index) const
{
    if (!m_loadedIndexRows)
        return false;
    // What a save of `index` leaves in each table keyed by the record's own identifier: the last
    // record with it. A project named twice shares its places', rules' and relationships' keys
    // with itself, which the project rows alone cannot show, so such an index is written.
    QHash<QString, const Project *> projects;
    QHash<QString, const Person *> people;
    QHash<QString, const Place *> places;
    for (const Project &project : index.projects) {
        if (projects.contains(project.id))
            return false;
        projects.insert(project.id, &project);
        for (const Place &place : project.places)
            places.insert(place.id, &place);
        for (const Person &person : project.people)
            people.insert(person.id, &person);
    }
    // The rules, relationships and places of a project are in its own row, and their keys hold
    // its identifier (places aside, compared on their own).
    const auto held = [](const auto &expected, const auto &rows) {
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const auto row = rows.constFind(it.key());
            if (row == rows.cend() || !(*row == *it.value()))
                return false;
        }
        return true;
    };
    return held(projects, m_loadedIndexRows->projects) && held(people, m_loadedIndexRows->people) &&
           held(places, m_loadedIndexRows->places);
}

void Store::loadEntities(SQLite &db, qint64 &unreadable)
{
    // The ledger is most of a large folder: it is read and taken in a slice at a time.
    const bool read = ParallelCodec::readTableInSlices<LedgerMessage>(
        db, "SELECT count(*) FROM messages", "SELECT rowid, data FROM messages WHERE rowid > ? ORDER BY rowid LIMIT ?",
        unreadable, [this](qsizetype count) { m_messageIndex.startLoad(count); },
        [this](QList<LedgerMessage> &slice) { m_messageIndex.loadSlice(slice); });
    if (read)
        m_messageIndex.finishLoad();
    else
        m_messageIndex.load({});

    setChats(decodeTable<Chat>(db, "SELECT data FROM chats", unreadable));
    setObservations(decodeTable<Observation>(db, "SELECT data FROM observations", unreadable));
    m_scanState = std::nullopt;
    try {
        const QList<SQLRow> rows = db.rows("SELECT value FROM kv WHERE key='scan'");
        const std::optional<QString> text = rows.isEmpty() ? std::nullopt : rows.first().value(0).string();
        if (text) {
            try {
                m_scanState = StoreJson::decode<ScanState>(*text);
            } catch (const std::exception &) {
                ++unreadable;
            }
        }
    } catch (const Error &) {
        ++unreadable;
    }

    m_memory = decodeTable<MemoryFact>(db, "SELECT data FROM context_memory", unreadable);
    m_questions = decodeTable<ContextQuestion>(db, "SELECT data FROM context_questions", unreadable);
    setProposedRules(decodeTable<ProposedRule>(db, "SELECT data FROM context_rules", unreadable));
    FrameMap frames;
    for (const SavedFrame &saved : decodeTable<SavedFrame>(db, "SELECT data FROM context_frames", unreadable)) {
        if (!frames.contains(saved.id)) // the first row read wins
            frames.insert(saved.id, saved.frame);
    }
    m_frames = frames;
    ConnectorStateMap states;
    for (const ConnectorState &state :
         decodeTable<ConnectorState>(db, "SELECT data FROM connector_states", unreadable)) {
        if (!states.contains(state.id)) // the first row read wins
            states.insert(state.id, state);
    }
    m_connectorStates = states;

    setConversations(decodeTable<Conversation>(db, "SELECT data FROM conversations", unreadable));
    setEndpoints(decodeTable<Endpoint>(db, "SELECT data FROM endpoints", unreadable));
    setSendAttempts(decodeTable<SendAttempt>(db, "SELECT data FROM send_attempts", unreadable));
    setFreshness(decodeTable<SourceFreshness>(db, "SELECT data FROM source_freshness", unreadable));

    // The project index comes from projects.json; its mirror tables are read so that an unreadable
    // row keeps the store from overwriting it, and so that opening can tell whether they hold the
    // index the file gives.
    IndexRows indexRows;
    for (Person &person : decodeTable<Person>(db, "SELECT data FROM people", unreadable))
        indexRows.people.insert(person.id, std::move(person));
    for (Project &project : decodeTable<Project>(db, "SELECT data FROM projects", unreadable))
        indexRows.projects.insert(project.id, std::move(project));
    for (Place &place : decodeTable<Place>(db, "SELECT data FROM places", unreadable))
        indexRows.places.insert(place.id, std::move(place));
    m_loadedIndexRows = std::move(indexRows);
    (void)decodeTable<Relationship>(db, "SELECT data FROM relationships", unreadable);
    (void)decodeTable<PlaybookRule>(db, "SELECT data FROM playbooks", unreadable);
}

bool Store::saveScanBatch(const QSet<QString> &observationIDs)
{
    settleSave();
    if (m_readOnly || !m_db)
        return false;
    SQLite &db = *m_db;
    try {
        db.transaction([&] {
            // In list order, so a repeated identifier keeps its later record, as a save does.
            for (const Observation &observation : std::as_const(m_observations)) {
                if (observationIDs.contains(observation.id))
                    db.exec(insertInto("observations"), {observation.id, StoreJson::json(observation)});
            }
            if (m_scanState)
                db.exec("INSERT OR REPLACE INTO kv(key,value) VALUES ('scan',?)", {StoreJson::json(*m_scanState)});
        });
        // Written here, past the saves' record of what the row holds.
        m_committed.settings.remove(QStringLiteral("scan"));
    } catch (const std::exception &error) {
        noteSaveFailure(error);
        return false;
    }
    qCDebug(storeLog).nospace() << "scan batch saved: " << observationIDs.size() << " observations";
    return true;
}

} // namespace Corvick

// Opening the data folder: resolve, lock, default files, database, migration, load, first save.
#include "CorvickCore/Persistence/DataFolder.hpp"
#include "CorvickCore/Persistence/Defaults.hpp"
#include "CorvickCore/Persistence/Migration.hpp"
#include "CorvickCore/Persistence/NewDatabase.hpp"
#include "CorvickCore/Persistence/WalCheckpointer.hpp"
#include "CorvickCore/Process/RunFiles.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "Foundation/FileSystem.hpp"
#include "Foundation/PrivateFiles.hpp"

#include <QFileInfo>

namespace Corvick {

namespace {

// A database of the current version holds the tables that version has had from its start (not
// the held sends', which came later within it); one without some of them was changed outside
// Corvick, and making them afresh would pass for a new start. One that holds no table at all
// (SQLite's own aside) holds nothing to keep, and the migration makes them all.
void refuseMissingTables(SQLite &db)
{
    QStringList present;
    for (const SQLRow &row : db.rows("SELECT name FROM sqlite_master WHERE type = 'table'"))
        present.append(row.value(0).string().value_or(QString()));
    present.removeIf([](const QString &name) { return name.startsWith(QLatin1String("sqlite_")); });
    if (present.isEmpty())
        return;
    QStringList missing;
    for (const char *table : {"audit", "conversations", "endpoints", "kv", "loop_conversations", "loops", "messages",
                              "people", "projects", "runs", "send_attempts", "send_claims", "steps"}) {
        if (!present.contains(QLatin1String(table)))
            missing.append(QLatin1String(table));
    }
    if (!missing.isEmpty())
        throw CorvickError(QStringLiteral("the tables %1 of its version %2 are missing, so it was changed outside "
                                          "Corvick; it is left as it is")
                               .arg(missing.join(QStringLiteral(", ")))
                               .arg(Schema::kVersion));
}

} // namespace

void Store::open(const std::optional<QString> &home)
{
    m_home = DataFolder::resolve(home, qgetenv("CORVICK_HOME"));

    // Nothing in a folder someone else could have prepared is read, written or run: the store
    // stays empty, as for a folder held elsewhere. Checked by the parents it would get before it
    // is made, and once more as made. From the first check on the folder is reached where the links
    // on the way led then, never through them again: their owner could point them elsewhere.
    const auto refuse = [this] {
        DataFolder::Checked checked = DataFolder::check(m_home);
        if (checked.refusal) {
            m_folderRefused = true;
            block(*checked.refusal);
            return true;
        }
        m_home = std::move(checked.folder);
        return false;
    };
    if (refuse())
        return;
    if (const auto error = DataFolder::create(m_home)) {
        block(QStringLiteral("Can't use the data folder ") + m_home + QStringLiteral(": ") + *error +
              QStringLiteral(". Changes here won't be saved."));
        return;
    }
    if (refuse())
        return;
    const DataFolder::Lock lock = DataFolder::lock(m_home);
    m_lockFD = lock.fd;
    if (!lock.held) {
        if (lock.heldElsewhere)
            block(QStringLiteral("Another Corvick is using ") + m_home +
                  QStringLiteral(". Changes here won't be saved."));
        else
            block(QStringLiteral("Can't use ") + filePath(QStringLiteral("corvick.lock")) + QStringLiteral(": ") +
                  lock.error + QStringLiteral(". Changes here won't be saved."));
        return;
    }

    // A folder or database left by an earlier design may be readable by others; SQLite would give
    // the -wal and -shm files it creates that same mode, so the modes are fixed before it opens.
    Foundation::PrivateFiles::secureFolder(m_home);
    // Run files (system prompts, schemas, codex answers) of runs a kill ended before they could
    // remove them: triage runs in the folder itself, the agent, chat and summary runs in theirs.
    const QStringList runFiles{QStringLiteral("system-*.txt"), QStringLiteral("schema-*.json"),
                               QStringLiteral("codex-*.json")};
    for (const QString &folder : {m_home, filePath(QStringLiteral("agent")), filePath(QStringLiteral("chat")),
                                  filePath(QStringLiteral("summary-work"))})
        RunFiles::sweep(folder, runFiles);
    Defaults::install(m_home);

    const QString dbPath = filePath(QStringLiteral("corvick.db"));
    bool wasCurrent = false;
    // A database this folder never finished is made again; one with anything in it is opened and
    // judged. A new one is built out of sight and put in place whole (NewDatabase), so no stop of
    // a first start, at any moment, leaves a file that every later start would have to refuse.
    NewDatabase::sweep(m_home);
    const NewDatabase::Found found = NewDatabase::look(dbPath);
    if (found == NewDatabase::Found::notAFile) {
        m_databaseFailed = true;
        block(QStringLiteral("Can't open corvick.db: %1 is not a regular file; it is left as it is.").arg(dbPath));
    } else
        try {
            if (found != NewDatabase::Found::database)
                NewDatabase::make(dbPath, m_clock.now());
            Foundation::PrivateFiles::precreate(dbPath);
            Foundation::PrivateFiles::secureDatabase(dbPath);
            // A database a newer Corvick wrote is refused while the file is still as that one left it.
            auto db = std::make_unique<SQLite>(
                SQLite::openOwn(dbPath, {}, [](SQLite &opened) { (void)refuseNewer(opened); }));
            // A commit returns once it is on the disk; only a save of the sources' health alone
            // relaxes this, for its own commit (see `save`).
            db->exec("PRAGMA synchronous = FULL");
            // Sorts and statement journals stay in memory: loading the steps in order sorts tens of
            // megabytes, and a save that rewrites a table journals its old pages; in temporary files
            // both were written out and read back for nothing.
            db->exec("PRAGMA temp_store = MEMORY");
            const QList<SQLRow> version = db->rows("PRAGMA user_version");
            // A database just made holds no rows yet; its first save writes every table as a
            // migrated one's does.
            wasCurrent = found == NewDatabase::Found::database && !version.isEmpty() &&
                         version.first().value(0).intValue() == Schema::kVersion;
            if (wasCurrent)
                refuseMissingTables(*db);
            migrate(*db, m_clock.now());
            createStoreTables(*db);
            // Commits leave copying the log into the file, and waiting for the disk to take it, to a
            // thread of its own.
            m_checkpointer = std::make_unique<WalCheckpointer>(dbPath);
            m_checkpointer->attach(db->handle());
            m_db = std::move(db);
        } catch (const Error &error) {
            QString reason = error.message();
            if (const QStringList files = Foundation::PrivateFiles::unwritable(dbPath); !files.isEmpty())
                reason += QStringLiteral(" (") + files.join(QStringLiteral("; ")) + QLatin1Char(')');
            m_databaseFailed = true;
            block(QStringLiteral("Can't open corvick.db: ") + reason);
        }

    load();
    m_rewriteAll = !wasCurrent;
    loadSetup();
    const bool hadLegacyFlags = QFileInfo::exists(filePath(QStringLiteral("flags.json")));
    importLegacyJSON();
    // An owner whose jobs came from the earlier design has been through setup already.
    if (hadLegacyFlags && !m_setupCompletedAt && !m_loops.isEmpty() && !m_readOnly)
        setSetupCompletedAt(m_clock.now());
    loadProjects();
    // An index read as the database already holds it needs no writing; anything that changes it
    // later marks it again.
    if (loadedIndexRowsHold(m_projects))
        m_changed.remove(&m_projects);
    m_loadedIndexRows.reset();
    if (!m_readOnly)
        save();
}

} // namespace Corvick

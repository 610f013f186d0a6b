// The index database and reindexing: schema, full-text table upkeep, pass outcomes and rollback.
#include "VaultTestSupport.hpp"

#include "VaultKit/SQLite.hpp"

#include <linux/capability.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <utime.h>

namespace VaultIndexTestsFile {
namespace {

using namespace VaultKit;

// Folder permissions as an ordinary user meets them: the file-access override capabilities are
// dropped from this thread's effective set (a test run as root would otherwise read every folder)
// and raised again on destruction.
class WithoutAccessOverride
{
public:
    WithoutAccessOverride()
    {
        m_ok = ::syscall(SYS_capget, &m_header, m_saved) == 0;
        if (!m_ok)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_ok = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutAccessOverride()
    {
        if (m_ok)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutAccessOverride(const WithoutAccessOverride &) = delete;
    WithoutAccessOverride &operator=(const WithoutAccessOverride &) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_ok = false;
};

class IndexTest : public VaultTest::VaultTest
{
protected:
    [[nodiscard]] qint64 count(const QString &sql) const
    {
        SQLite db(path(QStringLiteral("index.sqlite")));
        return db.rows(sql).first().value(QStringLiteral("n")).toLongLong();
    }
    [[nodiscard]] QStringList column(const QString &sql, const QString &name) const
    {
        SQLite db(path(QStringLiteral("index.sqlite")));
        QStringList values;
        for (const Row &row : db.rows(sql))
            values.append(row.value(name, QStringLiteral("<null>")));
        return values;
    }
    void setTime(const QString &relative, time_t seconds) const
    {
        const utimbuf times{seconds, seconds};
        ASSERT_EQ(::utime(QFile::encodeName(vault(relative)).constData(), &times), 0);
    }
};

TEST_F(IndexTest, SqliteWrapperBindsTextAndReportsErrors)
{
    SQLite db(path(QStringLiteral("w.sqlite")));
    db.rows(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)"));
    for (int i = 1; i <= 12; ++i)
        db.rows(QStringLiteral("INSERT INTO t(id,v) VALUES(?,?)"), {QString::number(i), std::nullopt});
    // Text arguments still compare and limit as numbers through column affinity.
    const auto rows = db.rows(QStringLiteral("SELECT id,v FROM t WHERE id > ? ORDER BY id LIMIT ?"),
                              {QStringLiteral("9"), QStringLiteral("2")});
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value(QStringLiteral("id")), QStringLiteral("10"));
    EXPECT_FALSE(rows[0].contains(QStringLiteral("v")));
    EXPECT_EQ(db.rows(QStringLiteral("PRAGMA foreign_keys")).first().value(QStringLiteral("foreign_keys")), "1");
    try {
        db.rows(QStringLiteral("SELECT nope FROM t"));
        FAIL();
    } catch (const VaultError &error) {
        EXPECT_EQ(error.kind(), VaultError::Kind::Sqlite);
        EXPECT_EQ(error.message(), QStringLiteral("no such column: nope"));
    }
    EXPECT_THROW(SQLite(path(QStringLiteral("missing/folder/x.sqlite"))), VaultError);
}

// The index holds note text: the file and the companions SQLite creates are the owner's alone,
// also when an older index was left readable by others.
TEST_F(IndexTest, IndexFilesArePrivate)
{
    const auto modeOf = [](const QString &file) {
        struct stat info
        {
        };
        return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_mode & 0777 : 0u;
    };
    const QString file = path(QStringLiteral("private.sqlite"));
    {
        SQLite db(file);
        db.rows(QStringLiteral("CREATE TABLE t(v TEXT)"));
    }
    for (const QString &name : {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")})
        ::chmod(QFile::encodeName(name).constData(), 0644);
    SQLite db(file);
    db.rows(QStringLiteral("INSERT INTO t(v) VALUES(?)"), {QStringLiteral("note text")});
    for (const QString &name : {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")})
        EXPECT_EQ(modeOf(name), 0600u) << name.toStdString();
}

TEST_F(IndexTest, OpensSchemaOnceAndCascadesDeletes)
{
    write(QStringLiteral("n.md"), "---\naliases: [A]\ntags: [t]\n---\n# H\n[[Other]] text\n");
    {
        auto index = open();
        EXPECT_TRUE(index->usesFullTextSearch());
        index->reindexAll();
    }
    auto again = open();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) AS n FROM passages_fts")), 1);
    SQLite db(path(QStringLiteral("index.sqlite")));
    db.rows(QStringLiteral("PRAGMA foreign_keys=ON"));
    db.rows(QStringLiteral("DELETE FROM notes"));
    for (const char *table : {"aliases", "tags", "links", "passages"})
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) AS n FROM %1").arg(QLatin1String(table))), 0) << table;
}

// The index only mirrors the notes: a damaged file (a damaged header, or damaged pages under a
// sound one) is made anew and filled by the next pass; what cannot be opened at all is named.
TEST_F(IndexTest, ADamagedIndexIsRebuiltAndAnUnopenableOneNamed)
{
    write(QStringLiteral("n.md"), "# Keys\nThe spare key is at the office.\n");
    const QString file = path(QStringLiteral("index.sqlite"));
    QByteArray noise(256 * 1024, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    // A database whose pages were overwritten past its header is malformed rather than foreign.
    {
        auto index = open();
        index->reindexAll();
    }
    QFile::remove(file + QStringLiteral("-wal"));
    QFile::remove(file + QStringLiteral("-shm"));
    QByteArray cut = CorvickTest::readFile(file);
    cut.replace(100, cut.size() - 100, QByteArray(cut.size() - 100, '\x5a'));
    for (const QByteArray &damage : {noise, QByteArray("not a database at all"), cut}) {
        ASSERT_TRUE(CorvickTest::writeFile(file, damage));
        CorvickTest::writeFile(file + QStringLiteral("-wal"), "stale");
        std::shared_ptr<VaultIndex> index;
        ASSERT_NO_THROW(index = open()) << damage.left(20).toStdString();
        EXPECT_EQ(index->reindexAll().added.size(), 1);
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) AS n FROM passages")), 1);
    }

    // A sound header and schema over a damaged page of the notes' text: open reads none of it, so
    // only the check on opening finds it.
    QFile::remove(file);
    QFile::remove(file + QStringLiteral("-wal"));
    QFile::remove(file + QStringLiteral("-shm"));
    for (int i = 0; i < 40; ++i)
        write(QStringLiteral("long%1.md").arg(i), "# Long\n" + QByteArray(2000, char('a' + i % 26)) + "\n");
    {
        auto index = open();
        index->reindexAll();
    }
    QFile::remove(file + QStringLiteral("-wal"));
    QFile::remove(file + QStringLiteral("-shm"));
    QByteArray pages = CorvickTest::readFile(file);
    const qsizetype pageSize = 4096;
    ASSERT_EQ(pages.size() % pageSize, 0);
    pages.replace(pages.size() - pageSize, pageSize, QByteArray(pageSize, '\x5a'));
    ASSERT_TRUE(CorvickTest::writeFile(file, pages));
    {
        auto index = open();
        EXPECT_EQ(index->reindexAll().added.size(), 41) << "the damaged file was kept";
    }
    SQLite checked(file);
    EXPECT_EQ(checked.rows(QStringLiteral("PRAGMA quick_check")).value(0).value(QStringLiteral("quick_check")),
              QStringLiteral("ok"));

    for (const bool fifo : {true, false}) {
        QFile::remove(file);
        QFile::remove(file + QStringLiteral("-wal"));
        QFile::remove(file + QStringLiteral("-shm"));
        ASSERT_TRUE(fifo ? ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0 : QDir().mkpath(file));
        try {
            (void)open();
            ADD_FAILURE() << "opened " << (fifo ? "a FIFO" : "a folder");
        } catch (const VaultError &error) {
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("Couldn't open ") + file + QStringLiteral(": ")))
                << error.message().toStdString();
        }
        EXPECT_EQ(QFileInfo(file).isDir(), !fifo) << "left in place";
        EXPECT_TRUE(QFileInfo::exists(file)) << "left in place";
    }
}

TEST_F(IndexTest, RebuildsAnOlderOrLaggingFullTextTable)
{
    // An older file's table kept its own copy of the text; a lagging one (a crash mid-fill, or a
    // build without the module) misses passages. Both are marked by an older layout number.
    for (const bool olderLayout : {true, false}) {
        SCOPED_TRACE(olderLayout ? "older layout" : "lagging table");
        QFile::remove(path(QStringLiteral("index.sqlite")));
        write(QStringLiteral("a.md"), "alpha words\n# Two\nbeta words\n");
        open()->reindexAll();
        {
            SQLite db(path(QStringLiteral("index.sqlite")));
            if (olderLayout) {
                db.rows(QStringLiteral("DROP TABLE passages_fts"));
                db.rows(QStringLiteral("CREATE VIRTUAL TABLE passages_fts USING fts5(heading, text, "
                                       "tokenize='porter unicode61')"));
                db.rows(QStringLiteral("INSERT INTO passages_fts(rowid,heading,text) SELECT id,heading,text FROM "
                                       "passages WHERE ord=0"));
            } else {
                db.rows(QStringLiteral("INSERT INTO passages_fts(passages_fts) VALUES('delete-all')"));
            }
            db.rows(QStringLiteral("PRAGMA user_version=0"));
        }
        auto index = open();
        ASSERT_TRUE(index->usesFullTextSearch());
        EXPECT_EQ(index->search(QStringLiteral("beta"), 5).size(), 1);
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) AS n FROM sqlite_master WHERE name='passages_fts' AND "
                                       "sql LIKE '%content=''passages''%'")),
                  1);
        // The rebuilt table forgets an edited note's old words and learns its new ones.
        write(QStringLiteral("a.md"), "alpha words\n# Two\ngamma words\n");
        index->reindexAll();
        EXPECT_TRUE(index->search(QStringLiteral("beta"), 5).isEmpty());
        EXPECT_EQ(index->search(QStringLiteral("gamma"), 5).size(), 1);
        EXPECT_EQ(index->search(QStringLiteral("alpha"), 5).size(), 1);
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) AS n FROM passages_fts WHERE passages_fts MATCH 'words'")), 2);
        SQLite db(path(QStringLiteral("index.sqlite")));
        EXPECT_NO_THROW(db.rows(QStringLiteral("INSERT INTO passages_fts(passages_fts) VALUES('integrity-check')")));
    }
}

TEST_F(IndexTest, FallsBackToSubstringSearchWithoutTheModule)
{
    write(QStringLiteral("b.md"), "Second Apple pie\n");
    write(QStringLiteral("a.md"), "first apple tart\n");
    open()->reindexAll();
    {
        // Make passages_fts name a module this SQLite does not have.
        SQLite db(path(QStringLiteral("index.sqlite")));
        db.rows(QStringLiteral("DROP TABLE passages_fts"));
        db.rows(QStringLiteral("PRAGMA writable_schema=ON"));
        db.rows(
            QStringLiteral("INSERT INTO sqlite_master(type,name,tbl_name,rootpage,sql) VALUES('table','passages_fts',"
                           "'passages_fts',0,'CREATE VIRTUAL TABLE passages_fts USING nosuch(heading,text)')"));
    }
    auto index = open();
    EXPECT_FALSE(index->usesFullTextSearch());
    const auto hits = index->search(QStringLiteral("APPLE"), 10);
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(hits[0].path, real(QStringLiteral("a.md")));
    EXPECT_EQ(hits[0].score, 0);
    EXPECT_EQ(hits[0].snippet, QStringLiteral("first apple tart"));
    // Writes skip the full-text table entirely.
    write(QStringLiteral("c.md"), "apple crumble\n");
    EXPECT_EQ(index->reindexAll().added, QStringList{real(QStringLiteral("c.md"))});
}

TEST_F(IndexTest, PassOutcomes)
{
    write(QStringLiteral("keep.md"), "keep\n");
    write(QStringLiteral("touch.md"), "touch\n");
    write(QStringLiteral("edit.md"), "# One\nfirst [[Target.MD]]\n");
    write(QStringLiteral("move.md"), "move\n");
    write(QStringLiteral("plain.md"), "no front matter\n");
    auto index = open();
    const ReindexReport first = index->reindexAll();
    EXPECT_EQ(first.added.size(), 5);
    EXPECT_EQ(column(QStringLiteral("SELECT frontmatter_json FROM notes WHERE title='plain'"),
                     QStringLiteral("frontmatter_json")),
              QStringList{QStringLiteral("{}")});
    EXPECT_EQ(column(QStringLiteral("SELECT target||'|'||target_norm AS l FROM links"), QStringLiteral("l")),
              QStringList{QStringLiteral("Target.MD|target")});
    const QStringList oldIds = column(QStringLiteral("SELECT p.id FROM passages p JOIN notes n ON n.id=p.note_id "
                                                     "WHERE n.title='edit'"),
                                      QStringLiteral("id"));

    const ReindexReport quiet = index->reindexAll();
    EXPECT_EQ(quiet.unchanged.size(), 5);
    EXPECT_TRUE(quiet.added.isEmpty() && quiet.updated.isEmpty() && quiet.removed.isEmpty());

    const qint64 highest = count(QStringLiteral("SELECT max(id) AS n FROM passages"));
    setTime(QStringLiteral("touch.md"), 1000000000);
    write(QStringLiteral("edit.md"), "# One\nsecond\n");
    QFile::rename(vault(QStringLiteral("move.md")), vault(QStringLiteral("moved.md")));
    const ReindexReport changed = index->reindexAll();
    EXPECT_EQ(changed.updated, QStringList{real(QStringLiteral("edit.md"))});
    EXPECT_EQ(changed.removed, QStringList{real(QStringLiteral("move.md"))});
    EXPECT_EQ(changed.added, QStringList{real(QStringLiteral("moved.md"))});
    EXPECT_TRUE(changed.unchanged.contains(real(QStringLiteral("touch.md"))));
    EXPECT_EQ(column(QStringLiteral("SELECT mtime FROM notes WHERE title='touch'"), QStringLiteral("mtime")),
              QStringList{QStringLiteral("1000000000.0")});
    EXPECT_TRUE(column(QStringLiteral("SELECT * FROM links"), QStringLiteral("target")).isEmpty());
    // An edited note's passages get new ids, above every id given before.
    const QStringList newIds = column(QStringLiteral("SELECT p.id FROM passages p JOIN notes n ON n.id=p.note_id "
                                                     "WHERE n.title='edit'"),
                                      QStringLiteral("id"));
    ASSERT_EQ(newIds.size(), 1);
    EXPECT_GT(newIds[0].toLongLong(), highest);
    EXPECT_FALSE(oldIds.isEmpty());
}

// An edited note keeps its row, and its aliases, tags and links unless they changed: what the
// index holds for it afterwards is what a fresh index of the edited file holds, and search meets
// its new words only.
TEST_F(IndexTest, AnEditedNoteHoldsWhatAFreshIndexWould)
{
    const QByteArray before = "---\naliases: [Old Name, Other Name]\ntags: [red, blue]\n---\n# Part\nsee "
                              "[[Target|label]] and [[Second#Sec]] oldword\n";
    struct Case
    {
        const char *what;
        QByteArray after;
    } cases[] = {
        {"body only", "---\naliases: [Old Name, Other Name]\ntags: [red, blue]\n---\n# Part\nsee [[Target|label]] "
                      "and [[Second#Sec]] newerword\n# More\nanother\n"},
        {"alias renamed", "---\naliases: [New Name, Other Name]\ntags: [red, blue]\n---\n# Part\nsee "
                          "[[Target|label]] and [[Second#Sec]] newerword\n"},
        {"aliases reordered", "---\naliases: [Other Name, Old Name]\ntags: [red, blue]\n---\n# Part\nsee "
                              "[[Target|label]] and [[Second#Sec]] newerword\n"},
        {"tag dropped", "---\naliases: [Old Name, Other Name]\ntags: [red]\n---\n# Part\nsee [[Target|label]] and "
                        "[[Second#Sec]] newerword\n"},
        {"link heading and label", "---\naliases: [Old Name, Other Name]\ntags: [red, blue]\n---\n# Part\nsee "
                                   "[[Target]] and [[Second#Other|x]] newerword\n"},
        {"link added", "---\naliases: [Old Name, Other Name]\ntags: [red, blue]\n---\n# Part\nsee [[Target|label]] "
                       "and [[Second#Sec]] [[Third]] newerword\n"},
        {"everything gone", "newerword\n"},
    };
    const auto rowsOfNote = [this] {
        QStringList rows;
        for (const char *sql : {"SELECT alias||'|'||alias_norm AS r FROM aliases ORDER BY rowid",
                                "SELECT tag_norm AS r FROM tags ORDER BY rowid",
                                "SELECT target||'|'||target_norm||'|'||coalesce(heading,'-')||'|'||coalesce(alias,'-') "
                                "AS r FROM links ORDER BY rowid",
                                "SELECT title||'|'||rel_path||'|'||hash||'|'||size AS r FROM notes",
                                "SELECT ord||'|'||coalesce(heading,'-')||'|'||text AS r FROM passages ORDER BY ord"})
            rows += column(QString::fromLatin1(sql), QStringLiteral("r")) << QStringLiteral("--");
        return rows;
    };
    const auto dropIndex = [this] {
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(path(QStringLiteral("index.sqlite") + QLatin1String(suffix)));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dropIndex();
        write(QStringLiteral("n.md"), before);
        auto index = open();
        index->reindexAll();
        const QString noteId = column(QStringLiteral("SELECT id FROM notes"), QStringLiteral("id")).value(0);
        // Every edit changes the size, so the pass reads the file whatever the clock's resolution.
        write(QStringLiteral("n.md"), c.after);
        EXPECT_EQ(index->reindexAll().updated, QStringList{real(QStringLiteral("n.md"))});
        EXPECT_EQ(column(QStringLiteral("SELECT id FROM notes"), QStringLiteral("id")), QStringList{noteId});
        const QStringList edited = rowsOfNote();
        EXPECT_TRUE(index->search(QStringLiteral("oldword"), 5).isEmpty());
        EXPECT_EQ(index->search(QStringLiteral("newerword"), 5).size(), 1);
        index.reset();
        dropIndex();
        open()->reindexAll();
        EXPECT_EQ(edited, rowsOfNote());
    }
}

TEST_F(IndexTest, PagingCursorSeesAnEditedLastNote)
{
    write(QStringLiteral("a.md"), "one\n");
    write(QStringLiteral("z.md"), "# A\nlast one\n# B\nlast two\n");
    auto index = open();
    index->reindexAll();
    const auto page = index->scanPassages(0, 10);
    ASSERT_EQ(page.size(), 3);
    const qint64 cursor = page.last().id;
    write(QStringLiteral("z.md"), "# A\nlast one edited\n# B\nlast two\n");
    index->reindex(QStringList{vault(QStringLiteral("z.md"))});
    const auto next = index->scanPassages(cursor, 10);
    ASSERT_EQ(next.size(), 2);
    EXPECT_EQ(next[0].text, QStringLiteral("last one edited"));
    EXPECT_EQ(index->scanPassages(0, 0).size(), 1);
}

TEST_F(IndexTest, SelectionScopeAndDeletedPaths)
{
    write(QStringLiteral("proj/a.md"), "a\n");
    write(QStringLiteral("project/b.md"), "b\n");
    write(QStringLiteral("gone.md"), "g\n");
    auto index = open();
    index->reindexAll();
    QFile::remove(vault(QStringLiteral("project/b.md")));
    QFile::remove(vault(QStringLiteral("gone.md")));
    // A sibling whose name merely begins with the selected folder's name stays out of scope.
    const ReindexReport folder = index->reindex(QStringList{vault(QStringLiteral("proj"))});
    EXPECT_EQ(folder.unchanged, QStringList{real(QStringLiteral("proj/a.md"))});
    EXPECT_TRUE(folder.removed.isEmpty());
    EXPECT_EQ(index->reindex(QStringList{vault(QStringLiteral("gone.md"))}).removed,
              QStringList{real(QStringLiteral("gone.md"))});
    // The same file reached twice in one pass is handled once.
    write(QStringLiteral("proj/c.md"), "c\n");
    const ReindexReport twice =
        index->reindex(QStringList{vault(QStringLiteral("proj")), vault(QStringLiteral("proj/c.md"))});
    EXPECT_EQ(twice.added, QStringList{real(QStringLiteral("proj/c.md"))});
    const ReindexReport none = index->reindex(QStringList{});
    EXPECT_TRUE(none.added.isEmpty() && none.unchanged.isEmpty() && none.removed.isEmpty());
}

TEST_F(IndexTest, FailedPassRollsBackAndVanishedFilesAreRemoved)
{
    write(QStringLiteral("a.md"), "a\n");
    write(QStringLiteral("b.md"), "b\n");
    write(QStringLiteral("d.md"), "d\n");
    auto index = open();
    index->reindexAll();
    write(QStringLiteral("a.md"), "a changed\n");
    write(QStringLiteral("b.md"), "b changed\n");
    write(QStringLiteral("c.md"), "c\n");
    // The removed note's passages are dropped before the pass fails: the full-text table must not
    // be told of them later.
    QFile::remove(vault(QStringLiteral("d.md")));
    index->beforeRead = [&](const QString &file) {
        if (file.endsWith(QLatin1String("c.md")))
            throw std::runtime_error("read refused");
    };
    EXPECT_THROW(index->reindexAll(), std::runtime_error);
    EXPECT_EQ(column(QStringLiteral("SELECT text FROM passages ORDER BY text"), QStringLiteral("text")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d")}));
    // A file that vanishes between the scan and its reading is removed, not an error.
    index->beforeRead = [&](const QString &file) {
        if (file.endsWith(QLatin1String("b.md")))
            QFile::remove(file);
    };
    const ReindexReport report = index->reindexAll();
    EXPECT_EQ(report.removed, (QStringList{real(QStringLiteral("d.md")), real(QStringLiteral("b.md"))}));
    EXPECT_EQ(report.updated, QStringList{real(QStringLiteral("a.md"))});
    EXPECT_EQ(report.added, QStringList{real(QStringLiteral("c.md"))});
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) AS n FROM passages_fts WHERE passages_fts MATCH 'changed'")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) AS n FROM passages_fts WHERE passages_fts MATCH 'b OR d'")), 0);
    SQLite db(path(QStringLiteral("index.sqlite")));
    EXPECT_NO_THROW(db.rows(QStringLiteral("INSERT INTO passages_fts(passages_fts) VALUES('integrity-check')")));
}

TEST_F(IndexTest, RulesFolders)
{
    write(QStringLiteral("Playbooks/p.md"), "p\n");
    write(QStringLiteral("PlaybooksOld/q.md"), "q\n");
    auto index = open({QStringLiteral("/Playbooks/"), QStringLiteral("//"), QString()});
    EXPECT_TRUE(index->isRules(QStringLiteral("Playbooks/p.md")));
    EXPECT_TRUE(index->isRules(vault(QStringLiteral("Playbooks/p.md"))));
    EXPECT_TRUE(index->isRules(QStringLiteral("Playbooks")));
    EXPECT_FALSE(index->isRules(QStringLiteral("PlaybooksOld/q.md")));
    EXPECT_FALSE(index->isRules(QStringLiteral("playbooks/p.md")));
    index->reindexAll();
    EXPECT_EQ(column(QStringLiteral("SELECT is_rules FROM notes ORDER BY path"), QStringLiteral("is_rules")),
              (QStringList{QStringLiteral("1"), QStringLiteral("0")}));
}

// A subfolder that cannot be listed is the pass's error, but every other note is indexed and the
// notes already indexed under it stay.
TEST_F(IndexTest, AnUnreadableSubfolderIsSkippedAndReported)
{
    write(QStringLiteral("a.md"), "# A\nalpha\n");
    write(QStringLiteral("locked/b.md"), "# B\nbravo\n");
    auto index = open();
    index->reindexAll();
    write(QStringLiteral("c.md"), "# C\ncharlie\n");
    const QByteArray locked = QFile::encodeName(vault(QStringLiteral("locked")));
    ASSERT_EQ(::chmod(locked.constData(), 0), 0);
    {
        WithoutAccessOverride asOwner;
        try {
            index->reindexAll();
            ADD_FAILURE() << "the unreadable folder was not reported";
        } catch (const VaultFileError &error) {
            EXPECT_EQ(error.code(), EACCES);
            EXPECT_TRUE(error.path().endsWith(QLatin1String("/locked")));
        }
    }
    ::chmod(locked.constData(), 0755);
    const QStringList paths = column(QStringLiteral("SELECT path FROM notes ORDER BY path"), QStringLiteral("path"));
    EXPECT_EQ(paths, QStringList({real(QStringLiteral("a.md")), real(QStringLiteral("c.md")),
                                  real(QStringLiteral("locked/b.md"))}));
}

// A full pass leaves no write-ahead log behind: it would otherwise hold a copy of every page written.
TEST_F(IndexTest, AFullPassTruncatesTheLog)
{
    for (int i = 0; i < 50; ++i)
        write(QStringLiteral("n%1.md").arg(i), QByteArray("# Note\n") + QByteArray(4000, 'x') + "\n");
    auto index = open();
    index->reindexAll();
    EXPECT_EQ(QFileInfo(path(QStringLiteral("index.sqlite-wal"))).size(), 0);
}

} // namespace
} // namespace VaultIndexTestsFile

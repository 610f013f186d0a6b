// `corvick --demo-seed` and `--demo-seed invoice` run as real processes with a scratch HOME and
// CORVICK_HOME; the results are read back from corvick.db with SQLite and from the files.
#include "CorvickProcess.hpp"
#include "TestSupport/DemoJobs.hpp"
#include "TestSupport/TestSupport.hpp"

#include "CorvickCore/Store/Store.hpp"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <map>
#include <memory>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DemoSeedProcessTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::ProcessRun;

const QByteArray seeded = "Synthetic demo seeded. Polling and sending are off.\n";
const QByteArray marker = R"({"kind":"corvick-synthetic-preview-v1"})";

const QStringList &previewJobs = CorvickTest::previewJobIDs();

int mode(const QString &file)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// The first column of every row of `sql`, read with the SQLite C API.
QStringList column(const QString &database, const char *sql)
{
    QStringList values;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << database.toStdString();
        sqlite3_close(db);
        return values;
    }
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW)
            values.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
    } else {
        ADD_FAILURE() << sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return values;
}

void exec(const QString &database, const char *sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(database).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A copy of the folder `from` at `to`, each file's bytes and every mode kept.
void copyFolder(const QString &from, const QString &to)
{
    ASSERT_TRUE(QDir().mkpath(to));
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        const QString target = to + entry.mid(from.size());
        if (QFileInfo(entry).isDir())
            ASSERT_TRUE(QDir().mkpath(target));
        else
            ASSERT_TRUE(QFile::copy(entry, target)) << entry.toStdString();
        ASSERT_TRUE(QFile::setPermissions(target, QFile::permissions(entry)));
    }
    ASSERT_TRUE(QFile::setPermissions(to, QFile::permissions(from)));
}

class DemoSeedProcess : public CorvickTest::TempDirTest
{
protected:
    // Each road seeded once on an empty folder per process: several tests start from that result
    // and work on copies of the folder.
    struct Seeded
    {
        QString home;
        ProcessRun run;
    };
    static inline std::unique_ptr<QTemporaryDir> suiteDir;
    static inline std::map<QString, Seeded> seededOnEmpty;
    static void TearDownTestSuite()
    {
        seededOnEmpty.clear();
        suiteDir.reset();
    }
    // The folder `road` ("" for the full road, "invoice") left on an empty folder, and its run.
    static const Seeded &seededEmpty(const QString &road)
    {
        auto found = seededOnEmpty.find(road);
        if (found == seededOnEmpty.end()) {
            if (!suiteDir)
                suiteDir = std::make_unique<QTemporaryDir>();
            const QString home = suiteDir->filePath(road.isEmpty() ? QStringLiteral("full") : road);
            const QStringList extra = road.isEmpty() ? QStringList() : QStringList{road};
            ProcessRun run =
                CorvickTest::runCorvick(QStringList{QStringLiteral("--demo-seed")} + extra, home,
                                        {{QStringLiteral("HOME"), suiteDir->filePath(QStringLiteral("user"))}});
            found = seededOnEmpty.emplace(road, Seeded{home, run}).first;
        }
        return found->second;
    }
    // A folder of this test holding a copy of what `road` leaves on an empty folder.
    QString seededCopy(const QString &road, const QString &name)
    {
        const QString home = folder(name);
        copyFolder(seededEmpty(road).home, home);
        return home;
    }
    QString userHome() const { return path(QStringLiteral("user")); }
    QString folder(const QString &name = QStringLiteral("scratch")) const { return path(name); }
    ProcessRun seed(const QStringList &extra, const QString &home)
    {
        return CorvickTest::runCorvick(QStringList{QStringLiteral("--demo-seed")} + extra, home,
                                       {{QStringLiteral("HOME"), userHome()}});
    }
    QStringList jobs(const QString &home) const
    {
        return column(home + QStringLiteral("/corvick.db"), "SELECT id FROM loops ORDER BY rowid");
    }
    QMap<QString, QByteArray> snapshot(const QString &root) const
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString entry = it.next();
            files.insert(entry, QFileInfo(entry).isFile() ? CorvickTest::readFile(entry) : QByteArray("dir"));
        }
        return files;
    }
    // Every place and person a stored job names is in projects.json.
    void expectJobsNameKnownRecords(const QString &home) const
    {
        const QJsonObject index =
            QJsonDocument::fromJson(CorvickTest::readFile(home + QStringLiteral("/projects.json"))).object();
        QSet<QString> people;
        QSet<QString> places;
        for (const QJsonValue &project : index.value("projects").toArray()) {
            for (const QJsonValue &person : project.toObject().value("people").toArray())
                people.insert(person.toObject().value("id").toString());
            for (const QJsonValue &place : project.toObject().value("places").toArray())
                places.insert(place.toObject().value("id").toString());
        }
        for (const QString &text : column(home + QStringLiteral("/corvick.db"), "SELECT data FROM loops")) {
            const QJsonObject loop = QJsonDocument::fromJson(text.toUtf8()).object();
            const QString id = loop.value("id").toString();
            if (loop.contains("placeID")) {
                EXPECT_TRUE(places.contains(loop.value("placeID").toString())) << id.toStdString();
            }
            if (loop.value("personID").toString() == QLatin1String("tamsel") ||
                loop.value("personID").toString().startsWith(QLatin1String("invoice-")) ||
                loop.value("personID").toString().startsWith(QLatin1String("faucet-"))) {
                EXPECT_TRUE(people.contains(loop.value("personID").toString())) << id.toStdString();
            }
            for (const QJsonValue &party : loop.value("parties").toArray())
                EXPECT_TRUE(people.contains(party.toObject().value("personID").toString())) << id.toStdString();
        }
    }
};

TEST_F(DemoSeedProcess, BothRoadsOnAnEmptyFolder)
{
    const QString full = seededEmpty(QString()).home;
    ProcessRun run = seededEmpty(QString()).run;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, seeded);
    EXPECT_EQ(run.err, QByteArray());
    EXPECT_EQ(CorvickTest::readFile(full + QStringLiteral("/demo-seed.json")), marker);
    EXPECT_EQ(mode(full), 0700);
    for (const char *file : {"config.json", "projects.json", "demo-seed.json", "corvick.db"})
        EXPECT_EQ(mode(full + QLatin1Char('/') + QLatin1String(file)), 0600) << file;
    EXPECT_EQ(jobs(full), previewJobs + QStringList({"invoice-zenith", "faucet-elm"}));
    const QJsonObject config =
        QJsonDocument::fromJson(CorvickTest::readFile(full + QStringLiteral("/config.json"))).object();
    EXPECT_EQ(config.value("quo"), QJsonValue(false));
    EXPECT_TRUE(config.contains("workApps"));
    expectJobsNameKnownRecords(full);
    {
        // The fixture scan left its findings for review, the same-name question among them. The
        // store opens on a copy: later tests start from the seeded folder as the seed left it.
        Store store(seededCopy(QString(), QStringLiteral("full")));
        QStringList found;
        for (const Observation &o : store.observations())
            if (o.source == QLatin1String("scan") && o.status == Observation::Status::provisional)
                found.append(toWord(o.kind) + QLatin1Char(' ') +
                             (o.kind == Observation::Kind::personMerge ? o.text : o.name));
        for (const char *expected : {"personMerge Same name across channels. Same person?", "decisionOwner Helen Marsh",
                                     "placeRole Helen Marsh", "place 22 Oak Ave", "project PMG",
                                     "playbook Vendor estimates go to the owner", "person Garage Door Co."})
            EXPECT_TRUE(found.contains(QString::fromUtf8(expected)))
                << expected << " in " << found.join(", ").toStdString();
    }
    // The seed leaves the folder as its first opening would: opening the copy rewrote none of its
    // records (the people the fixtures added are already linked to their endpoints).
    for (const char *sql : {"SELECT data FROM endpoints ORDER BY rowid", "SELECT data FROM people ORDER BY rowid",
                            "SELECT data FROM loops ORDER BY rowid"})
        EXPECT_EQ(column(folder(QStringLiteral("full")) + QStringLiteral("/corvick.db"), sql),
                  column(full + QStringLiteral("/corvick.db"), sql))
            << sql;

    const QString invoice = seededEmpty(QStringLiteral("invoice")).home;
    run = seededEmpty(QStringLiteral("invoice")).run;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, seeded);
    EXPECT_EQ(CorvickTest::readFile(invoice + QStringLiteral("/demo-seed.json")), marker);
    for (const char *file : {"config.json", "projects.json", "demo-seed.json"})
        EXPECT_EQ(mode(invoice + QLatin1Char('/') + QLatin1String(file)), 0600) << file;
    EXPECT_EQ(jobs(invoice), QStringList{"invoice-zenith"});
    // After its canned re-evaluation the invoice job on its own follows the fixture's rule, which
    // sends vendor estimates to the owner. Beside the preview the first matching rule is the
    // preview's, which names nobody to send to, so the job asks who decides.
    const auto invoiceAction = [](const QString &home) {
        const QStringList loop =
            column(home + QStringLiteral("/corvick.db"), "SELECT data FROM loops WHERE id='invoice-zenith'");
        return QJsonDocument::fromJson(loop.value(0).toUtf8()).object().value("action").toString();
    };
    EXPECT_EQ(invoiceAction(invoice), QStringLiteral("Tell the vendor it's approved"));
    EXPECT_EQ(invoiceAction(full), QStringLiteral("Who decides on repairs at 24 Oak Ave?"));
    const QByteArray defaults = CorvickTest::readFile(invoice + QStringLiteral("/config.json"));
    EXPECT_TRUE(defaults.startsWith("{\n  \"agentAllowedTools\": [\n")) << "the store's pretty form";
    EXPECT_EQ(QJsonDocument::fromJson(defaults).object().value("quo"), QJsonValue(true));
    EXPECT_FALSE(QJsonDocument::fromJson(defaults).object().contains("workApps"));
    expectJobsNameKnownRecords(invoice);

    // Only the last argument decides: "invoice" followed by another word is the full road.
    const QString last = folder(QStringLiteral("last"));
    run = seed({QStringLiteral("invoice"), QStringLiteral("again")}, last);
    EXPECT_EQ(run.out, seeded);
    EXPECT_EQ(jobs(last).size(), 32);
}

TEST_F(DemoSeedProcess, RefusalsPrintOneLine)
{
    QDir().mkpath(userHome() + QStringLiteral("/.corvick"));
    CorvickTest::writeFile(folder(QStringLiteral("busy/notes.txt")), "mine");
    CorvickTest::writeFile(folder(QStringLiteral("plain")), "a file");
    struct Case
    {
        const char *name;
        QString home;
        QByteArray line;
    };
    const Case cases[] = {
        {"unset", QString(), "Refused: --demo-seed requires an absolute CORVICK_HOME scratch folder.\n"},
        {"relative", QStringLiteral("scratch"),
         "Refused: --demo-seed requires an absolute CORVICK_HOME scratch folder.\n"},
        {"the real folder", userHome() + QStringLiteral("/.Corvick/sub"),
         "Refused: Demo seeding refuses the real data folder.\n"},
        {"not empty", folder(QStringLiteral("busy")),
         "Refused: Demo seeding requires an empty folder or an existing demo marker.\n"},
        {"a plain file", folder(QStringLiteral("plain")), "Refused: Not a directory\n"},
    };
    const QMap<QString, QByteArray> before = snapshot(path());
    for (const Case &c : cases) {
        for (const QStringList &road : {QStringList(), QStringList{QStringLiteral("invoice")}}) {
            SCOPED_TRACE(std::string(c.name) + (road.isEmpty() ? " (full)" : " (invoice)"));
            const ProcessRun run = seed(road, c.home);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out, c.line);
            EXPECT_EQ(run.err, QByteArray());
            EXPECT_EQ(snapshot(path()), before);
        }
    }
}

// The fixtures' jobs, their steps and the messages of their conversations, as stored.
QStringList fixtureRecords(const QString &home)
{
    const QString db = home + QStringLiteral("/corvick.db");
    QStringList records =
        column(db, "SELECT data FROM loops WHERE id IN ('invoice-zenith','faucet-elm') ORDER BY id") +
        column(db, "SELECT data FROM steps WHERE loop_id IN ('invoice-zenith','faucet-elm') ORDER BY id");
    QSet<QString> conversations;
    for (const QString &loop : column(db, "SELECT data FROM loops WHERE id IN ('invoice-zenith','faucet-elm')"))
        for (const QJsonValue &id : QJsonDocument::fromJson(loop.toUtf8()).object().value("conversationIDs").toArray())
            conversations.insert(id.toString());
    EXPECT_FALSE(conversations.isEmpty());
    QStringList messages;
    for (const QString &message : column(db, "SELECT data FROM messages"))
        if (conversations.contains(
                QJsonDocument::fromJson(message.toUtf8()).object().value("conversationID").toString()))
            messages.append(message);
    messages.sort();
    return records + messages;
}

// How many messages each conversation holds, as stored.
QMap<QString, int> messagesPerConversation(const QString &home)
{
    QMap<QString, int> counts;
    for (const QString &id : column(home + QStringLiteral("/corvick.db"), "SELECT conversation_id FROM messages"))
        ++counts[id];
    return counts;
}

TEST_F(DemoSeedProcess, ReseedingInBothOrders)
{
    ASSERT_EQ(seededEmpty(QString()).run.out, seeded);
    const QString a = seededCopy(QString(), QStringLiteral("fullFirst"));
    const QStringList fixtures = fixtureRecords(a);
    const QMap<QString, int> ledger = messagesPerConversation(a);
    const QStringList invoiceSteps =
        column(a + QStringLiteral("/corvick.db"), "SELECT data FROM steps WHERE loop_id='invoice-zenith' ORDER BY id");
    ASSERT_EQ(seed({QStringLiteral("invoice")}, a).out, seeded);
    EXPECT_EQ(jobs(a), previewJobs + QStringList({"invoice-zenith", "faucet-elm"}));
    EXPECT_EQ(
        column(a + QStringLiteral("/corvick.db"), "SELECT data FROM steps WHERE loop_id='invoice-zenith' ORDER BY id"),
        invoiceSteps)
        << "the invoice job is left as it was";
    expectJobsNameKnownRecords(a);
    ASSERT_EQ(seed({}, a).out, seeded);
    EXPECT_EQ(jobs(a), previewJobs + QStringList({"invoice-zenith", "faucet-elm"}));
    expectJobsNameKnownRecords(a);
    EXPECT_EQ(fixtureRecords(a), fixtures) << "the fixtures' jobs and their messages are left as they were";
    EXPECT_EQ(messagesPerConversation(a), ledger) << "the preview's and the scan's conversations are written afresh";

    ASSERT_EQ(seededEmpty(QStringLiteral("invoice")).run.out, seeded);
    const QString b = seededCopy(QStringLiteral("invoice"), QStringLiteral("invoiceFirst"));
    ASSERT_EQ(seed({}, b).out, seeded);
    EXPECT_EQ(jobs(b), previewJobs + QStringList({"invoice-zenith", "faucet-elm"}));
    expectJobsNameKnownRecords(b);
}

TEST_F(DemoSeedProcess, ALockedFolderIsRefusedBeforeAnyWrite)
{
    // A demo folder the window holds.
    const QString home = folder();
    CorvickTest::writeFile(home + QStringLiteral("/demo-seed.json"), marker);
    const int fd =
        ::open(QFile::encodeName(home + QStringLiteral("/corvick.lock")).constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const QMap<QString, QByteArray> before = snapshot(home);
    for (const QStringList &road : {QStringList(), QStringList{QStringLiteral("invoice")}}) {
        const ProcessRun run = seed(road, home);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.startsWith("Refused: Another Corvick is using ")) << run.out.toStdString();
        EXPECT_EQ(run.out.count('\n'), 1);
        EXPECT_EQ(snapshot(home), before);
    }
    ::close(fd);
}

TEST_F(DemoSeedProcess, FailingSavesAreRefusedWithoutRunningAhead)
{
    // A demo folder whose database refuses ledger messages: the dataset's final save fails.
    ASSERT_EQ(seededEmpty(QStringLiteral("invoice")).run.out, seeded);
    const QString home = seededCopy(QStringLiteral("invoice"), QStringLiteral("scratch"));
    exec(home + QStringLiteral("/corvick.db"),
         "CREATE TRIGGER refuse BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    QFile::remove(home + QStringLiteral("/demo-seed.json"));
    CorvickTest::writeFile(home + QStringLiteral("/demo-seed.json"), marker + " ");
    ProcessRun run = seed({}, home);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.startsWith("Refused: ") && run.out.contains("disk full")) << run.out.toStdString();
    EXPECT_EQ(CorvickTest::readFile(home + QStringLiteral("/demo-seed.json")), marker + " ")
        << "no marker written by the failed road";

    // The invoice fixture's save fails: projects.json stays as the database last saw it.
    const QString other = folder(QStringLiteral("other"));
    QDir().mkpath(other);
    CorvickTest::writeFile(other + QStringLiteral("/demo-seed.json"), marker);
    ASSERT_EQ(seed({}, other).exitCode, 0);
    exec(other + QStringLiteral("/corvick.db"), "DELETE FROM loops WHERE id='invoice-zenith'");
    exec(other + QStringLiteral("/corvick.db"),
         "CREATE TRIGGER refuse BEFORE INSERT ON loops BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    const QByteArray projects = CorvickTest::readFile(other + QStringLiteral("/projects.json"));
    run = seed({QStringLiteral("invoice")}, other);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, QByteArray("Refused: Couldn't save invoice fixture\n"));
    EXPECT_EQ(CorvickTest::readFile(other + QStringLiteral("/projects.json")), projects);
}

} // namespace
} // namespace DemoSeedProcessTestsFile

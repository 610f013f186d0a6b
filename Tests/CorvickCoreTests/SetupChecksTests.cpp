// The source probes on a real folder tree (refusals made with modes, FIFOs and files in the way),
// the readiness rules over a scripted probe, and when each setup step counts as done.
#include "CorvickCore/Setup/SetupChecks.hpp"
#include "CorvickCore/Setup/SetupProbe.hpp"
#include "CorvickCore/Support/Error.hpp"

#include "TestSupport/TestSupport.hpp"

#include <QDir>
#include <QFile>
#include <QMap>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace SetupChecksTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::writeFile;

class SetupProbeTest : public CorvickTest::TempDirTest
{
protected:
    static void chmod(const QString &path, mode_t mode) { ::chmod(QFile::encodeName(path).constData(), mode); }
};

TEST_F(SetupProbeTest, LiveProbeTellsReadableRefusedAndMissingWithoutBlocking)
{
    LiveSetupProbe probe;
    ASSERT_TRUE(writeFile(path("chat.db"), "SQLite format 3"));
    ASSERT_TRUE(writeFile(path("empty.db"), ""));
    ASSERT_TRUE(writeFile(path("plain"), "x"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo.db")).constData(), 0600), 0);
    QDir().mkpath(path("folder.db"));

    EXPECT_EQ(probe.open(path("chat.db")), SetupRead::ready);
    EXPECT_EQ(probe.open(path("empty.db")), SetupRead::ready);
    EXPECT_EQ(probe.open(path("absent.db")), SetupRead::missing);
    EXPECT_EQ(probe.open(path("absent/chat.db")), SetupRead::missing);
    // A FIFO would block a plain open until a writer came; it is no database either.
    EXPECT_EQ(probe.open(path("fifo.db")), SetupRead::denied);
    EXPECT_EQ(probe.open(path("folder.db")), SetupRead::denied);
    // A file where a folder should be is a refusal (ENOTDIR), not a missing source.
    EXPECT_EQ(probe.open(path("plain/chat.db")), SetupRead::denied);

    ASSERT_TRUE(writeFile(path("Mail/V10/x"), ""));
    ASSERT_TRUE(writeFile(path("Mail/V9/x"), ""));
    const SetupListing listing = probe.list(path("Mail"));
    EXPECT_EQ(listing.kind, SetupListing::Kind::entries);
    EXPECT_EQ(QSet<QString>(listing.names.cbegin(), listing.names.cend()), (QSet<QString>{"V10", "V9"}));
    EXPECT_EQ(probe.list(path("Nowhere")).kind, SetupListing::Kind::missing);
    EXPECT_EQ(probe.list(path("plain")).kind, SetupListing::Kind::denied);

    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads whatever the modes say";
    chmod(path("chat.db"), 0);
    chmod(path("Mail"), 0);
    EXPECT_EQ(probe.open(path("chat.db")), SetupRead::denied);
    EXPECT_EQ(probe.list(path("Mail")).kind, SetupListing::Kind::denied);
    chmod(path("Mail"), 0700);
}

// A probe answering from a table: path -> read, folder -> listing; anything else is missing.
class ScriptedProbe : public SetupProbe
{
public:
    QMap<QString, SetupRead> files;
    QMap<QString, SetupListing> folders;
    mutable QStringList opened;
    SetupRead open(const QString &path) const override
    {
        opened.append(path);
        return files.value(path, SetupRead::missing);
    }
    SetupListing list(const QString &folder) const override
    {
        return folders.value(folder, SetupListing{SetupListing::Kind::missing, {}});
    }
};

const SetupPaths paths{"/L/Messages/chat.db", "/L/Calendar.sqlitedb", "/L/AddressBook/AddressBook-v22.abcddb",
                       "/L/Mail"};

SetupListing entries(QStringList names)
{
    return {SetupListing::Kind::entries, std::move(names)};
}

TEST(SetupChecksTest, StatusOfEachSource)
{
    const QString sources = QStringLiteral("/L/AddressBook/Sources");
    struct Case
    {
        const char *name;
        QString source;
        bool enabled;
        std::function<void(ScriptedProbe &)> setUp;
        SourceSetupStatus expected;
    };
    const QList<Case> cases{
        {"off is never probed", "imessage", false,
         [](ScriptedProbe &p) { p.files[paths.messages] = SetupRead::denied; }, SourceSetupStatus::off},
        {"messages refused", "imessage", true, [](ScriptedProbe &p) { p.files[paths.messages] = SetupRead::denied; },
         SourceSetupStatus::needsFullDiskAccess},
        {"messages absent", "imessage", true, [](ScriptedProbe &) {}, SourceSetupStatus::notSetUp},
        {"calendar readable", "calendar", true, [](ScriptedProbe &p) { p.files[paths.calendar] = SetupRead::ready; },
         SourceSetupStatus::ready},
        {"contacts main database", "contacts", true,
         [](ScriptedProbe &p) { p.files[paths.contacts] = SetupRead::ready; }, SourceSetupStatus::ready},
        {"contacts: a refusal wins over a success", "contacts", true,
         [&](ScriptedProbe &p) {
             p.folders[sources] = entries({"A", "B"});
             p.files[sources + "/A/AddressBook-v22.abcddb"] = SetupRead::ready;
             p.files[sources + "/B/AddressBook-v22.abcddb"] = SetupRead::denied;
         },
         SourceSetupStatus::needsFullDiskAccess},
        {"contacts: one readable, one absent", "contacts", true,
         [&](ScriptedProbe &p) {
             p.folders[sources] = entries({"A", "B"});
             p.files[sources + "/A/AddressBook-v22.abcddb"] = SetupRead::ready;
         },
         SourceSetupStatus::ready},
        {"contacts: no Sources folder", "contacts", true, [](ScriptedProbe &) {}, SourceSetupStatus::notSetUp},
        {"contacts: empty Sources folder", "contacts", true,
         [&](ScriptedProbe &p) { p.folders[sources] = entries({}); }, SourceSetupStatus::notSetUp},
        {"contacts: Sources refused", "contacts", true,
         [&](ScriptedProbe &p) {
             p.folders[sources] = {SetupListing::Kind::denied, {}};
         },
         SourceSetupStatus::needsFullDiskAccess},
        {"mail: only the newest version folder counts", "mail", true,
         [](ScriptedProbe &p) {
             p.folders[paths.mailBase] = entries({"V9", "MailData", "V10", "V", "Vx", "V1a"});
             p.files["/L/Mail/V9/MailData/Envelope Index"] = SetupRead::ready;
             p.files["/L/Mail/V10/MailData/Envelope Index"] = SetupRead::denied;
         },
         SourceSetupStatus::needsFullDiskAccess},
        {"mail folder refused", "mail", true,
         [](ScriptedProbe &p) {
             p.folders[paths.mailBase] = {SetupListing::Kind::denied, {}};
         },
         SourceSetupStatus::needsFullDiskAccess},
        {"mail without a version folder", "mail", true,
         [](ScriptedProbe &p) {
             p.folders[paths.mailBase] = entries({"MailData", "V"});
         },
         SourceSetupStatus::notSetUp},
        {"a version too large for 64 bits is no version", "mail", true,
         [](ScriptedProbe &p) {
             p.folders[paths.mailBase] = entries({"V99999999999999999999"});
             p.files["/L/Mail/V99999999999999999999/MailData/Envelope Index"] = SetupRead::ready;
         },
         SourceSetupStatus::notSetUp},
        {"quo is the screens' business", "quo", true, [](ScriptedProbe &) {}, SourceSetupStatus::notSetUp},
    };
    for (const Case &c : cases) {
        ScriptedProbe probe;
        c.setUp(probe);
        EXPECT_EQ(SetupChecks::status(c.source, c.enabled, paths, probe), c.expected) << c.name;
        if (!c.enabled) {
            EXPECT_TRUE(probe.opened.isEmpty()) << c.name;
        }
    }
}

TEST(SetupChecksTest, StepCompletion)
{
    using S = SourceSetupStatus;
    using Step = SetupStep;
    const QList<S> none{S::notSetUp, S::notSetUp, S::notSetUp, S::notSetUp};
    const QList<S> one{S::ready, S::notSetUp, S::notSetUp, S::notSetUp};
    struct Case
    {
        const char *name;
        Step step;
        QSet<Step> visited;
        QList<S> access;
        bool hasAgent = false;
        bool notificationsOn = false;
        bool notesChosen = false;
        bool done;
        bool accountsConnected = false;
    } cases[] = {
        {"welcome left", Step::welcome, {Step::welcome}, {}, false, false, false, true},
        {"accounts not left", Step::accounts, {Step::welcome}, {}, false, false, false, false, true},
        {"accounts left with a source connected",
         Step::accounts,
         {Step::accounts},
         {},
         false,
         false,
         false,
         true,
         true},
        // Skipped, or left with no key, work app or database in use: nothing there is set up.
        {"accounts left with nothing connected", Step::accounts, {Step::accounts}, {}, false, false, false, false},
        {"notes left with a folder", Step::notes, {Step::notes}, {}, false, false, true, true},
        // Skipped, or left with nothing switched on: the notes are not set up.
        {"notes left with nothing chosen", Step::notes, {Step::notes}, {}, false, false, false, false},
        {"notes chosen, not left", Step::notes, {}, {}, false, false, true, false},
        {"access: one ready", Step::access, {}, one, false, false, false, true},
        {"access: one needs access",
         Step::access,
         {},
         {S::ready, S::ready, S::needsFullDiskAccess, S::ready},
         false,
         false,
         false,
         false},
        {"access: three statuses", Step::access, {}, {S::ready, S::ready, S::ready}, false, false, false, false},
        // None of the databases is on this computer: nothing to do there once seen.
        {"access: none here, seen", Step::access, {Step::access}, none, false, false, false, true},
        {"access: none here, not seen", Step::access, {}, none, false, false, false, false},
        {"access: one needs access, seen",
         Step::access,
         {Step::access},
         {S::needsFullDiskAccess, S::notSetUp, S::notSetUp, S::notSetUp},
         false,
         false,
         false,
         false},
        {"agents found", Step::agents, {}, {}, true, false, false, true},
        {"agents missing", Step::agents, {}, {}, false, true, false, false},
        {"notifications on", Step::notifications, {}, {}, false, true, false, true},
        {"ready never",
         Step::ready,
         {Step::welcome, Step::access, Step::accounts, Step::notes, Step::agents, Step::notifications, Step::ready},
         {S::ready, S::ready, S::ready, S::ready},
         true,
         true,
         true,
         false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SetupChecks::stepCompleted(c.step, c.visited, c.access, c.hasAgent, c.notificationsOn, c.notesChosen,
                                             c.accountsConnected),
                  c.done)
            << c.name;
}

TEST(SetupChecksTest, StatusWordsRoundTrip)
{
    for (const auto status : {SourceSetupStatus::ready, SourceSetupStatus::needsFullDiskAccess,
                              SourceSetupStatus::notSetUp, SourceSetupStatus::off, SourceSetupStatus::needsReconnect})
        EXPECT_EQ(sourceSetupStatusFromWord(toWord(status)), status);
    EXPECT_EQ(toWord(SourceSetupStatus::needsFullDiskAccess), QStringLiteral("Can't be read"));
    EXPECT_EQ(sourceSetupStatusFromWord(u"ready"), std::nullopt);
}

class Lister : public QuoLineLister
{
public:
    explicit Lister(QString key)
        : key(std::move(key))
    {
    }
    QString key;
    QCoro::Task<QStringList> lineNames() override
    {
        if (key == QLatin1String("bad"))
            throw CorvickError(QStringLiteral("Quo refused the key."));
        co_return QStringList{QStringLiteral("Office"), key};
    }
};

TEST(SetupChecksTest, QuoListsTheLinesOfTheKeyOrPassesTheFailureOn)
{
    auto make = [](const QString &key) { return std::make_unique<Lister>(key); };
    EXPECT_EQ(CorvickTest::runTask(SetupChecks::quo(QStringLiteral("k1"), make)), (QStringList{"Office", "k1"}));
    try {
        CorvickTest::runTask(SetupChecks::quo(QStringLiteral("bad"), make));
        ADD_FAILURE() << "no failure";
    } catch (const CorvickError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Quo refused the key."));
    }
}

} // namespace
} // namespace SetupChecksTestsFile

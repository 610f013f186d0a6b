// The demo marker test and the guards that approve a scratch folder for seeding.
#include "CorvickCore/Demo/DemoSeed.hpp"
#include "CorvickCore/Persistence/DemoMarker.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QDirIterator>
#include <QFile>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DemoSeedGuardTestsFile {
namespace {

using namespace Corvick;

// These sentences are compared in full with what validate throws, so a change of wording there has
// to be repeated here.
const QString needsAbsolute = QStringLiteral("--demo-seed requires an absolute CORVICK_HOME scratch folder.");
const QString realFolder = QStringLiteral("Demo seeding refuses the real data folder.");
const QString needsEmpty = QStringLiteral("Demo seeding requires an empty folder or an existing demo marker.");

class DemoSeedGuards : public CorvickTest::TempDirTest
{
protected:
    void SetUp() override
    {
        QDir().mkpath(userHome() + QStringLiteral("/.corvick/inside"));
        QDir().mkpath(userHome() + QStringLiteral("/.quellmoor"));
        CorvickTest::writeFile(userHome() + QStringLiteral("/.corvick/corvick.db"), "real data");
    }
    QString userHome() const { return path(QStringLiteral("user")); }
    // Arguments run in symlink order, target first. The target needn't exist, which is how the
    // dangling link is made.
    void link(const QString &target, const QString &at) const
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    }
    // Every path under the temporary folder with its bytes (links by their target), to show a
    // refusal changed nothing.
    QMap<QString, QByteArray> snapshot() const
    {
        QMap<QString, QByteArray> files;
        // Hidden is needed for the dot folders and System for broken links, which Qt otherwise
        // leaves out. Linked folders are listed but not entered, so their contents appear only
        // under their real path.
        QDirIterator it(path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString entry = it.next();
            const QFileInfo info(entry);
            // The link test comes first because isFile follows links and would record the target's
            // bytes in place of the link itself.
            files.insert(entry, info.isSymLink() ? info.symLinkTarget().toUtf8()
                                : info.isFile()  ? CorvickTest::readFile(entry)
                                                 : QByteArray("dir"));
        }
        return files;
    }
    // The sentence of a refusal, or the approved folder prefixed with "ok:".
    QString outcome(const std::optional<QString> &corvickHome) const
    {
        // Holds an unrelated variable so the environment isn't empty even when CORVICK_HOME is
        // left out. No value means unset, whereas an empty string is inserted as a variable with
        // nothing in it; both must be refused.
        DemoSeed::Environment environment{{QStringLiteral("PATH"), QStringLiteral("/usr/bin")}};
        if (corvickHome)
            environment.insert(QStringLiteral("CORVICK_HOME"), *corvickHome);
        try {
            return QStringLiteral("ok:") + DemoSeed::validate(environment, userHome());
        } catch (const Error &error) {
            return error.message();
        }
    }
};

// Sets up the links and folders first, then runs every refusal against the same tree.
TEST_F(DemoSeedGuards, RefusalsChangeNothing)
{
    const QString home = userHome();
    link(home + QStringLiteral("/.corvick"), path(QStringLiteral("toReal")));
    link(home + QStringLiteral("/.corvick/new"), path(QStringLiteral("dangling")));
    link(home + QStringLiteral("/.quellmoor"), path(QStringLiteral("toSecond")));
    QDir().mkpath(path(QStringLiteral("hidden")));
    CorvickTest::writeFile(path(QStringLiteral("hidden/.DS_Store")), "x");
    CorvickTest::writeFile(path(QStringLiteral("plain")), "a file");
    CorvickTest::writeFile(path(QStringLiteral("open/notes.txt")), "x");
    // Set explicitly because the umask usually takes write permission for others away when a
    // folder is created.
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("open"))).constData(), 0777), 0);

    struct Case
    {
        const char *name;
        std::optional<QString> value;
        QString sentence;
    };
    // The tilde is not expanded, so it counts as relative. The protected names are refused in any
    // letter case, even where the file system tells cases apart. Paths that don't exist yet are
    // judged by where they would end up: toReal/new/deeper means .corvick/new/deeper. In the last
    // row the folder is both writable by others and not empty, and the permission sentence must
    // win.
    const Case cases[] = {
        {"unset", std::nullopt, needsAbsolute},
        {"empty", QString(), needsAbsolute},
        {"relative", QStringLiteral("scratch"), needsAbsolute},
        {"tilde", QStringLiteral("~/scratch"), needsAbsolute},
        {"the real folder", home + QStringLiteral("/.corvick"), realFolder},
        {"trailing slash", home + QStringLiteral("/.corvick/"), realFolder},
        {"other case", home + QStringLiteral("/.CorVick"), realFolder},
        {"beneath", home + QStringLiteral("/.corvick/inside"), realFolder},
        {"dot-dot into it", path(QStringLiteral("user/x/../.corvick/inside")), realFolder},
        {"not yet beneath", home + QStringLiteral("/.corvick/later/deeper"), realFolder},
        {"through a link", path(QStringLiteral("toReal")), realFolder},
        {"below a link, not yet existing", path(QStringLiteral("toReal/new/deeper")), realFolder},
        {"a dangling link into it", path(QStringLiteral("dangling")), realFolder},
        {"the second name", home + QStringLiteral("/.quellmoor"), realFolder},
        {"the second name in other case", home + QStringLiteral("/.QUELLMOOR/x"), realFolder},
        {"the second name through a link", path(QStringLiteral("toSecond/sub")), realFolder},
        {"only a hidden file", path(QStringLiteral("hidden")), needsEmpty},
        {"a plain file", path(QStringLiteral("plain")), QString::fromLocal8Bit(std::strerror(ENOTDIR))},
        // Not that it has files in it: that it isn't the user's own to use.
        {"a folder others can change, with files in it", path(QStringLiteral("open")),
         QStringLiteral("The data folder %1 (owner %2) can be changed by other users, so Corvick won't use it.")
             .arg(path(QStringLiteral("open")), QString::fromLocal8Bit(getpwuid(::geteuid())->pw_name))},
    };
    // One snapshot serves all cases, as none may change anything. If one does, the later cases
    // fail too, so the first name reported is the one to look at.
    const QMap<QString, QByteArray> before = snapshot();
    for (const Case &c : cases) {
        EXPECT_EQ(outcome(c.value), c.sentence) << c.name;
        EXPECT_EQ(snapshot(), before) << c.name;
    }
}

TEST_F(DemoSeedGuards, MarkersAndFoldersThatPass)
{
    // The name begins with ".corvick" but is a separate folder, so the guard has to compare whole
    // path components and not a text prefix.
    const QString sibling = userHome() + QStringLiteral("/.corvick-demo");
    EXPECT_EQ(outcome(sibling), QStringLiteral("ok:") + sibling);
    EXPECT_FALSE(QFileInfo::exists(sibling)) << "the guards create nothing";

    const QString empty = path(QStringLiteral("empty"));
    QDir().mkpath(empty);
    // The approved path comes back cleaned: the trailing "/./" is gone.
    EXPECT_EQ(outcome(empty + QStringLiteral("/./")), QStringLiteral("ok:") + empty);

    link(path(QStringLiteral("empty")), path(QStringLiteral("toEmpty")));
    // The link is resolved even though "new" doesn't exist, so the caller gets the real location,
    // empty/new.
    EXPECT_EQ(outcome(path(QStringLiteral("toEmpty/new"))), QStringLiteral("ok:") + empty + QStringLiteral("/new"));

    struct Marker
    {
        const char *bytes;
        bool demo;
    };
    // A marker must be a JSON object whose kind matches exactly, letter case included, and whose
    // values are all strings. Spacing is free and an extra string such as a note is accepted, but
    // an extra number, null or nested object spoils it.
    const Marker markers[] = {
        {R"({"kind":"corvick-synthetic-preview-v1"})", true},
        {"{\n  \"kind\" : \"corvick-synthetic-preview-v1\",\n  \"note\": \"seeded\"\n}\n", true},
        {R"({"kind":"Corvick-synthetic-preview-v1"})", false},
        {R"({"kind":"corvick-synthetic-preview-v2"})", false},
        {R"({"kind":1})", false},
        {R"({"kind":"corvick-synthetic-preview-v1","count":2})", false},
        {R"({"kind":"corvick-synthetic-preview-v1","extra":null})", false},
        {R"({"kind":"corvick-synthetic-preview-v1","extra":{"a":"b"}})", false},
        {R"(["kind","corvick-synthetic-preview-v1"])", false},
        {R"({"other":"corvick-synthetic-preview-v1"})", false},
        {"", false},
    };
    const QString folder = path(QStringLiteral("seeded"));
    // Keeps the folder from being empty, so approval in the loop can only come from the marker.
    CorvickTest::writeFile(folder + QStringLiteral("/corvick.db"), "demo data");
    for (const Marker &m : markers) {
        CorvickTest::writeFile(folder + QStringLiteral("/demo-seed.json"), m.bytes);
        EXPECT_EQ(DemoSeed::isDemo(folder), m.demo) << m.bytes;
        EXPECT_EQ(DemoMarker::matches(m.bytes), m.demo) << m.bytes;
        EXPECT_EQ(outcome(folder), m.demo ? QStringLiteral("ok:") + folder : needsEmpty) << m.bytes;
        // Uses a separate folder, leaving the one under test untouched. The marker is written
        // after the store opens, so in the first round isDemoData can be true only if the store
        // looks at the folder later than that.
        Store store(folder + QStringLiteral("-store"));
        CorvickTest::writeFile(folder + QStringLiteral("-store/demo-seed.json"), m.bytes);
        // The store keeps a folder with any marker file demo data; only a valid one goes unreported.
        EXPECT_TRUE(store.isDemoData()) << m.bytes;
        // Checked after isDemoData on purpose. In the third round, the first with a bad marker,
        // the folder still held a valid one when the store opened, so the error has to arise
        // afterwards.
        EXPECT_EQ(store.lastError().has_value(), !m.demo) << m.bytes;
    }
    // The database file stays, so this is a folder with data but no marker.
    QFile::remove(folder + QStringLiteral("/demo-seed.json"));
    EXPECT_FALSE(DemoSeed::isDemo(folder)) << "a missing marker";
    EXPECT_EQ(DemoSeed::marker(), QStringLiteral("demo-seed.json"));
}

} // namespace
} // namespace DemoSeedGuardTestsFile

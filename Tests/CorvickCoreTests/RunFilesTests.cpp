// Run files: private while they live, gone when the run ends or the process is told to stop, and
// swept at the next opening only when no live run holds them.
#include "CorvickCore/Process/RunFiles.hpp"

#include "CorvickCore/Support/Error.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace RunFilesTestsFile {
namespace {

using namespace Corvick;

class RunFilesTest : public CorvickTest::TempDirTest
{
protected:
    QStringList names() const { return QDir(path()).entryList(QDir::Files | QDir::System, QDir::Name); }
};

TEST_F(RunFilesTest, LiveFilesArePrivateAndGoWithTheRun)
{
    const QString prompt = path(QStringLiteral("system-A.txt"));
    {
        RunFiles files;
        files.create(prompt, "owner's guidance");
        struct stat info
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(prompt).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(CorvickTest::readFile(prompt), QByteArray("owner's guidance"));
        // Never over an existing file.
        EXPECT_THROW(files.create(prompt, "other"), CorvickError);
    }
    EXPECT_TRUE(names().isEmpty());
}

TEST_F(RunFilesTest, SweepTakesOnlyFilesNoLiveRunHolds)
{
    RunFiles live;
    live.create(path(QStringLiteral("system-live.txt")), "live");
    // What a killed run left, and files the sweep must not touch.
    CorvickTest::writeFile(path(QStringLiteral("system-dead.txt")), "dead");
    CorvickTest::writeFile(path(QStringLiteral("rules.md")), "rules");
    CorvickTest::writeFile(path(QStringLiteral("outside.txt")), "outside");
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside.txt")), path(QStringLiteral("system-link.txt"))));

    RunFiles::sweep(path(), {QStringLiteral("system-*.txt")});
    EXPECT_EQ(names(), (QStringList{"outside.txt", "rules.md", "system-link.txt", "system-live.txt"}));
}

TEST_F(RunFilesTest, RemoveAllTakesEveryLiveFileAtOnce)
{
    RunFiles first;
    RunFiles second;
    first.create(path(QStringLiteral("system-1.txt")), "1");
    second.create(path(QStringLiteral("schema-2.json")), "2");
    CorvickTest::writeFile(path(QStringLiteral("rules.md")), "rules");
    RunFiles::removeAll();
    EXPECT_EQ(names(), QStringList{"rules.md"});
}

} // namespace
} // namespace RunFilesTestsFile

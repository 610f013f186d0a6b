// Atomic rewrites: mode 0600 whatever the umask, a symlink replaced rather than followed, and
// nothing left behind or changed when the write fails.
#include "CorvickCore/Persistence/AtomicFile.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace AtomicFileTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::readFile;
using CorvickTest::writeFile;

// Writes through AtomicFile in a temporary folder, then looks at the folder itself: modes,
// contents, links and leftover names. Each test gets its own folder, so a full listing can prove
// that no temporary file stayed behind.
class AtomicFileTest : public CorvickTest::TempDirTest
{
};

mode_t modeOf(const QString &path)
{
    // lstat reports on a link itself rather than its target. The zeroed struct makes a failed call
    // return mode 0, which cannot pass for 0600.
    struct stat info = {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    // Drops the file type bits and keeps the permission and special bits.
    return info.st_mode & 07777;
}

TEST_F(AtomicFileTest, NewAndReplacedFilesArePrivateWhateverTheUmask)
{
    // With a umask of 0 nothing is masked away, so 0600 must come from the writer. The umask
    // belongs to the whole process, hence the saved value.
    const mode_t previous = ::umask(0);
    const QString target = path("projects.json");
    AtomicFile::write(target, "{}\n");
    EXPECT_EQ(modeOf(target), mode_t(0600));
    // Opens the file to others first, so the second write must set 0600 again and not copy the old
    // mode.
    ASSERT_TRUE(
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    AtomicFile::write(target, "{\"projects\": []}\n");
    ::umask(previous);
    EXPECT_EQ(readFile(target), QByteArray("{\"projects\": []}\n"));
    EXPECT_EQ(modeOf(target), mode_t(0600));
    // Hidden entries are listed too, so a dot-named temporary would show up.
    EXPECT_EQ(QDir(path()).entryList(QDir::Files | QDir::Hidden), QStringList{"projects.json"});
}

TEST_F(AtomicFileTest, SymlinkAtTheTargetIsReplacedNotFollowed)
{
    const QString outside = path("outside.json");
    ASSERT_TRUE(writeFile(outside, "original"));
    ASSERT_TRUE(QFile::link(outside, path("projects.json")));
    AtomicFile::write(path("projects.json"), "new");
    EXPECT_EQ(readFile(outside), QByteArray("original"));
    EXPECT_FALSE(QFileInfo(path("projects.json")).isSymLink());
    EXPECT_EQ(readFile(path("projects.json")), QByteArray("new"));
}

TEST_F(AtomicFileTest, FailuresThrowAndLeaveNothing)
{
    // A missing parent folder is an error; it is not created.
    EXPECT_THROW(AtomicFile::write(path("missing/projects.json"), "x"), CorvickError);
    // A folder standing where the file should be: the rename fails and the temporary goes away.
    ASSERT_TRUE(QDir(path()).mkdir("projects.json"));
    ASSERT_TRUE(writeFile(path("projects.json/inside"), "x"));
    EXPECT_THROW(AtomicFile::write(path("projects.json"), "x"), CorvickError);
    EXPECT_EQ(QDir(path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"projects.json"});
    // An absent file throws, so it cannot be mistaken for an empty one.
    EXPECT_THROW((void)AtomicFile::read(path("nothing.json")), CorvickError);
}

} // namespace
} // namespace AtomicFileTestsFile

// The window's settings file and its folder stay the owner's alone whatever the umask, also when
// an earlier run left them open to others, and a link at the file's place is never followed.
#include "Corvick/Platform/SettingsFile.hpp"

#include "TestSupport/TestSupport.hpp"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <sys/stat.h>

namespace SettingsFileTestsFile {
namespace {

using namespace Corvick;

class SettingsFileTest : public CorvickTest::TempDirTest
{
protected:
    static mode_t modeOf(const QString &path)
    {
        struct stat info
        {
        };
        ::lstat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 07777;
    }
};

TEST_F(SettingsFileTest, FolderAndFileArePrivateWhateverTheUmask)
{
    const mode_t previous = ::umask(0);
    const QString config = path(QStringLiteral("config"));
    const QString file = config + QStringLiteral("/Corvick/Corvick.conf");
    SettingsFile::secure(file);
    {
        QSettings settings(file, QSettings::NativeFormat);
        settings.setValue(QStringLiteral("chatPanelWidth"), 420);
    }
    EXPECT_EQ(modeOf(config), mode_t(0700));
    EXPECT_EQ(modeOf(config + QStringLiteral("/Corvick")), mode_t(0700));
    EXPECT_EQ(modeOf(file), mode_t(0600));
    EXPECT_EQ(QSettings(file, QSettings::NativeFormat).value(QStringLiteral("chatPanelWidth")).toInt(), 420);

    // Left open by an earlier run: narrowed before the next write.
    ASSERT_EQ(::chmod(QFile::encodeName(config + QStringLiteral("/Corvick")).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);
    SettingsFile::secure(file);
    QSettings(file, QSettings::NativeFormat).setValue(QStringLiteral("chatPanelOpen"), true);
    ::umask(previous);
    EXPECT_EQ(modeOf(config + QStringLiteral("/Corvick")), mode_t(0700));
    EXPECT_EQ(modeOf(file), mode_t(0600));
}

TEST_F(SettingsFileTest, ALinkAtTheFileIsNotFollowed)
{
    const QString target = path(QStringLiteral("theirs.txt"));
    ASSERT_TRUE(CorvickTest::writeFile(target, "theirs"));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    const QString file = path(QStringLiteral("config/Corvick/Corvick.conf"));
    QDir().mkpath(path(QStringLiteral("config/Corvick")));
    ASSERT_TRUE(QFile::link(target, file));
    SettingsFile::secure(file);
    EXPECT_EQ(modeOf(target), mode_t(0644));
    EXPECT_EQ(CorvickTest::readFile(target), QByteArray("theirs"));
}

} // namespace
} // namespace SettingsFileTestsFile

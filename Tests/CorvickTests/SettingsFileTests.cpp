// The window's settings file and its folder stay the owner's alone whatever the umask, also when
// an earlier run left them open to others, and a link at the file's place is never followed.
#include "Corvick/Platform/SettingsFile.hpp"

#include "TestSupport/TestSupport.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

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

// The files are worked out without making a QSettings, which would read them; they are the ones
// QSettings reads. One that is no regular file or is far too large is named, without blocking.
TEST_F(SettingsFileTest, FilesThatWouldHoldTheLaunchAreNamed)
{
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QString oldOrganization = QCoreApplication::organizationName();
    const QString oldApplication = QCoreApplication::applicationName();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(QStringLiteral("config"))));
    QCoreApplication::setOrganizationName(QStringLiteral("Corvick"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvick"));

    const QStringList files = SettingsFile::userFiles();
    EXPECT_EQ(files, (QStringList{path(QStringLiteral("config/Corvick/Corvick.conf")),
                                  path(QStringLiteral("config/Corvick.conf"))}));
    EXPECT_EQ(files.first(), QSettings().fileName());
    EXPECT_EQ(SettingsFile::unreadable(files), std::nullopt) << "missing files are fine";

    QDir().mkpath(path(QStringLiteral("config/Corvick")));
    struct Case
    {
        const char *what;
        int file; // which of the two
        std::function<void(const QByteArray &)> make;
        QString reason;
    };
    const Case cases[] = {
        {"the application's file a FIFO", 0, [](const QByteArray &at) { ::mkfifo(at.constData(), 0600); },
         QStringLiteral("not a regular file")},
        {"the organization's file a FIFO", 1, [](const QByteArray &at) { ::mkfifo(at.constData(), 0600); },
         QStringLiteral("not a regular file")},
        {"a link to an endless device", 0, [](const QByteArray &at) { ::symlink("/dev/zero", at.constData()); },
         QStringLiteral("not a regular file")},
        {"far too large", 0,
         [](const QByteArray &at) { CorvickTest::writeFile(QFile::decodeName(at), QByteArray(1024 * 1024 + 1, 'x')); },
         QStringLiteral("the file is larger than 1 MiB")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString &file : files)
            QFile::remove(file);
        c.make(QFile::encodeName(files.at(c.file)));
        EXPECT_EQ(SettingsFile::unreadable(files),
                  QStringLiteral("Couldn't read %1: %2").arg(files.at(c.file), c.reason));
    }
    for (const QString &file : files)
        QFile::remove(file);
    CorvickTest::writeFile(files.first(), "[General]\nchatPanelWidth=420\n");
    EXPECT_EQ(SettingsFile::unreadable(files), std::nullopt);

    QCoreApplication::setOrganizationName(oldOrganization);
    QCoreApplication::setApplicationName(oldApplication);
    oldConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldConfig);
}

} // namespace
} // namespace SettingsFileTestsFile

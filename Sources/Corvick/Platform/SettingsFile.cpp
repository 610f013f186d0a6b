// Keeping the settings file and its folder private from the first write on.
#include "Corvick/Platform/SettingsFile.hpp"

#include "Foundation/BoundedFile.hpp"
#include "Foundation/PrivateFiles.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace Corvick::SettingsFile {

namespace {
// Far above what the window's few preferences take.
constexpr qint64 settingsLimit = 1024 * 1024;
} // namespace

QStringList userFiles()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/');
    const QString organization = QCoreApplication::organizationName();
    return {folder + organization + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral(".conf"),
            folder + organization + QStringLiteral(".conf")};
}

std::optional<QString> unreadable(const QStringList &files)
{
    for (const QString &file : files) {
        if (!QFileInfo::exists(file))
            continue;
        try {
            // A link the owner keeps for a file elsewhere is followed; where it leads must still
            // be a regular file.
            (void)Foundation::BoundedFile::read(file, settingsLimit, Foundation::BoundedFile::Links::follow);
        } catch (const Foundation::Failure &failure) {
            return failure.message();
        }
    }
    return std::nullopt;
}

void secure(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!Foundation::PrivateFiles::makeFolder(folder))
        return;
    // Our own folder ("Corvick"), made earlier under a wider umask.
    Foundation::PrivateFiles::secureFolder(folder);
    Foundation::PrivateFiles::precreate(path);
    Foundation::PrivateFiles::secureFile(path);
}

} // namespace Corvick::SettingsFile

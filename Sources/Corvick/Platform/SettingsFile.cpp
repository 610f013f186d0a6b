// Keeping the settings file and its folder private from the first write on.
#include "Corvick/Platform/SettingsFile.hpp"

#include "Foundation/PrivateFiles.hpp"

#include <QFileInfo>

namespace Corvick::SettingsFile {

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

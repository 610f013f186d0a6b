// The folder the file-manager buttons show.
#include "Corvick/UI/Setup/SetupDesktop.hpp"

#include <QFileInfo>

namespace Corvick::Setup {

QString sourcesFolder(const QString &home)
{
    QString folder = home + QStringLiteral("/Library");
    while (!QFileInfo(folder).isDir() && folder.size() > 1 && folder.contains(QLatin1Char('/')))
        folder = QFileInfo(folder).path();
    return folder;
}

} // namespace Corvick::Setup

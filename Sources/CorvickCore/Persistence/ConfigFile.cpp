// config.json written from a whole configuration.
#include "CorvickCore/Persistence/ConfigFile.hpp"

#include "CorvickCore/Persistence/AtomicFile.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include "Foundation/BoundedFile.hpp"

#include <QFileInfo>
#include <QJsonObject>

namespace Corvick::ConfigFile {

void write(const QString &folder, const Config &config)
{
    const QString path = folder + u'/' + name;
    QJsonObject object;
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        // The owner's file that does not read as settings is theirs to mend: rewriting it from
        // the defaults would lose what they meant to set.
        const ConfigReading reading = Config::readFile(path);
        if (reading.error)
            throw CorvickError(path +
                               QStringLiteral(" couldn't be used, so it was left as it is and the change was "
                                              "not saved: ") +
                               Text::visibleControls(*reading.error));
        object = Json::parseObject(Foundation::BoundedFile::read(path));
    }
    // Every key the configuration knows is written from it: absent optionals are dropped, so a
    // known key the new value leaves out must not survive from the old file.
    static const QJsonObject everyKey = [] {
        Config full;
        full.workApps = WorkApps();
        full.quoApiKey = QString();
        full.codexPath = QString();
        full.claudePath = QString();
        full.agentModel = QString();
        return full.toJson();
    }();
    for (auto it = everyKey.begin(); it != everyKey.end(); ++it)
        object.remove(it.key());
    const QJsonObject written = config.toJson();
    for (auto it = written.begin(); it != written.end(); ++it)
        object.insert(it.key(), it.value());
    AtomicFile::write(path, Json::pretty(object));
}

} // namespace Corvick::ConfigFile

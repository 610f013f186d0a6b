// Untyped edits of the project index file.
#include "CorvickCore/Persistence/ProjectsFile.hpp"

#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Persistence/AtomicFile.hpp"
#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick::ProjectsFile {

qsizetype indexOfObjectWithID(const QJsonArray &array, const QString &id, const Refusal &refusal)
{
    qsizetype found = -1;
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array.at(i).isObject())
            throw refusal();
        const QJsonValue value = array.at(i).toObject().value(QLatin1String("id"));
        if (found < 0 && value.isString() && value.toString() == id)
            found = i;
    }
    if (found < 0)
        throw refusal();
    return found;
}

QByteArray editProject(const QByteArray &bytes, const QString &projectID,
                       const std::function<void(QJsonObject &project)> &edit, const Refusal &refusal)
{
    QJsonObject top = Json::parseObject(bytes);
    if (!top.value(QLatin1String("projects")).isArray())
        throw refusal();
    QJsonArray projects = top.value(QLatin1String("projects")).toArray();
    const qsizetype projectAt = indexOfObjectWithID(projects, projectID, refusal);
    QJsonObject projectObject = projects.at(projectAt).toObject();
    edit(projectObject);
    projects.replace(projectAt, projectObject);
    top.insert(QStringLiteral("projects"), projects);
    return Json::pretty(top);
}

void write(const QString &folder, const ProjectIndex &index)
{
    AtomicFile::write(folder + u'/' + name, Json::pretty(index.toJson()));
}

} // namespace Corvick::ProjectsFile

// Edits the owner makes from the screens that rewrite the data folder's files.
#include "CorvickCore/Persistence/AtomicFile.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QJsonArray>

namespace Corvick {

namespace {

CorvickError ruleRefusal()
{
    return CorvickError(QStringLiteral("Couldn't edit this rule. Check the project file."));
}

// The index of the first object of `array` whose "id" is the string `id`; every element must be
// an object. Throws the refusal otherwise or when none matches.
qsizetype indexOfObjectWithID(const QJsonArray &array, const QString &id)
{
    qsizetype found = -1;
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array.at(i).isObject())
            throw ruleRefusal();
        const QJsonValue value = array.at(i).toObject().value(QLatin1String("id"));
        if (found < 0 && value.isString() && value.toString() == id)
            found = i;
    }
    if (found < 0)
        throw ruleRefusal();
    return found;
}

} // namespace

void Store::updateUIRule(const QString &projectID, const QString &ruleID, const QString &text)
{
    if (m_readOnly || Text::isBlank(text))
        throw ruleRefusal();
    const QString path = filePath(QStringLiteral("projects.json"));
    const QByteArray bytes = AtomicFile::read(path);

    const ProjectIndex index = ProjectIndex::fromJson(Json::parseObject(bytes));
    const auto project = std::find_if(index.projects.begin(), index.projects.end(),
                                      [&projectID](const Project &p) { return p.id == projectID; });
    if (project == index.projects.end())
        throw ruleRefusal();
    const auto rule = std::find_if(project->playbook.begin(), project->playbook.end(),
                                   [&ruleID](const PlaybookRule &r) { return r.id == ruleID; });
    if (rule == project->playbook.end() || rule->notes == QStringLiteral("Hard floor"))
        throw ruleRefusal();

    // The edit goes through the untyped tree, so members the records do not know stay in the
    // file. (QJsonDocument keeps the last of duplicate keys and rewrites number texts.)
    QJsonObject top = Json::parseObject(bytes);
    if (!top.value(QLatin1String("projects")).isArray())
        throw ruleRefusal();
    QJsonArray projects = top.value(QLatin1String("projects")).toArray();
    const qsizetype projectAt = indexOfObjectWithID(projects, projectID);
    QJsonObject projectObject = projects.at(projectAt).toObject();
    if (!projectObject.value(QLatin1String("playbook")).isArray())
        throw ruleRefusal();
    QJsonArray rules = projectObject.value(QLatin1String("playbook")).toArray();
    const qsizetype ruleAt = indexOfObjectWithID(rules, ruleID);
    QJsonObject ruleObject = rules.at(ruleAt).toObject();
    ruleObject.insert(QStringLiteral("action"), text);
    rules.replace(ruleAt, ruleObject);
    projectObject.insert(QStringLiteral("playbook"), rules);
    projects.replace(projectAt, projectObject);
    top.insert(QStringLiteral("projects"), projects);

    const QByteArray edited = Json::pretty(top);
    ProjectIndex editedIndex = ProjectIndex::fromJson(Json::parseObject(edited));
    AtomicFile::write(path, edited);
    Q_EMIT aboutToChange();
    m_projects = std::move(editedIndex);
}

} // namespace Corvick

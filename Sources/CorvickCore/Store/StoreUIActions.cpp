// Edits the owner makes from the screens that rewrite the data folder's files.
#include "CorvickCore/Store/StoreUIActions.hpp"

#include "CorvickCore/Persistence/AtomicFile.hpp"
#include "CorvickCore/Persistence/ProjectsFile.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QJsonArray>

namespace Corvick {

namespace {

// Also handed over as a function to the ProjectsFile helpers, so a refusal there can carry the
// same wording as one here.
CorvickError ruleRefusal()
{
    return CorvickError(QStringLiteral("Couldn't edit this rule. Check the project file."));
}

} // namespace

// Starts from the file's current bytes, not the store's project list. The typed records decide
// whether the edit is allowed; the JSON tree carries it out.
void StoreUIActions::updateUIRule(Store &store, const QString &projectID, const QString &ruleID, const QString &text)
{
    if (store.readOnly() || Text::isBlank(text))
        throw ruleRefusal();
    const QString path = store.filePath(ProjectsFile::name);
    const QByteArray bytes = AtomicFile::read(path);

    const ProjectIndex index = ProjectIndex::fromJson(Json::parseObject(bytes));
    const auto project = std::find_if(index.projects.begin(), index.projects.end(),
                                      [&projectID](const Project &p) { return p.id == projectID; });
    if (project == index.projects.end())
        throw ruleRefusal();
    const auto rule = std::find_if(project->playbook.begin(), project->playbook.end(),
                                   [&ruleID](const PlaybookRule &r) { return r.id == ruleID; });
    // The match is exact, case included. The text itself is stored as given, untrimmed.
    if (rule == project->playbook.end() || rule->notes == QStringLiteral("Hard floor"))
        throw ruleRefusal();

    // The edit goes through the untyped tree, so members the records do not know stay in the file.
    const QByteArray edited = ProjectsFile::editProject(
        bytes, projectID,
        [&](QJsonObject &projectObject) {
            // Without this check, toArray() would turn a missing or mistyped playbook into an
            // empty array.
            if (!projectObject.value(QLatin1String("playbook")).isArray())
                throw ruleRefusal();
            QJsonArray rules = projectObject.value(QLatin1String("playbook")).toArray();
            const qsizetype ruleAt = ProjectsFile::indexOfObjectWithID(rules, ruleID, ruleRefusal);
            QJsonObject ruleObject = rules.at(ruleAt).toObject();
            ruleObject.insert(QStringLiteral("action"), text);
            // Qt's JSON values are copies, so the rule must go back into the array and the array
            // into the project, or the edit is lost.
            rules.replace(ruleAt, ruleObject);
            projectObject.insert(QStringLiteral("playbook"), rules);
        },
        ruleRefusal);
    // Parsed before the write, so a parse error leaves both file and store unchanged.
    ProjectIndex editedIndex = ProjectIndex::fromJson(Json::parseObject(edited));
    AtomicFile::write(path, edited);
    // Emitted only once the write has succeeded, while the store still holds the old projects.
    Q_EMIT store.aboutToChange();
    store.setProjects(std::move(editedIndex));
}

} // namespace Corvick

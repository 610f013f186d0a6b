// Edits of projects.json through its untyped JSON tree, so members the records do not know stay in
// the file.
#pragma once

#include "CorvickCore/Support/Error.hpp"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace Corvick::ProjectsFile {

// The file's name in the data folder; the one place that names it.
inline constexpr QLatin1String name{"projects.json"};

// Makes the error thrown when the file's shape does not allow the edit.
using Refusal = std::function<CorvickError()>;

// The position of the first object of `array` whose "id" is the string `id`. Every element must
// be an object; throws the refusal otherwise or when none matches.
[[nodiscard]] qsizetype indexOfObjectWithID(const QJsonArray &array, const QString &id, const Refusal &refusal);

// The file's text with the object of project `projectID` changed by `edit`, written pretty with
// sorted keys. Throws the refusal when the top level has no "projects" array of objects or no
// project has the identifier; a parse error passes on. (QJsonDocument keeps the last of duplicate
// keys and rewrites number texts.)
[[nodiscard]] QByteArray editProject(const QByteArray &bytes, const QString &projectID,
                                     const std::function<void(QJsonObject &project)> &edit, const Refusal &refusal);

} // namespace Corvick::ProjectsFile

namespace Corvick {
struct ProjectIndex;
}

namespace Corvick::ProjectsFile {

// Replaces projects.json in `folder` with the whole index: pretty, sorted keys, 0600 through an
// atomic rewrite. Throws CorvickError when the write fails.
void write(const QString &folder, const ProjectIndex &index);

} // namespace Corvick::ProjectsFile

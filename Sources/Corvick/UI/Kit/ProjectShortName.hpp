// The short label shown beside a job for its project.
#pragma once

#include "CorvickCore/Domain/People.hpp"

#include <QList>
#include <QString>

#include <optional>

namespace Corvick::Kit {

// Empty without an identifier; an identifier of at most four characters upper-cased; else the
// name of the project with exactly that identifier; else the identifier capitalised word by word.
[[nodiscard]] QString projectShortName(const std::optional<QString> &projectID, const QList<Project> &projects);

} // namespace Corvick::Kit

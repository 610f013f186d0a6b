// Jobs opened while the address book did not know their sender read the bare number; once the
// owner saves the card, they take its name, whether or not the person writes again.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Corvick::ContactNaming {

// The handles of the open one-to-one jobs still named by a number (a contact without a letter),
// each once, in job order.
[[nodiscard]] QStringList unnamedHandles(const QList<Loop> &loops);

// The name such a job takes from the names found by handle (a name has a letter and no "@"), or
// nothing for any other job.
[[nodiscard]] std::optional<QString> nameFor(const Loop &loop, const QHash<QString, QString> &names);

// Names each such job after nameFor; true when any job changed.
bool apply(QList<Loop> &loops, const QHash<QString, QString> &names);

} // namespace Corvick::ContactNaming

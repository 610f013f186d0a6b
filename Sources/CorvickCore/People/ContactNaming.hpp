// Jobs opened while the address book did not know their sender read the bare number; once the
// owner saves the card, they take its name, whether or not the person writes again.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace Corvick::ContactNaming {

// The handles of the open one-to-one jobs still named by a number (a contact without a letter),
// each once, in job order.
[[nodiscard]] QStringList unnamedHandles(const QList<Loop> &loops);

// Names each such job after the name found for its handle (a name has a letter and no "@");
// true when any job changed.
bool apply(QList<Loop> &loops, const QHash<QString, QString> &names);

} // namespace Corvick::ContactNaming

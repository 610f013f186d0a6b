// Jobs opened while nobody had named their sender read the bare number; once the owner names them,
// in People or in the address book, the job, its party at that number and the waits on that party
// take the name, whether or not the person writes again.
#pragma once

#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Domain/Loop.hpp"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Corvick {

class Store;

namespace ContactNaming {

// The handles of the open one-to-one jobs still named by a number (a contact without a letter),
// each once, in job order.
[[nodiscard]] QStringList unnamedHandles(const QList<Loop> &loops);

// The names the owner gave these handles in People (Parties::peopleName), by handle; a handle
// People does not name is left out.
[[nodiscard]] QHash<QString, QString> peopleNames(const Store &store, const QStringList &handles);

// An open one-to-one job as it reads with its sender named: still named by a number, it takes the
// name found for its handle (a name has a letter and no "@"); then each of its parties at its
// sender's address that reads a number takes the job's name. A party named otherwise keeps its
// name. Nothing when nothing changes, and for any other job.
[[nodiscard]] std::optional<Loop> named(const Loop &loop, const QHash<QString, QString> &names,
                                        const QList<Endpoint> &endpoints);

// Names every job in the store after `named`, and the waits on each party it renamed that still read
// the number. Only the jobs and steps that change are edited.
void nameJobs(Store &store, const QHash<QString, QString> &names);

} // namespace ContactNaming
} // namespace Corvick

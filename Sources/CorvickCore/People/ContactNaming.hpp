// Jobs opened while nobody had named their sender read the bare number; once the owner names them,
// in People or in the address book, the job, its party at that number and the waits on that party
// take the name, whether or not the person writes again.
#pragma once

#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Domain/Loop.hpp"

#include <QHash>
#include <QList>
#include <QSet>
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

// The same from check to check, reading again only what may have changed: the jobs the store's
// journal says changed since the last naming, and the jobs still named by a number whose handle
// has a name now. Every job is read the first time, when the job list changed whole and after
// `endpointsChanged` (a party's address is matched through the endpoints). Reading every job on
// every check cost more than the rest of a check with nothing new on a large folder.
class Follower
{
public:
    // `unnamedHandles` of the store's jobs, in no set order.
    [[nodiscard]] QStringList handles(const Store &store);
    // `nameJobs` over the jobs that may have changed.
    void nameJobs(Store &store, const QHash<QString, QString> &names);
    void endpointsChanged() { m_all = true; }

private:
    // Brings the unnamed jobs up to the store's jobs, noting the changed ones for the next naming.
    void follow(const Store &store);

    std::optional<quint64> m_seen;
    // The open one-to-one jobs still named by a number: job id -> handle.
    QHash<QString, QString> m_unnamed;
    // Jobs changed since the last naming, when not every job is to be read.
    QSet<QString> m_changed;
    bool m_all = true;
};

} // namespace ContactNaming
} // namespace Corvick

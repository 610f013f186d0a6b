// What the People directory keeps in the store between its reads: made and brought up to date by
// the directory (People/PeopleDirectory), held by the store, which never reads it.
#pragma once

#include <QList>

#include <memory>

namespace Corvick {

// The People directory's index and the open jobs it links (People/PeopleIndex.hpp).
class PeopleIndex;
struct PeopleOpenJobs;

// Its index, the open jobs the index links, whether the project index, the endpoints or the
// conversations changed since the index last read them, and the positions of the jobs edited or
// appended one at a time since the open jobs were linked. Any other change of the jobs drops the
// open jobs.
struct PeopleHeld
{
    std::shared_ptr<PeopleIndex> index;
    std::shared_ptr<PeopleOpenJobs> openJobs;
    bool projectsChanged = false;
    bool listsChanged = false;
    QList<qsizetype> jobsEdited;
};

} // namespace Corvick

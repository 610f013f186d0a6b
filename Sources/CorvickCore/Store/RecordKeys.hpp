// What the store's record lists key their rows by beside the identifier (StoreFields.hpp): the
// order rows are read back in, and the group the identifier indexes keep positions by.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Domain/Step.hpp"

#include <QDateTime>
#include <QString>

#include <optional>

namespace Corvick {

// What orders the rows of a list as they are read back in besides their row order: an edit of one
// record that changes it changes the list's order, and the save writes the list whole.
inline int storedOrder(const Loop &)
{
    return 0;
}
inline const std::optional<QDateTime> &storedOrder(const Step &step)
{
    return step.createdAt;
}
inline int storedOrder(const SendAttempt &)
{
    return 0;
}

// What the identifier indexes group records by: a step by its job, an attempt by its step; jobs
// stand alone.
inline const std::optional<QString> &indexGroup(const Loop &)
{
    static const std::optional<QString> none;
    return none;
}
inline const std::optional<QString> &indexGroup(const Step &step)
{
    return step.loopID;
}
// An attempt by its step (a copy: the attempt names its step in a plain text).
inline std::optional<QString> indexGroup(const SendAttempt &attempt)
{
    return attempt.stepID;
}

} // namespace Corvick

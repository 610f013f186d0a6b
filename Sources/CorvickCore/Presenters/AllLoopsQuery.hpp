// The All jobs filter: a search text, a person, project, state and source, and optionally a Today
// section whose full list is the starting point ("show all" under that section).
#pragma once

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Domain/Step.hpp"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

namespace Corvick {

struct AllLoopsQuery
{
    /// @brief Contained, ignoring case, in the job's contact, title and why joined by blanks.
    QString text = {};
    /// @brief Equal to the job's contact.
    QString person = {};
    /// @brief Equal to the job's project id.
    QString project = {};
    /// @brief Equal to the word of the job's state ("needsYou", …).
    QString state = {};
    /// @brief Equal to the word of the job's source ("imessage", …).
    QString source = {};
    /// @brief "urgent" or a Today section key: the list to start from.
    QString todaySection = {};

    // Every non-empty field but `todaySection` holds for the job.
    [[nodiscard]] bool matches(const Loop &loop) const;
    // The filtered jobs without held sends, a last look or projects.
    [[nodiscard]] QList<Loop> select(const QList<Loop> &loops, const QList<Step> &steps,
                                     const QList<SourceFreshness> &freshness, const QDateTime &now,
                                     const QTimeZone &zone) const;

    friend bool operator==(const AllLoopsQuery &, const AllLoopsQuery &) = default;
};

} // namespace Corvick

// The People screen's search and filters over directory rows.
#pragma once

#include "CorvickCore/People/PeopleDirectory.hpp"

#include <QList>
#include <QString>

namespace Corvick {

struct PeopleQuery
{
    QString text = {};
    QString business = {}; // a project id
    QString role = {};
    QString channel = {};
    QString openJobs = {}; // "yes", "no" or empty

    [[nodiscard]] bool matches(const PersonRow &row) const;
    // "12 people · 3 with open jobs".
    [[nodiscard]] static QString summary(const QList<PersonRow> &rows);
};

} // namespace Corvick

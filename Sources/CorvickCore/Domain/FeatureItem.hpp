// One row of the learned, facts, routines, trust and connector screens.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Corvick {

struct FeatureItem
{
    QString id;
    QString group;
    QString title;
    QString detail;
    QString evidence;
    QString state;
    // Empty when the row belongs to no project or person.
    QString projectID;
    QString personID;
    std::optional<QString> reviewText;
    std::optional<QStringList> scopes;

    friend bool operator==(const FeatureItem &, const FeatureItem &) = default;
};

} // namespace Corvick

// An upcoming calendar occurrence as the calendar source hands it over.
#pragma once

#include <QDateTime>
#include <QString>

namespace Corvick {

struct Event
{
    QString id;
    QString title;
    QDateTime start;
    QDateTime end;
    QString calendar;
    QString location;
    QString notes;
    bool hasAttendees = false;
    QString conferenceURL;
};

} // namespace Corvick

// Notifier: how the program tells the owner about jobs and about its own state. The application
// implements it over the desktop's notification service; tests record what was posted.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"

#include <QString>
#include <QStringList>

#include <optional>

namespace Corvick {

// A notification added as it stands: delivered at once with the default sound, no category.
struct NotificationRequest
{
    QString identifier;
    QString title;
    QString body;

    friend bool operator==(const NotificationRequest &, const NotificationRequest &) = default;
};

class Notifier
{
public:
    virtual ~Notifier() = default;
    // One notification for a job, at once, identified by the job's identifier.
    virtual void post(const Loop &loop) = 0;
    // A notice of the program's own (`flagID` ties it to a job when there is one).
    virtual void post(const QString &title, const QString &body, const QString &identifier,
                      const std::optional<QString> &flagID) = 0;
    // Adds a prepared notification straight to the notification center.
    virtual void add(const NotificationRequest &request) = 0;
    // Removes the delivered notifications with these identifiers.
    virtual void remove(const QStringList &identifiers) = 0;
};

} // namespace Corvick

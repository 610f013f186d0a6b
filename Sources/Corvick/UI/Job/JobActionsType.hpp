// The job actions as a type of the job page's module: the properties and QML properties that carry
// them are typed, and QML reaches them by name (`JobActions`) without making one.
#pragma once

#include "CorvickCore/ScreenPorts/JobActions.hpp"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace Corvick::Job {

struct JobActionsType
{
    Q_GADGET
    QML_FOREIGN(Corvick::JobActions)
    QML_NAMED_ELEMENT(JobActions)
    QML_UNCREATABLE("Made by the application")
};

} // namespace Corvick::Job

// Whether each local source can be read, and when a setup step counts as done.
#pragma once

#include "CorvickCore/Domain/SetupState.hpp"
#include "CorvickCore/Setup/SetupProbe.hpp"

#include <QList>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace Corvick::SetupChecks {

// The readiness of "imessage", "calendar", "contacts" or "mail" at `paths`: off when not enabled
// (nothing probed); any other name is notSetUp.
[[nodiscard]] SourceSetupStatus status(const QString &source, bool enabled, const SetupPaths &paths,
                                       const SetupProbe &probe);

// Welcome once left; accounts once left with something there connected, notes once left with a
// notes folder chosen (a tick over a skipped step reads as set up); access when all four statuses
// are in, none needs Full Disk Access and one is ready, or once left when none of the four
// databases is on this computer (there is nothing to do there); agents with a tool found;
// notifications when on; ready never.
[[nodiscard]] bool stepCompleted(SetupStep step, const QSet<SetupStep> &visited, const QList<SourceSetupStatus> &access,
                                 bool hasAgent, bool notificationsOn, bool notesChosen, bool accountsConnected);

// The line names of the phone-line account of `key`, from a lister `make` builds for it; its
// failure passes through.
QCoro::Task<QStringList> quo(QString key, std::function<std::unique_ptr<QuoLineLister>(const QString &)> make);

} // namespace Corvick::SetupChecks

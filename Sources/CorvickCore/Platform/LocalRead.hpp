// What one read of a local application's database (Messages, Mail) gives, for the check cycle and
// the history scan alike.
#pragma once

#include "CorvickCore/Domain/ThreadCtx.hpp"

#include <QList>
#include <QString>

#include <optional>

namespace Corvick {

struct LocalRead
{
    // One per conversation that qualified, in the order the database's query gave them.
    QList<ThreadCtx> threads;
    // The highest message row when the read began, the next cursor; 0 for an empty database.
    qint64 maxRowID = 0;
    // Scan mode: where the next page starts (the page's last chat identifier or conversation
    // number), and whether the scan is over.
    std::optional<QString> scanCursor = std::nullopt;
    bool scanDone = true;
};

} // namespace Corvick

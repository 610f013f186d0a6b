// SourceReader: the one shape of every reader the check cycle walks, local databases, the phone line
// and the work apps alike. A reader reads from the text it handed back last time and hands back the
// threads it found with the text to start from next time.
#pragma once

#include "CorvickCore/Domain/ThreadCtx.hpp"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace Corvick {

// What one collection pass hands back: the conversations that need the owner and the text the
// engine saves under the reader's id and passes to the next pass (none removes the saved one).
struct Collection
{
    QList<ThreadCtx> threads;
    std::optional<QString> cursor;
    // Lines for the check's errors although the read succeeded (items left unread).
    QStringList warnings = {};
};

class SourceReader
{
public:
    virtual ~SourceReader() = default;
    // The key of the reader's saved cursor and of its freshness record ("imessage", "quo", "mail",
    // a work app's connector id).
    [[nodiscard]] virtual QString id() const = 0;
    // One collection pass from the saved cursor (none on the first pass). Throws and then returns
    // nothing: the caller keeps its cursor.
    virtual QCoro::Task<Collection> collect(std::optional<QString> cursor) = 0;
};

} // namespace Corvick

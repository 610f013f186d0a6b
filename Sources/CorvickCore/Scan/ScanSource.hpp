// The history scan's view of one place it reads: a name, and pages of collected conversations
// from a saved position on. The position is an opaque text owned by the source.
#pragma once

#include "CorvickCore/Domain/ThreadCtx.hpp"

#include <QDateTime>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace Corvick {

struct ScanPage
{
    QList<ThreadCtx> threads;
    // Where the next page starts; saved by the scan under the source's name after every page.
    std::optional<QString> cursor;
    // The source has nothing further.
    bool done = false;
};

class ScanSource
{
public:
    virtual ~ScanSource() = default;
    // The key of the source's saved cursor and of its finished mark.
    [[nodiscard]] virtual QString name() const = 0;
    // One page from `cursor` on (nothing for the first page); `since` is the scan's start. Fails
    // with the reader's own error; a failed page moves no position.
    virtual QCoro::Task<ScanPage> collect(QDateTime since, std::optional<QString> cursor) = 0;
};

} // namespace Corvick

// MailReader: the Mail data as the check cycle reads it. The application implements it over the
// local Mail folder; tests hand the cycle fixed threads.
#pragma once

#include "CorvickCore/Domain/ThreadCtx.hpp"
#include "CorvickCore/Platform/LocalRead.hpp"

#include <QDateTime>
#include <QList>
#include <QStringList>

namespace Corvick {

// The Mail reader in the check cycle's mode. `collect` blocks and runs on the background pool.
class MailReader
{
public:
    using Result = LocalRead;
    virtual ~MailReader() = default;
    // Starts the mail application hidden when it is not running (at most once an hour); main thread.
    virtual void ensureRunning() = 0;
    virtual Result collect(qint64 after, QDateTime notBefore, QStringList extraMine) = 0;
};

} // namespace Corvick

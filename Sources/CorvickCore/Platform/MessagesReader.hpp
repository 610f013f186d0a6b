// MessagesReader: the Messages database as the check cycle reads it. The application implements it
// over the local database; tests hand the cycle fixed threads.
#pragma once

#include "CorvickCore/Domain/ThreadCtx.hpp"
#include "CorvickCore/Platform/LocalRead.hpp"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace Corvick {

// The Messages database reader. Both calls block and run on the background pool: they must touch
// no main-thread state. Failures are thrown with the reader's own sentence.
class MessagesReader
{
public:
    using Result = LocalRead;
    virtual ~MessagesReader() = default;
    // The chats with message rows after `after` or, with `since`, with messages dated after it.
    virtual Result collect(qint64 after, std::optional<QDateTime> since) = 0;
    // One chat's latest messages, from a connection of its own; nothing when it yields none.
    virtual std::optional<ThreadCtx> thread(QString chatIdentifier) = 0;
};

} // namespace Corvick

// The Messages database as the check cycle reads it (`MessagesReader`), over `IMessageSource`.
#pragma once

#include "Corvick/Readers/Contacts.hpp"
#include "CorvickCore/Platform/MessagesReader.hpp"

#include <memory>

namespace Corvick {

class LocalMessagesReader : public MessagesReader
{
public:
    // `contacts` is the name directory the engine's readers share.
    explicit LocalMessagesReader(std::shared_ptr<Contacts> contacts);
    Result collect(qint64 after, std::optional<QDateTime> since) override;
    std::optional<ThreadCtx> thread(QString chatIdentifier) override;

private:
    std::shared_ptr<Contacts> m_contacts;
};

} // namespace Corvick

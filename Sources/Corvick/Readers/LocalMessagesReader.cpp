#include "Corvick/Readers/LocalMessagesReader.hpp"

#include "Corvick/Readers/IMessageSource.hpp"
#include "Corvick/Readers/SourceDatabase.hpp"

namespace Corvick {

LocalMessagesReader::LocalMessagesReader(std::shared_ptr<Contacts> contacts)
    : m_contacts(std::move(contacts))
{
}

MessagesReader::Result LocalMessagesReader::collect(qint64 after, std::optional<QDateTime> since)
{
    return IMessageSource::collect(after, since, *m_contacts);
}

std::optional<ThreadCtx> LocalMessagesReader::thread(QString chatIdentifier)
{
    SourceDatabase::Lent db = SourceDatabase::borrow(IMessageSource::path());
    return IMessageSource::thread(*db, chatIdentifier, *m_contacts, std::nullopt);
}

} // namespace Corvick

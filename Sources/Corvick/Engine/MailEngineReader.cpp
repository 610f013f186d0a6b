// The check cycle's Mail step over the Mail reader.
#include "Corvick/Engine/MailEngineReader.hpp"

#include "Corvick/Readers/MailSource.hpp"

namespace Corvick {

MailEngineReader::MailEngineReader(std::shared_ptr<Contacts> contacts, std::shared_ptr<std::mutex> lock)
    : m_contacts(std::move(contacts))
    , m_lock(std::move(lock))
{
}

void MailEngineReader::ensureRunning() {}

MailReader::Result MailEngineReader::collect(qint64 after, QDateTime notBefore, QStringList extraMine)
{
    std::lock_guard guard(*m_lock);
    MailSource::Result read = MailSource::collect(after, notBefore, m_contacts.get(), extraMine);
    return {std::move(read.threads), read.maxRowID};
}

} // namespace Corvick

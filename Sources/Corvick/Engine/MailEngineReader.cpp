// The check cycle's Mail step over the Mail reader.
#include "Corvick/Engine/MailEngineReader.hpp"

#include "Corvick/Readers/MailSource.hpp"

namespace Corvick {

MailEngineReader::MailEngineReader(std::shared_ptr<Contacts> contacts)
    : m_contacts(std::move(contacts))
{
}

void MailEngineReader::ensureRunning() {}

MailReader::Result MailEngineReader::collect(qint64 after, QDateTime notBefore, QStringList extraMine)
{
    MailSource::Result read = MailSource::collect(after, notBefore, m_contacts.get(), extraMine);
    return {std::move(read.threads), read.maxRowID};
}

} // namespace Corvick

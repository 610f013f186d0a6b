#include "Corvick/Readers/LocalMailReader.hpp"

#include "Corvick/Readers/MailSource.hpp"

namespace Corvick {

LocalMailReader::LocalMailReader(std::shared_ptr<Contacts> contacts)
    : m_contacts(std::move(contacts))
{
}

void LocalMailReader::ensureRunning() {}

MailReader::Result LocalMailReader::collect(qint64 after, QDateTime notBefore, QStringList extraMine)
{
    return MailSource::collect(after, notBefore, m_contacts.get(), extraMine);
}

} // namespace Corvick

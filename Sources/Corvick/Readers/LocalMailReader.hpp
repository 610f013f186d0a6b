// The Mail reader as the check cycle reads it (`MailReader`): the cycle's collection of Mail
// threads over `MailSource`.
#pragma once

#include "Corvick/Readers/Contacts.hpp"
#include "CorvickCore/Platform/MailReader.hpp"

#include <memory>

namespace Corvick {

class LocalMailReader : public MailReader
{
public:
    // `contacts` is the name directory the engine's readers share.
    explicit LocalMailReader(std::shared_ptr<Contacts> contacts);

    // Nothing here: there is no Mail application to start on this system, and processes are never
    // looked up by name.
    void ensureRunning() override;
    // The conversations with rows after `after` received after `notBefore`, from the found data
    // folder and the default accounts database.
    Result collect(qint64 after, QDateTime notBefore, QStringList extraMine) override;

private:
    std::shared_ptr<Contacts> m_contacts;
};

} // namespace Corvick

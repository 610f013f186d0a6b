// The Mail reader behind the engine's interface: the check cycle's collection of Mail threads.
#pragma once

#include "Corvick/Engine/EngineParts.hpp"
#include "Corvick/Readers/Contacts.hpp"

#include <memory>

namespace Corvick {

class MailEngineReader : public MailReader
{
public:
    // `contacts` is the name directory the engine's readers share.
    explicit MailEngineReader(std::shared_ptr<Contacts> contacts);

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

// ContactNames: the names the owner gave people in the address book, by phone number or e-mail
// address, as the readers outside the application (the phone line) ask for them. The application
// implements it over the local Contacts databases.
#pragma once

#include <QString>

#include <optional>

namespace Corvick {

class ContactNames
{
public:
    virtual ~ContactNames() = default;
    // The name for a phone number or an e-mail address (one containing "@"); none when the address
    // book has none. Safe to call from any thread; never fails outward.
    [[nodiscard]] virtual std::optional<QString> name(const QString &handle) = 0;
};

} // namespace Corvick

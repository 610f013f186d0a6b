// Contact names and the owner's addresses from the local databases.
#include "Corvick/Readers/LocalPeopleLookup.hpp"

#include "Corvick/Readers/Contacts.hpp"
#include "Corvick/Readers/MailSource.hpp"

namespace Corvick::LocalPeopleLookup {

std::pair<QMap<QString, QString>, QSet<QString>> read(const QList<Endpoint> &endpoints, const QStringList &configured)
{
    // This task's own lookup: the Contacts databases load on the first name asked for, once.
    Contacts contacts;
    QMap<QString, QString> names;
    for (const Endpoint &endpoint : endpoints) {
        if (const std::optional<QString> name = contacts.name(endpoint.value))
            names.insert(endpoint.id, *name);
    }
    QSet<QString> mine;
    try {
        MailSource::Opened opened = MailSource::open();
        mine = MailSource::myAddresses(opened.db, MailSource::accountEmails(), configured);
    } catch (const std::exception &) {
        mine = QSet<QString>(configured.cbegin(), configured.cend());
    }
    return {std::move(names), std::move(mine)};
}

} // namespace Corvick::LocalPeopleLookup

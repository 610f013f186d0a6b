// The People screen's lookup over the local Contacts, Mail and Accounts databases.
#pragma once

#include "CorvickCore/Platform/PeopleLookup.hpp"

namespace Corvick::LocalPeopleLookup {

// Contacts names for the endpoints, then Mail's and the accounts' addresses (the configured ones
// alone when Mail cannot be opened). A PeopleLookup.
[[nodiscard]] std::pair<QMap<QString, QString>, QSet<QString>> read(const QList<Endpoint> &endpoints,
                                                                    const QStringList &configured);

} // namespace Corvick::LocalPeopleLookup

// PeopleLookup: the owner's address book and mail accounts as the People screen reads them. The
// application implements it over the local Contacts, Mail and Accounts databases.
#pragma once

#include "CorvickCore/Domain/Endpoint.hpp"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace Corvick {

// Contact display names by endpoint identifier for `endpoints`, and the owner's own addresses: the
// mail data's and the accounts', with `configured`; `configured` alone when the mail data cannot be
// read. Blocks and runs on the background pool; fails silently.
using PeopleLookup = std::function<std::pair<QMap<QString, QString>, QSet<QString>>(const QList<Endpoint> &endpoints,
                                                                                    const QStringList &configured)>;

} // namespace Corvick

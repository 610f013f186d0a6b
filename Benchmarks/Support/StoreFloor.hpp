// The read floor of the store benchmark's data folder: every table a store opening reads, each row
// parsed into its record by one prepared statement per table, with nothing else.
#pragma once

#include "CorvickCore/Store/Store.hpp"

#include <QList>
#include <QString>

namespace StoreFloor {

struct Plain
{
    QList<Corvick::Loop> loops;
    QList<Corvick::Step> steps;
    QList<Corvick::Run> runs;
    QList<Corvick::Conversation> conversations;
    QList<Corvick::Endpoint> endpoints;
    QList<Corvick::LedgerMessage> messages;
};

// Reads corvick.db in the data folder `home`.
[[nodiscard]] Plain read(const QString &home);

} // namespace StoreFloor

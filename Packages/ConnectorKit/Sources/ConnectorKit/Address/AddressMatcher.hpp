// Address matching: reduces an address line to house number, street words and unit, and keeps the
// candidate places whose number and street agree with a wanted address, best unit match first.
#pragma once

#include "ConnectorKit/Schema/Canonical.hpp"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ConnectorKit {

struct NormalizedAddress
{
    QString number;
    QStringList street;
    std::optional<QString> unit;
    friend bool operator==(const NormalizedAddress &, const NormalizedAddress &) = default;
};

struct AddressMatch
{
    Place place;
    double score = 0;
    QString reason;
};

namespace AddressNormalizer {
NormalizedAddress normalize(const QString &text);
} // namespace AddressNormalizer

namespace AddressMatcher {
QList<AddressMatch> matches(const QString &address, const QList<Place> &places);
} // namespace AddressMatcher

} // namespace ConnectorKit

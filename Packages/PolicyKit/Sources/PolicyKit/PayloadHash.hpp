// Stable fingerprints of payloads: "sha256:" and the lower-case hex SHA-256 of the payload's
// canonical JSON (members sorted, "/" unescaped).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>

namespace PolicyKit::PayloadHash {

// The payload is a record's JSON form; absent optionals must be left out, never written as null,
// since a null member changes the hash. Throws Json::EncodingError for NaN or infinity.
[[nodiscard]] QString of(const QJsonValue &payload);

// The fingerprint of bytes already in the canonical form, for a caller that writes a large payload
// itself rather than building its JSON value.
[[nodiscard]] QString ofCanonical(const QByteArray &bytes);

// A date as payloads carry it: seconds since 2001-01-01T00:00:00Z.
[[nodiscard]] QJsonValue date(const QDateTime &moment);

} // namespace PolicyKit::PayloadHash

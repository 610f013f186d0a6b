// The shared date forms (ISO 8601 for files and exchanges, local stamps for people), the phone
// display form, and the date coding every stored record's JSON uses.
#pragma once

#include "CorvickCore/Support/Foundation.hpp"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace Corvick::Fmt {

// The earliest instant the system uses: 0001-01-01T00:00:00Z. It stands in for "never" in
// comparisons and round-trips through every date form.
[[nodiscard]] QDateTime distantPast();
// Its partner, 4001-01-01T00:00:00Z: "no time at all" when the earliest of some times is wanted.
[[nodiscard]] QDateTime distantFuture();

// ISO 8601 internet date-time in UTC with milliseconds: 2026-03-03T16:05:09.250Z.
[[nodiscard]] QString iso(const QDateTime &instant);
// ISO 8601 internet date-time in UTC to the whole second (the fraction is floored away):
// 2026-03-03T16:05:09Z. This is also the stored form of dates inside JSON.
[[nodiscard]] QString isoPlain(const QDateTime &instant);

// Readers of the two forms. Both need "T" and a zone ("Z" or ±HH:MM); `parseIsoFractional`
// needs a fraction of a second, `parseIsoPlain` refuses one. Results are UTC.
[[nodiscard]] std::optional<QDateTime> parseIsoFractional(QStringView text);
[[nodiscard]] std::optional<QDateTime> parseIsoPlain(QStringView text);
// The lenient reader: the fractional form first, then the plain one.
[[nodiscard]] std::optional<QDateTime> parseISO(QStringView text);

// "Tue Mar 3, 11:05 AM" and "11:05 AM": English names, in the given zone (the user's by default).
[[nodiscard]] QString stamp(const QDateTime &instant, const QTimeZone &zone = QTimeZone::systemTimeZone());
[[nodiscard]] QString time(const QDateTime &instant, const QTimeZone &zone = QTimeZone::systemTimeZone());

// "(555) 010-0123" for an eleven-digit number beginning with 1; anything else comes back unchanged.
[[nodiscard]] QString phone(const QString &text);
// "(555) 010-0123" from exactly ten digits.
[[nodiscard]] QString phoneFromTenDigits(QStringView digits);

// The store's date coding inside JSON: written as `isoPlain`, read only in exactly that form
// (four-digit year, "T", whole seconds, "Z"); anything else throws Json::JsonError.
[[nodiscard]] QJsonValue dateValue(const QDateTime &instant);
[[nodiscard]] QDateTime asDate(const QJsonValue &value, QStringView what);
[[nodiscard]] std::optional<QDateTime> parseStoreDate(QStringView text);
[[nodiscard]] QDateTime requireDate(const QJsonObject &object, QStringView key);
// Missing or null is absent.
[[nodiscard]] std::optional<QDateTime> optionalDate(const QJsonObject &object, QStringView key);
// Writes the date under `key` only when present.
void putDate(QJsonObject &object, const QString &key, const std::optional<QDateTime> &instant);

} // namespace Corvick::Fmt

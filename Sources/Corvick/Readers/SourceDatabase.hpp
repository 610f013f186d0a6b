// Opening another application's database for reading: where it lives under the home folder and
// the read-only connection every reader uses.
#pragma once

#include "CorvickCore/Support/Foundation.hpp"

#include <QDateTime>
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(readersLog)

namespace Corvick::SourceDatabase {

// The home folder followed by `relative` ("/Library/Messages/chat.db"). The home folder is read on
// every call ($HOME, else the password database), so a changed HOME is seen at once.
[[nodiscard]] QString underHome(const QString &relative);

// Opens an existing database read-only. A file that is not there fails with "<path>: file not found"
// before SQLite is asked, so the owner sees where we looked; every other failure keeps SQLite's own
// message after "<path>: ". Never in immutable or no-lock mode: both would skip the write-ahead log,
// where the newest rows live.
[[nodiscard]] SQLite open(const QString &path);

// 2001-01-01 00:00:00 UTC, the reference date of the Messages and Calendar databases.
[[nodiscard]] QDateTime referenceDate();
// `seconds` after the reference date; a value that is not finite or lies outside the dates we can
// show counts as the reference date itself.
[[nodiscard]] QDateTime fromReferenceSeconds(double seconds);
// Seconds from the reference date to `instant`, with the fraction.
[[nodiscard]] double referenceSeconds(const QDateTime &instant);

} // namespace Corvick::SourceDatabase

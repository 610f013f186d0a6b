// Demo data folders: the marker test, the guards that approve a scratch folder for seeding, and
// seeding the synthetic preview dataset into an approved folder.
#pragma once

#include "CorvickCore/Support/Clock.hpp"

#include <QMap>
#include <QString>
#include <QTimeZone>

namespace Corvick {

class Store;

namespace DemoSeed {

using Environment = QMap<QString, QString>;

// "demo-seed.json".
[[nodiscard]] QString marker();
// Whether the folder's marker marks it as demo data; never fails.
[[nodiscard]] bool isDemo(const QString &folder);

// Approves CORVICK_HOME of `environment` as a seeding target and returns it resolved (symbolic links
// followed, also through a part that does not exist yet). Refuses, before anything is written: a
// missing or relative value; the real data folders in `userHome` or anything beneath them, in any
// letter case; a folder with entries and no valid marker. Throws CorvickError with the sentence,
// or with the system's text when the folder cannot be listed.
[[nodiscard]] QString validate(const Environment &environment, const QString &userHome);

// Validates, opens the store on the folder, refuses a read-only store and installs the preview
// dataset. The store (and its folder lock) is released before this returns the approved folder.
QString seed(const Environment &environment, const QString &userHome, Clock &clock = Clock::system(),
             const QTimeZone &zone = QTimeZone::systemTimeZone());

// The process environment as a map.
[[nodiscard]] Environment processEnvironment();

namespace detail {
// The location with "." and ".." removed, no trailing "/", and symbolic links resolved in its
// deepest existing ancestor (and in a dangling link on the way), the missing rest kept as written.
[[nodiscard]] QString resolvedPath(const QString &path);
} // namespace detail

} // namespace DemoSeed
} // namespace Corvick

// The files a new data folder starts with, written only where nothing exists yet.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace Corvick::Defaults {

// The rules template with every "{name}" replaced by `ownerFirst`.
[[nodiscard]] QByteArray rules(const QString &ownerFirst);
// The same for the account's owner (`Owner::first()`).
[[nodiscard]] QByteArray rules();
// The default configuration text (twelve keys, no final line feed).
[[nodiscard]] QByteArray config();
[[nodiscard]] QByteArray about();
[[nodiscard]] QByteArray projects();

// Writes projects.json, rules.md, about.md and config.json into `folder` where nothing exists at
// the path (not even a folder), each created 0600. Never fails; a file that cannot be written
// stays missing until the next time.
void install(const QString &folder, const QString &ownerFirst);
void install(const QString &folder);

// Sets aside a rules.md whose SHA-256 (lower-case hex) equals `digest` as rules-0.1.1.md and
// writes the current template in its place, unless that backup already exists. Without a digest
// it does nothing; the program has no earlier rules file to recognise.
void replaceDeveloperRules(const QString &rulesPath, const std::optional<QString> &digest, const QString &ownerFirst);

} // namespace Corvick::Defaults

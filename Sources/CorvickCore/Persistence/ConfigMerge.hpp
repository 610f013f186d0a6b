// The one way config.json is changed: a configuration merged into the file's present JSON, so keys
// this program does not know, and defaults the owner never wrote, stay as they are.
#pragma once

#include "CorvickCore/Domain/Config.hpp"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Corvick::ConfigMerge {

// The sentence that starts every refusal to touch an unreadable config.json.
inline constexpr char16_t unreadablePrefix[] = u"config.json couldn't be read, so it wasn't changed: ";

// The configuration `current` (config.json's bytes, none when the file does not exist) holds: the
// defaults without a file. Throws CorvickError (unreadablePrefix + the reason) when the bytes are
// not a JSON object that decodes as a configuration.
[[nodiscard]] Config decode(const std::optional<QByteArray> &current);

// The new bytes of config.json: `current`'s object with every key `config` encodes put in, except
// that a key absent from the file whose value equals what the old file's configuration encodes
// stays out, and the five optional keys `config` leaves out are removed. Pretty, sorted keys.
// Throws like `decode` for unreadable `current`.
[[nodiscard]] QByteArray merge(const std::optional<QByteArray> &current, const Config &config);

// config.json's bytes at `path`; none when nothing is there. Anything present that is not a
// readable regular file of sane size (a FIFO, a directory, a link, an unreadable or huge file)
// throws like `decode`, without blocking.
[[nodiscard]] std::optional<QByteArray> readCurrent(const QString &path);

} // namespace Corvick::ConfigMerge

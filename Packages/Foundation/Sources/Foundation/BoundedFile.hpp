// Reading a whole small file that someone else may have replaced with a FIFO, a device or a link
// to one: never blocks, never follows a link, never reads without end.
#pragma once

#include "Foundation/Error.hpp"

#include <QByteArray>
#include <QString>

namespace Foundation::BoundedFile {

// The bound for the data folder's own files: far above any real one.
inline constexpr qint64 dataFileLimit = 64LL * 1024 * 1024;

// The failure of a file that holds more than the bound allows; a `Failure` like the others, for a
// reader that treats this one apart.
class TooLarge : public Failure
{
public:
    using Failure::Failure;
};

// Whether a link at the path itself is refused (the data folder's files) or followed to what it
// names (files an owner may keep elsewhere); what it names must still be a regular file.
enum class Links { refuse, follow };

// The whole content of the regular file at `path`. Throws `Failure` with "Couldn't read <path>:
// <reason>" when it cannot be opened, is a refused link, is not a regular file, or holds more than
// `maxBytes` (`TooLarge`: "the file is larger than 64 MiB", or KiB or bytes for a smaller bound).
[[nodiscard]] QByteArray read(const QString &path, qint64 maxBytes = dataFileLimit, Links links = Links::refuse);

} // namespace Foundation::BoundedFile

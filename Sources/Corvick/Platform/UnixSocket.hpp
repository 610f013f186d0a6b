// Whether a Unix socket in the file system takes connections.
#pragma once

#include <QString>

namespace Corvick::UnixSocket {

// Whether a stream socket at `path` accepts a connection now (closed at once); false for a path
// too long for a socket address.
[[nodiscard]] bool answers(const QString &path);

} // namespace Corvick::UnixSocket

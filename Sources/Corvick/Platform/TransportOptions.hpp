// The libcurl options every transport of the program is built with. Empty in normal use; the pair
// of environment variables CORVICK_CONNECT_TO (libcurl connect-to entries, comma-separated) and
// CORVICK_CA_FILE (a CA bundle to trust) lets the real binary be run against a local TLS server.
#pragma once

#include "ConnectorKit/Runtime/Transport.hpp"

#include <QByteArray>

namespace Corvick::TransportOptions {

// Read from the environment on the first call and kept for the process's life.
[[nodiscard]] const ConnectorKit::URLSessionTransport::Options &program();

// The options the two variables' values give; empty entries are left out.
[[nodiscard]] ConnectorKit::URLSessionTransport::Options parse(const QByteArray &connectTo, const QByteArray &caFile);

} // namespace Corvick::TransportOptions

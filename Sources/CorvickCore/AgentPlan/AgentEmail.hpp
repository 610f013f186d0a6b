// Sends one approved e-mail through the Gmail send tool of the owner's claude tool: the only place
// where an agent tool itself performs an outward send.
#pragma once

#include "CorvickCore/Agent/Harness.hpp"
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Gateway/GatewayToken.hpp"

#include <QString>

namespace Corvick::Agent {

// Checks the step, redeems the token, runs claude once and returns the message identifier the
// tool confirmed. Blocks until the tool has ended (up to 180 s plus the kill grace).
// Throws SendFailure "failed" when the step cannot be sent as one e-mail or the tool did not
// start, the token's CorvickError when it refuses, and SendFailure "unknown" for every failure
// once the tool has started, since the e-mail may have gone out. `setup` locates and stops the
// tool; `home` is the data folder.
[[nodiscard]] QString sendEmail(const SendRequest &request, GatewayToken &token, const Config &config,
                                const QString &home, const Harness::Setup &setup = Harness::Setup());

} // namespace Corvick::Agent

// PhoneLineSend: the phone line's send and reconciliation, beside the senders' own contract. The
// application's phone-line client implements it; the application's senders use it.
#pragma once

#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Gateway/GatewayToken.hpp"
#include "CorvickCore/Gateway/OutboundSender.hpp"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace Corvick {

// The phone line's send and reconciliation, as the phone-line client offers them.
class PhoneLineSend
{
public:
    virtual ~PhoneLineSend() = default;
    // Redeems `token`, then sends; the service's message id when it gave one.
    virtual QCoro::Task<std::optional<QString>> send(SendRequest request, std::shared_ptr<GatewayToken> token) = 0;
    virtual QCoro::Task<Reconciliation> reconcile(SendAttempt attempt, SendRequest request) = 0;
};

} // namespace Corvick

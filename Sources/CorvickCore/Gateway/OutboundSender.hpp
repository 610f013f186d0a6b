// The contract every sender fulfils: send one request under a gateway token, and answer again
// about a send whose outcome stayed unknown.
#pragma once

#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Gateway/GatewayToken.hpp"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace Corvick {

// A sender's second answer about a send of unknown outcome.
struct Reconciliation
{
    enum class Kind { accepted, notSent, stillUnknown };

    Kind kind = Kind::stillUnknown;
    // With `accepted`: the provider's message identifier, when known.
    std::optional<QString> providerID;

    [[nodiscard]] static Reconciliation accepted(std::optional<QString> providerID = std::nullopt)
    {
        return {Kind::accepted, std::move(providerID)};
    }
    [[nodiscard]] static Reconciliation notSent() { return {Kind::notSent, std::nullopt}; }
    [[nodiscard]] static Reconciliation stillUnknown() { return {Kind::stillUnknown, std::nullopt}; }

    friend bool operator==(const Reconciliation &, const Reconciliation &) = default;
};

class OutboundSender
{
public:
    virtual ~OutboundSender() = default;

    // Redeems `token` with `request` immediately before the outward effect, so nothing leaves
    // when redeeming fails. Returns the receipt (the request's step id and revision); throws
    // SendFailure, whose outcome says whether the message may have left.
    virtual QCoro::Task<SendAttempt> send(SendRequest request, std::shared_ptr<GatewayToken> token) = 0;

    // Asked again about a send whose outcome was unknown. Senders that cannot tell answer
    // stillUnknown, which is what this default does.
    virtual QCoro::Task<Reconciliation> reconcile(SendAttempt attempt, SendRequest request);

    // Whether an e-mail step's "draft" action can open the message in the owner's mail program on
    // this computer. Senders that open no mail program answer false, which is what this default does.
    [[nodiscard]] virtual bool opensMailDrafts() const { return false; }

    // Whether a text can go out through Messages on this computer. Senders that don't drive
    // Messages answer true, which is what this default does: nothing is moved for them.
    [[nodiscard]] virtual bool sendsThroughMessages() const { return true; }
};

} // namespace Corvick

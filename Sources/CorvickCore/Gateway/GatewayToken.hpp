// The one-shot permit the gateway hands a sender with each send: redeemed once, for exactly the
// payload the gateway approved, immediately before the message leaves.
#pragma once

#include <QString>

#include <atomic>
#include <mutex>

namespace Corvick {

struct SendRequest;

class GatewayToken
{
public:
    GatewayToken(QString key, QString payloadHash);
    GatewayToken(const GatewayToken &) = delete;
    GatewayToken &operator=(const GatewayToken &) = delete;

    // The raw idempotency key of the claimed send; carried for the record, never compared.
    [[nodiscard]] const QString &key() const { return m_key; }
    [[nodiscard]] const QString &payloadHash() const { return m_payloadHash; }

    // Spends the token for `request`. Throws CorvickError "Invalid or used gateway token." when it
    // was spent already or the request's payload differs from the approved one (the token then
    // stays redeemable); a hashing failure passes on and spends nothing. Safe from any thread.
    void redeem(const SendRequest &request);
    // Whether the token has been redeemed or its send has returned.
    [[nodiscard]] bool used() const;
    // Spends the token whatever happened: once the send has returned it can never be redeemed.
    void markUsed();

private:
    const QString m_key;
    const QString m_payloadHash;
    // Held while comparing and spending, so two senders racing cannot both redeem.
    mutable std::mutex m_lock;
    std::atomic<bool> m_used{false};
};

} // namespace Corvick

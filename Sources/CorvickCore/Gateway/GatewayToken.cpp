/*
 * Spends a one-way flag under a mutex: redeem sets it after a hash match, markUsed sets it
 * unconditionally, and nothing here clears it.
 */
#include "CorvickCore/Gateway/GatewayToken.hpp"

#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Support/Error.hpp"

namespace Corvick {

namespace {
const QString kInvalidToken = QStringLiteral("Invalid or used gateway token.");
}

GatewayToken::GatewayToken(QString key, QString payloadHash)
    : m_key(std::move(key))
    , m_payloadHash(std::move(payloadHash))
{
}

void GatewayToken::redeem(const SendRequest &request)
{
    const std::lock_guard guard(m_lock);
    if (m_used.load())
        throw CorvickError(kInvalidToken);
    // hash() may throw, so it runs before the flag is set and a failure leaves the token unspent.
    if (request.hash() != m_payloadHash)
        throw CorvickError(kInvalidToken);
    m_used.store(true);
}

bool GatewayToken::used() const
{
    const std::lock_guard guard(m_lock);
    return m_used.load();
}

void GatewayToken::markUsed()
{
    const std::lock_guard guard(m_lock);
    m_used.store(true);
}

} // namespace Corvick

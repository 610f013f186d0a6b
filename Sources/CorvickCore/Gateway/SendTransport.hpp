// The transport of outward sends over HTTPS: one request, whose failure says whether the message
// may have left. Nothing that happened before any connection was made can have sent anything
// ("failed"); every other failure may have ("unknown"), which the gateway keeps unsettled until
// reconciled.
#pragma once

#include "ConnectorKit/Runtime/Transport.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"

#include <qcoro/qcorotask.h>

#include <exception>
#include <utility>

namespace Corvick {

class SendTransport
{
public:
    // The options carry the test seam (connect-to entries and a CA file); empty in production.
    explicit SendTransport(ConnectorKit::URLSessionTransport::Options options = {});

    // Performs the request and returns the response for any status: judging the status is the
    // caller's. Throws only SendFailure. Never retries; follows no redirect.
    QCoro::Task<ConnectorKit::HTTPResponse> data(ConnectorKit::ExchangeRequest request);

    // What a send endpoint's status says: 2xx accepted, 5xx unknown (the server may have acted
    // before failing), anything else failed.
    [[nodiscard]] static SendOutcome statusOutcome(int status);

private:
    ConnectorKit::URLSessionTransport m_transport;
};

namespace SendPreparation {

// Runs work done before anything is sent; its failure cannot have sent anything, so it becomes a
// SendFailure "failed" with the failure's text.
template <typename Work> auto run(Work &&work) -> decltype(std::forward<Work>(work)())
{
    try {
        return std::forward<Work>(work)();
    } catch (const SendFailure &) {
        throw;
    } catch (const Error &error) {
        throw SendFailure(SendOutcome::failed, error.message());
    } catch (const std::exception &error) {
        throw SendFailure(SendOutcome::failed, QString::fromUtf8(error.what()));
    }
}

} // namespace SendPreparation
} // namespace Corvick

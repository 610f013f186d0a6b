#include "CorvickCore/Gateway/SendTransport.hpp"

namespace Corvick {

SendTransport::SendTransport(ConnectorKit::URLSessionTransport::Options options)
    : m_transport(std::move(options))
{
}

QCoro::Task<ConnectorKit::HTTPResponse> SendTransport::data(ConnectorKit::ExchangeRequest request)
{
    try {
        co_return co_await m_transport.exchange(std::move(request));
    } catch (const ConnectorKit::ExchangeError &error) {
        throw SendFailure(error.reachedServer() ? SendOutcome::unknown : SendOutcome::failed, error.description());
    } catch (const std::exception &error) {
        throw SendFailure(SendOutcome::unknown, QString::fromUtf8(error.what()));
    }
}

SendOutcome SendTransport::statusOutcome(int status)
{
    if (status >= 200 && status <= 299)
        return SendOutcome::accepted;
    if (status >= 500 && status <= 599)
        return SendOutcome::unknown;
    return SendOutcome::failed;
}

} // namespace Corvick

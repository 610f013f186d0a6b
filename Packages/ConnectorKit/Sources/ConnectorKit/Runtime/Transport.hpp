// Transport: the one door to the network for recipe and work-app reads. URLSessionTransport is the
// application's: libcurl, HTTPS only, no redirects, no cookies, no cache, a time-out per request;
// reads run on the calling thread's event loop, sends as blocking transfers off it.
#pragma once

#include "ConnectorKit/Runtime/Cancellation.hpp"
#include "ConnectorKit/Runtime/RequestBuilder.hpp"
#include "Foundation/Error.hpp"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace ConnectorKit {

struct HTTPResponse
{
    int status = 0;
    // Header names in lower case (HTTP/2 sends them so); repeated headers joined with ", ".
    QMap<QString, QString> headers;
    QByteArray body;

    // The value of the header named `name`, compared without regard to case.
    [[nodiscard]] std::optional<QString> header(const QString &name) const;
};

// One request that may carry a body, as a sender makes it (a POST that sends a message). Every
// status is a normal result; no redirect is followed.
struct ExchangeRequest
{
    QByteArray method = "POST";
    QString url;
    // Sent as given and never logged: they may carry credentials.
    QMap<QString, QString> headers;
    QByteArray body;
    double timeout = 30;
};

// An exchange that ended without a response, and whether anything can have reached the server:
// false only when no connection was ever made (the name did not resolve, the connection was
// refused, or the time ran out before connecting).
class ExchangeError : public Foundation::Error
{
public:
    ExchangeError(QString description, bool reachedServer);
    [[nodiscard]] const QString &description() const { return message(); }
    [[nodiscard]] bool reachedServer() const { return reachedServer_; }

private:
    bool reachedServer_;
};

class Transport
{
public:
    virtual ~Transport() = default;
    // One GET of request.url with exactly request.headers, no redirect followed. Every status is a
    // normal result. Throws ConnectorError::timeout on a time-out, Cancelled when `cancel` fires,
    // and ConnectorError::invalid("GET transport failed") for any other failure.
    virtual QCoro::Task<HTTPResponse> get(GetRequest request, CancelToken cancel) = 0;
};

class URLSessionTransport : public Transport
{
public:
    struct Options
    {
        // CURLOPT_CONNECT_TO entries ("host:port:connect-host:connect-port"); tests point a
        // recipe host at a loopback server this way, keeping Host and SNI unchanged.
        QStringList connectTo;
        // A CA bundle to trust instead of the system's (a test CA); empty for the system's.
        QString caFile;
        // Bodies larger than this fail the transfer.
        qint64 maxBodyBytes = 32 * 1024 * 1024;
    };

    URLSessionTransport();
    explicit URLSessionTransport(Options options);
    QCoro::Task<HTTPResponse> get(GetRequest request, CancelToken cancel) override;
    // HTTPS only, like every request here, on a fresh connection that is closed afterwards, so the
    // request is never sent twice. Throws ExchangeError.
    QCoro::Task<HTTPResponse> exchange(ExchangeRequest request);

    struct Shared;

private:
    Options options_;
    // Open connections and TLS sessions, reused across this transport's requests (as an HTTP
    // client session does); no cookies, cache entries or credentials are kept.
    std::shared_ptr<Shared> shared_;
};

} // namespace ConnectorKit

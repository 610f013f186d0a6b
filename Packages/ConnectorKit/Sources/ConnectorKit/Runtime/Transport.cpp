#include "ConnectorKit/Runtime/Transport.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include <curl/curl.h>

namespace ConnectorKit {

std::optional<QString> HTTPResponse::header(const QString &name) const
{
    const QString wanted = name.toLower();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().toLower() == wanted)
            return it.value();
    }
    return std::nullopt;
}

namespace {

enum class Outcome { Ok, Timeout, Cancelled, Failed };

struct Result
{
    Outcome outcome = Outcome::Failed;
    HTTPResponse response;
    CURLcode code = CURLE_OK;
    // Whether a connection was made or the request written; false only when neither happened.
    bool reachedServer = true;
};

// The method and body of an exchange; a GET has none.
struct Payload
{
    QByteArray method;
    QByteArray body;
};

struct Transfer
{
    HTTPResponse response;
    qint64 maxBody = 0;
    std::shared_ptr<const CancelSignal> cancel;
};

QThreadPool &transferPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(8);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    if (t->response.body.size() + qint64(n) > t->maxBody)
        return 0; // libcurl ends the transfer with CURLE_WRITE_ERROR
    t->response.body.append(data, qsizetype(n));
    return n;
}

QString trimOWS(QByteArray bytes)
{
    while (!bytes.isEmpty() &&
           (bytes.back() == '\r' || bytes.back() == '\n' || bytes.back() == ' ' || bytes.back() == '\t'))
        bytes.chop(1);
    qsizetype start = 0;
    while (start < bytes.size() && (bytes[start] == ' ' || bytes[start] == '\t'))
        ++start;
    return QString::fromUtf8(bytes.mid(start));
}

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    const QByteArray line(data, qsizetype(n));
    // A new status line (an interim 1xx, a proxy reply) starts a new header block.
    if (line.startsWith("HTTP/")) {
        t->response.headers.clear();
        return n;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return n;
    const QString name = trimOWS(line.left(colon)).toLower();
    const QString value = trimOWS(line.mid(colon + 1));
    auto it = t->response.headers.find(name);
    if (it == t->response.headers.end())
        t->response.headers.insert(name, value);
    else
        it.value() += QStringLiteral(", ") + value;
    return n;
}

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *t = static_cast<Transfer *>(user);
    return t->cancel && t->cancel->flag.load() ? 1 : 0;
}

// `h` is a new handle or one reset since its last transfer: every option is set here.
Result perform(CURL *h, CURLU *url, const QMap<QString, QString> &headers, double timeout,
               std::shared_ptr<const CancelSignal> cancel, const URLSessionTransport::Options &options, CURLSH *share,
               const Payload *payload = nullptr)
{
    Result result;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> urlOwner(url, curl_url_cleanup);
    if (!h || !url)
        return result;
    Transfer transfer;
    transfer.maxBody = options.maxBodyBytes;
    transfer.cancel = std::move(cancel);

    curl_slist *headerList = nullptr;
    for (auto it = headers.begin(); it != headers.end(); ++it)
        headerList = curl_slist_append(headerList, (it.key() + QStringLiteral(": ") + it.value()).toUtf8().constData());
    curl_slist *connectTo = nullptr;
    for (const QString &entry : options.connectTo)
        connectTo = curl_slist_append(connectTo, entry.toUtf8().constData());
    const QByteArray caFile = options.caFile.toUtf8();

    curl_easy_setopt(h, CURLOPT_CURLU, url);
    if (payload) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(payload->body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload->body.constData());
        if (payload->method != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, payload->method.constData());
        // No "Expect: 100-continue" round trip before the body.
        headerList = curl_slist_append(headerList, "Expect:");
        // A request with a body goes out once, on a connection of its own: libcurl silently sends
        // a request again when a reused connection turns out dead, which would repeat a send.
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // The environment's proxies would route around CONNECT_TO and the host the builder vetted.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    const double ms = std::ceil(timeout * 1000.0);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(std::clamp(ms, 1.0, 2147483647.0)));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.maxBodyBytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    if (share)
        curl_easy_setopt(h, CURLOPT_SHARE, share);
    if (connectTo)
        curl_easy_setopt(h, CURLOPT_CONNECT_TO, connectTo);
    if (!caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());

    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    result.code = code;
    curl_off_t connectTime = 0;
    long connects = 0;
    long requestSize = 0;
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connectTime);
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
    curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &requestSize);
    const bool neverConnected = connectTime == 0 && connects == 0 && requestSize == 0;
    result.reachedServer = !(code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
                             code == CURLE_COULDNT_CONNECT || (code == CURLE_OPERATION_TIMEDOUT && neverConnected));
    // The handle outlives this transfer: nothing it points at may dangle.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_CONNECT_TO, nullptr);
    curl_easy_setopt(h, CURLOPT_CURLU, nullptr);
    curl_slist_free_all(headerList);
    curl_slist_free_all(connectTo);

    if (code == CURLE_OK && status >= 100) {
        transfer.response.status = int(status);
        result.outcome = Outcome::Ok;
        result.response = std::move(transfer.response);
    } else if (code == CURLE_ABORTED_BY_CALLBACK && transfer.cancel && transfer.cancel->flag.load()) {
        result.outcome = Outcome::Cancelled;
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        result.outcome = Outcome::Timeout;
    } else {
        result.outcome = Outcome::Failed;
    }
    return result;
}

} // namespace

struct URLSessionTransport::Shared
{
    CURLSH *handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    Shared()
    {
        handle = curl_share_init();
        if (!handle)
            return;
        curl_share_setopt(
            handle, CURLSHOPT_LOCKFUNC, +[](CURL *, curl_lock_data data, curl_lock_access, void *user) {
                static_cast<Shared *>(user)->locks.at(size_t(data)).lock();
            });
        curl_share_setopt(
            handle, CURLSHOPT_UNLOCKFUNC, +[](CURL *, curl_lock_data data, void *user) {
                static_cast<Shared *>(user)->locks.at(size_t(data)).unlock();
            });
        curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    ~Shared()
    {
        for (CURL *easy : idle)
            curl_easy_cleanup(easy);
        if (handle)
            curl_share_cleanup(handle);
    }

    // A handle for one GET: an idle one reset to libcurl's defaults (creating a handle per
    // request costs more than the transfer of a small page), or a new one.
    CURL *take()
    {
        {
            const std::lock_guard guard(idleLock);
            if (!idle.empty()) {
                CURL *easy = idle.back();
                idle.pop_back();
                curl_easy_reset(easy);
                return easy;
            }
        }
        return curl_easy_init();
    }
    void give(CURL *easy)
    {
        if (!easy)
            return;
        const std::lock_guard guard(idleLock);
        if (idle.size() < maxIdle)
            idle.push_back(easy);
        else
            curl_easy_cleanup(easy);
    }

    static constexpr size_t maxIdle = 8;
    std::mutex idleLock;
    std::vector<CURL *> idle;
    Shared(const Shared &) = delete;
    Shared &operator=(const Shared &) = delete;
};

URLSessionTransport::URLSessionTransport()
    : URLSessionTransport(Options{})
{
}

URLSessionTransport::URLSessionTransport(Options options)
    : options_(std::move(options))
{
    // Made on the main thread before any transfer thread runs, as libcurl's global set-up needs.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    shared_ = std::make_shared<Shared>();
}

QCoro::Task<HTTPResponse> URLSessionTransport::get(GetRequest request, CancelToken cancel)
{
    cancel.throwIfCancelled();
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    CURLU *url = request.url.duplicateHandle();
    transferPool().start([promise, url, headers = request.headers, timeout = request.timeout, flag = cancel.shared(),
                          options = options_, shared = shared_]() mutable {
        CURL *easy = shared->take();
        promise->addResult(perform(easy, url, headers, timeout, std::move(flag), options, shared->handle));
        shared->give(easy);
        promise->finish();
    });
    const Result result = co_await future;
    switch (result.outcome) {
    case Outcome::Ok:
        co_return result.response;
    case Outcome::Timeout:
        throw ConnectorError::timeout();
    case Outcome::Cancelled:
        throw Cancelled();
    case Outcome::Failed:
        break;
    }
    throw ConnectorError::invalid(QStringLiteral("GET transport failed"));
}

ExchangeError::ExchangeError(QString description, bool reachedServer)
    : description_(std::move(description))
    , utf8_(description_.toUtf8())
    , reachedServer_(reachedServer)
{
}

QCoro::Task<HTTPResponse> URLSessionTransport::exchange(ExchangeRequest request)
{
    // A line break in a header would start a header of its own.
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
        if (it.key().contains(QLatin1Char('\r')) || it.key().contains(QLatin1Char('\n')) ||
            it.value().contains(QLatin1Char('\r')) || it.value().contains(QLatin1Char('\n')))
            throw ExchangeError(QStringLiteral("Invalid request header"), false);
    }
    CURLU *url = curl_url();
    if (!url || curl_url_set(url, CURLUPART_URL, request.url.toUtf8().constData(), 0) != CURLUE_OK) {
        if (url)
            curl_url_cleanup(url);
        throw ExchangeError(QStringLiteral("Invalid request address"), false);
    }
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    transferPool().start([promise, url, request, options = options_, shared = shared_]() mutable {
        const Payload payload{request.method, request.body};
        // A send gets a handle of its own, used once: it must not share anything with a read.
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
        promise->addResult(
            perform(easy.get(), url, request.headers, request.timeout, nullptr, options, shared->handle, &payload));
        promise->finish();
    });
    const Result result = co_await future;
    if (result.outcome == Outcome::Ok)
        co_return result.response;
    throw ExchangeError(QString::fromUtf8(curl_easy_strerror(result.code)), result.reachedServer);
}

} // namespace ConnectorKit

#include "ConnectorKit/Runtime/Transport.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"
#include "ConnectorKit/Runtime/LibcurlOnFirstUse.hpp"

#include <QFuture>
#include <QHash>
#include <QLoggingCategory>
#include <QPromise>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <coroutine>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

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

// Every request this transport makes, one debug line each, off until a logging rule asks for it.
Q_LOGGING_CATEGORY(httpLog, "corvick.http", QtInfoMsg)

// "GET host/path -> status": the query is left out (its values may carry tokens), and so are the
// headers and the body.
void logOutcome(const QByteArray &method, const std::optional<ConnectorURL> &url, const Result &result)
{
    if (!httpLog().isDebugEnabled())
        return;
    const QString where = url ? url->host().value_or(QString()) + url->encodedPath() : QStringLiteral("(no address)");
    QString outcome;
    switch (result.outcome) {
    case Outcome::Ok:
        outcome = QString::number(result.response.status);
        break;
    case Outcome::Timeout:
        outcome = QStringLiteral("timed out");
        break;
    case Outcome::Cancelled:
        outcome = QStringLiteral("cancelled");
        break;
    case Outcome::Failed:
        outcome = QStringLiteral("failed: ") + QString::fromUtf8(libcurl().easy_strerror(result.code));
        break;
    }
    qCDebug(httpLog).noquote() << method << where << "->" << outcome;
}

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

struct FreeURL
{
    void operator()(CURLU *url) const { libcurl().url_cleanup(url); }
};
struct FreeList
{
    void operator()(curl_slist *list) const { libcurl().slist_free_all(list); }
};

// What one transfer owns while it runs: its address, header lists and collected response.
struct Exchange
{
    Transfer transfer;
    std::unique_ptr<CURLU, FreeURL> url;
    std::unique_ptr<curl_slist, FreeList> headers;
    std::unique_ptr<curl_slist, FreeList> connectTo;
    QByteArray caFile;
};

// Sets every option of `h` (a new handle or one reset since its last transfer) for one transfer
// whose state `x` keeps; false when there is no handle or address.
bool prepare(CURL *h, Exchange &x, CURLU *url, const QMap<QString, QString> &headers, double timeout,
             std::shared_ptr<const CancelSignal> cancel, const URLSessionTransport::Options &options, CURLSH *share,
             const Payload *payload = nullptr)
{
    x.url.reset(url);
    if (!h || !url)
        return false;
    x.transfer.maxBody = options.maxBodyBytes;
    x.transfer.cancel = std::move(cancel);

    curl_slist *headerList = nullptr;
    for (auto it = headers.begin(); it != headers.end(); ++it)
        headerList =
            libcurl().slist_append(headerList, (it.key() + QStringLiteral(": ") + it.value()).toUtf8().constData());
    curl_slist *connectTo = nullptr;
    for (const QString &entry : options.connectTo)
        connectTo = libcurl().slist_append(connectTo, entry.toUtf8().constData());
    x.caFile = options.caFile.toUtf8();

    libcurl().easy_setopt(h, CURLOPT_CURLU, url);
    if (payload) {
        libcurl().easy_setopt(h, CURLOPT_POST, 1L);
        libcurl().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(payload->body.size()));
        libcurl().easy_setopt(h, CURLOPT_POSTFIELDS, payload->body.constData());
        if (payload->method != "POST")
            libcurl().easy_setopt(h, CURLOPT_CUSTOMREQUEST, payload->method.constData());
        // No "Expect: 100-continue" round trip before the body.
        headerList = libcurl().slist_append(headerList, "Expect:");
        // A request with a body goes out once, on a connection of its own: libcurl silently sends
        // a request again when a reused connection turns out dead, which would repeat a send.
        libcurl().easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
        libcurl().easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    } else {
        libcurl().easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    x.headers.reset(headerList);
    x.connectTo.reset(connectTo);
    libcurl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    libcurl().easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    libcurl().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    libcurl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // The environment's proxies would route around CONNECT_TO and the host the builder vetted.
    libcurl().easy_setopt(h, CURLOPT_PROXY, "");
    const double ms = std::ceil(timeout * 1000.0);
    libcurl().easy_setopt(h, CURLOPT_TIMEOUT_MS, long(std::clamp(ms, 1.0, 2147483647.0)));
    libcurl().easy_setopt(h, CURLOPT_HTTPHEADER, headerList);
    libcurl().easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.maxBodyBytes));
    libcurl().easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    libcurl().easy_setopt(h, CURLOPT_WRITEDATA, &x.transfer);
    libcurl().easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    libcurl().easy_setopt(h, CURLOPT_HEADERDATA, &x.transfer);
    libcurl().easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    libcurl().easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    libcurl().easy_setopt(h, CURLOPT_XFERINFODATA, &x.transfer);
    if (share)
        libcurl().easy_setopt(h, CURLOPT_SHARE, share);
    if (connectTo)
        libcurl().easy_setopt(h, CURLOPT_CONNECT_TO, connectTo);
    if (!x.caFile.isEmpty())
        libcurl().easy_setopt(h, CURLOPT_CAINFO, x.caFile.constData());
    return true;
}

// The result of the transfer `h` ended with `code`. Leaves nothing in `h` pointing into `x`, so
// the handle can outlive it.
Result conclude(CURL *h, Exchange &x, CURLcode code, bool cancelled = false)
{
    Result result;
    long status = 0;
    libcurl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    result.code = code;
    curl_off_t connectTime = 0;
    long connects = 0;
    long requestSize = 0;
    libcurl().easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connectTime);
    libcurl().easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
    libcurl().easy_getinfo(h, CURLINFO_REQUEST_SIZE, &requestSize);
    const bool neverConnected = connectTime == 0 && connects == 0 && requestSize == 0;
    result.reachedServer = !(code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
                             code == CURLE_COULDNT_CONNECT || (code == CURLE_OPERATION_TIMEDOUT && neverConnected));
    libcurl().easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    libcurl().easy_setopt(h, CURLOPT_CONNECT_TO, nullptr);
    libcurl().easy_setopt(h, CURLOPT_CURLU, nullptr);

    Transfer &transfer = x.transfer;
    if (cancelled || (code == CURLE_ABORTED_BY_CALLBACK && transfer.cancel && transfer.cancel->flag.load())) {
        result.outcome = Outcome::Cancelled;
    } else if (code == CURLE_OK && status >= 100) {
        transfer.response.status = int(status);
        result.outcome = Outcome::Ok;
        result.response = std::move(transfer.response);
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        result.outcome = Outcome::Timeout;
    } else {
        result.outcome = Outcome::Failed;
    }
    return result;
}

// One blocking transfer on the calling thread.
Result perform(CURL *h, CURLU *url, const QMap<QString, QString> &headers, double timeout,
               std::shared_ptr<const CancelSignal> cancel, const URLSessionTransport::Options &options, CURLSH *share,
               const Payload *payload = nullptr)
{
    Exchange x;
    if (!prepare(h, x, url, headers, timeout, std::move(cancel), options, share, payload))
        return {};
    return conclude(h, x, libcurl().easy_perform(h));
}

// Runs the reads of one thread on that thread's event loop: libcurl's multi interface watches the
// sockets through socket notifiers and its time-outs through a timer, so a read needs no thread
// of its own and its result is taken up without a hop between threads.
class ReadLoop : public QObject
{
public:
    // What a read waits on; the loop fills it in and resumes the waiter.
    struct Waiter
    {
        CURL *easy = nullptr;
        CURLcode code = CURLE_OK;
        bool cancelled = false;
        bool done = false;
        std::coroutine_handle<> resume;
    };
    // Awaits a waiter; awaitables may be copied on their way to the coroutine, so this one only
    // points at it.
    struct Ended
    {
        Waiter *waiter;
        bool await_ready() const noexcept { return waiter->done; }
        void await_suspend(std::coroutine_handle<> h) const noexcept { waiter->resume = h; }
        void await_resume() const noexcept {}
    };

    // The loop of the calling thread, made on first use and never freed: a read may still be
    // finishing while the thread's other objects go away.
    static ReadLoop &current()
    {
        static thread_local ReadLoop *loop = new ReadLoop;
        return *loop;
    }

    void start(Waiter &waiter)
    {
        waiters_.insert(waiter.easy, &waiter);
        if (libcurl().multi_add_handle(multi_, waiter.easy) != CURLM_OK) {
            waiters_.remove(waiter.easy);
            waiter.code = CURLE_FAILED_INIT;
            finish(waiter);
        }
    }

    // Ends a read still running, as cancelled.
    void cancel(Waiter &waiter)
    {
        if (waiter.done || !waiters_.contains(waiter.easy))
            return;
        waiters_.remove(waiter.easy);
        libcurl().multi_remove_handle(multi_, waiter.easy);
        waiter.cancelled = true;
        waiter.code = CURLE_ABORTED_BY_CALLBACK;
        finish(waiter);
    }

private:
    struct Watch
    {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    ReadLoop()
    {
        multi_ = libcurl().multi_init();
        libcurl().multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &ReadLoop::onSocket);
        libcurl().multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        libcurl().multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &ReadLoop::onTimer);
        libcurl().multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    }

    // A notifier is never deleted while it may be emitting: it is switched off and let go later.
    static void drop(std::unique_ptr<QSocketNotifier> &notifier)
    {
        if (!notifier)
            return;
        notifier->setEnabled(false);
        notifier.release()->deleteLater();
    }

    // libcurl stops watching a kept-alive connection's socket after every transfer and watches it
    // again for the next one: its notifiers are switched off and kept for that, rather than made
    // and freed per request. Kept ones beyond a few (sockets since closed) are let go.
    static int onSocket(CURL *, curl_socket_t socket, int what, void *user, void *)
    {
        auto *self = static_cast<ReadLoop *>(user);
        if (what == CURL_POLL_REMOVE) {
            const auto found = self->watches_.find(socket);
            if (found != self->watches_.end()) {
                found->second.read->setEnabled(false);
                found->second.write->setEnabled(false);
                self->idle_.push_back(socket);
                self->trimIdle();
            }
            return 0;
        }
        self->idle_.erase(std::remove(self->idle_.begin(), self->idle_.end(), socket), self->idle_.end());
        Watch &watch = self->watches_[socket];
        const auto ensure = [self, socket](std::unique_ptr<QSocketNotifier> &notifier, QSocketNotifier::Type type,
                                           int event) {
            if (notifier)
                return;
            notifier = std::make_unique<QSocketNotifier>(qintptr(socket), type);
            connect(notifier.get(), &QSocketNotifier::activated, self,
                    [self, socket, event] { self->act(socket, event); });
        };
        ensure(watch.read, QSocketNotifier::Read, CURL_CSELECT_IN);
        ensure(watch.write, QSocketNotifier::Write, CURL_CSELECT_OUT);
        watch.read->setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
        watch.write->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
        return 0;
    }

    static int onTimer(CURLM *, long milliseconds, void *user)
    {
        auto *self = static_cast<ReadLoop *>(user);
        if (milliseconds < 0)
            self->timer_.stop();
        else
            self->timer_.start(int(std::min<long>(milliseconds, std::numeric_limits<int>::max())));
        return 0;
    }

    // Runs from the event loop (a socket's notifier or the time-out timer), never from a caller.
    void act(curl_socket_t socket, int event)
    {
        int running = 0;
        libcurl().multi_socket_action(multi_, socket, event, &running);
        int left = 0;
        Waiter *first = nullptr;
        while (CURLMsg *message = libcurl().multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL *easy = message->easy_handle;
            const CURLcode code = message->data.result;
            libcurl().multi_remove_handle(multi_, easy);
            if (Waiter *waiter = waiters_.take(easy)) {
                waiter->code = code;
                if (!first && waiter->resume) {
                    first = waiter;
                    waiter->done = true;
                } else {
                    finish(*waiter);
                }
            }
        }
        // The first read that ended resumes here, outside libcurl: a resumption posted to the loop
        // would cost it a wake-up and a turn per request. Others resume through the loop, as their
        // frames may be gone by the time the first one suspends again.
        if (first)
            first->resume.resume();
    }

    // The waiter resumes from the event loop, never from inside libcurl or a caller's signal.
    void finish(Waiter &waiter)
    {
        waiter.done = true;
        if (!waiter.resume)
            return;
        QMetaObject::invokeMethod(
            this, [resume = waiter.resume] { resume.resume(); }, Qt::QueuedConnection);
    }

    // Lets go of the oldest switched-off watches beyond the few kept.
    void trimIdle()
    {
        while (idle_.size() > maxIdleWatches) {
            const auto found = watches_.find(idle_.front());
            idle_.erase(idle_.begin());
            if (found != watches_.end()) {
                drop(found->second.read);
                drop(found->second.write);
                watches_.erase(found);
            }
        }
    }

    static constexpr size_t maxIdleWatches = 8;
    CURLM *multi_ = nullptr;
    QTimer timer_;
    std::map<curl_socket_t, Watch> watches_;
    // Sockets whose watches are switched off, oldest first.
    std::vector<curl_socket_t> idle_;
    QHash<CURL *, Waiter *> waiters_;
};

} // namespace

struct URLSessionTransport::Shared
{
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    Shared() = default;
    ~Shared()
    {
        for (CURL *easy : idle)
            libcurl().easy_cleanup(easy);
        if (handle)
            libcurl().share_cleanup(handle);
    }

    // The connections, TLS sessions and name look-ups every transfer of the transport shares
    // (none when libcurl could not make them), made at the first transfer: a transport is made
    // with the program, libcurl loaded only once a request needs it.
    CURLSH *share()
    {
        std::call_once(made, [this] {
            const Libcurl &curl = libcurl();
            handle = curl.share_init();
            if (!handle)
                return;
            curl.share_setopt(
                handle, CURLSHOPT_LOCKFUNC, +[](CURL *, curl_lock_data data, curl_lock_access, void *user) {
                    static_cast<Shared *>(user)->locks.at(size_t(data)).lock();
                });
            curl.share_setopt(
                handle, CURLSHOPT_UNLOCKFUNC, +[](CURL *, curl_lock_data data, void *user) {
                    static_cast<Shared *>(user)->locks.at(size_t(data)).unlock();
                });
            curl.share_setopt(handle, CURLSHOPT_USERDATA, this);
            curl.share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
            curl.share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
            curl.share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        });
        return handle;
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
                libcurl().easy_reset(easy);
                return easy;
            }
        }
        return libcurl().easy_init();
    }
    void give(CURL *easy)
    {
        if (!easy)
            return;
        const std::lock_guard guard(idleLock);
        if (idle.size() < maxIdle)
            idle.push_back(easy);
        else
            libcurl().easy_cleanup(easy);
    }

    static constexpr size_t maxIdle = 8;
    std::once_flag made;
    CURLSH *handle = nullptr;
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
    , shared_(std::make_shared<Shared>())
{
}

QCoro::Task<HTTPResponse> URLSessionTransport::get(GetRequest request, CancelToken cancel)
{
    cancel.throwIfCancelled();
    // Kept alive by this frame until the transfer has ended, whichever way it ends.
    const std::shared_ptr<Shared> shared = shared_;
    ReadLoop &loop = ReadLoop::current();
    ReadLoop::Waiter waiter;
    waiter.easy = shared->take();
    Exchange x;
    Result result;
    if (prepare(waiter.easy, x, request.url.duplicateHandle(), request.headers, request.timeout, cancel.shared(),
                options_, shared->share())) {
        QMetaObject::Connection onCancel;
        if (CancelSignal *signal = cancel.signal())
            onCancel =
                QObject::connect(signal, &CancelSignal::cancelled, &loop, [&loop, &waiter] { loop.cancel(waiter); });
        loop.start(waiter);
        // The flag may have been set between the check above and the connection.
        if (cancel.isCancelled())
            loop.cancel(waiter);
        co_await ReadLoop::Ended{&waiter};
        QObject::disconnect(onCancel);
        result = conclude(waiter.easy, x, waiter.code, waiter.cancelled);
    }
    shared->give(waiter.easy);
    logOutcome("GET", request.url, result);
    switch (result.outcome) {
    case Outcome::Ok:
        co_return std::move(result.response);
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
    : Foundation::Error(std::move(description))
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
    const Libcurl *curl = nullptr;
    try {
        curl = &libcurl();
    } catch (const ConnectorError &error) {
        throw ExchangeError(error.description(), false);
    }
    CURLU *url = curl->url();
    if (!url || curl->url_set(url, CURLUPART_URL, request.url.toUtf8().constData(), 0) != CURLUE_OK) {
        if (url)
            curl->url_cleanup(url);
        throw ExchangeError(QStringLiteral("Invalid request address"), false);
    }
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    transferPool().start([promise, url, request, options = options_, shared = shared_, curl]() mutable {
        const Payload payload{request.method, request.body};
        // A send gets a handle of its own, used once: it must not share anything with a read.
        std::unique_ptr<CURL, decltype(curl->easy_cleanup)> easy(curl->easy_init(), curl->easy_cleanup);
        promise->addResult(
            perform(easy.get(), url, request.headers, request.timeout, nullptr, options, shared->share(), &payload));
        promise->finish();
    });
    const Result result = co_await future;
    logOutcome(request.method, ConnectorURL::parse(request.url), result);
    if (result.outcome == Outcome::Ok)
        co_return result.response;
    throw ExchangeError(QString::fromUtf8(libcurl().easy_strerror(result.code)), result.reachedServer);
}

} // namespace ConnectorKit

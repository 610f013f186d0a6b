#include "Corvick/OAuthLoopback/OAuthLoopback.hpp"

#include "CorvickCore/BasecampAuth/OAuthCallback.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Log.hpp"

#include <QFuture>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <qcoro/qcorofuture.h>

namespace Corvick {

CORVICK_LOGGING_CATEGORY(oauthLoopbackLog, "corvick.oauthloopback")

namespace {
QByteArray reply(bool accepted)
{
    const QByteArray status = accepted ? "200 OK" : "400 Bad Request";
    const QByteArray body =
        accepted ? "You can return to Corvick." : "Login couldn't be verified. Return to Corvick and connect again.";
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}
} // namespace

OAuthLoopback::OAuthLoopback(quint16 port, std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_timeout(timeout)
{
}

OAuthLoopback::~OAuthLoopback()
{
    // The waiting sign-in resumes (through the event loop) with a cancellation, never hangs.
    finish({std::nullopt, std::make_exception_ptr(ConnectorKit::Cancelled())});
}

QCoro::Task<QString> OAuthLoopback::receive(QString state, std::function<void()> open)
{
    return receive(std::move(state), std::move(open), ConnectorKit::CancelToken());
}

QCoro::Task<QString> OAuthLoopback::receive(QString state, std::function<void()> open, ConnectorKit::CancelToken cancel)
{
    if (m_listener)
        throw CorvickError(QStringLiteral("Basecamp login is already open."));
    auto *listener = new QTcpServer(this);
    // The loopback address only: nothing on the network can reach the redirect.
    if (!listener->listen(QHostAddress::LocalHost, m_port)) {
        qWarning(oauthLoopbackLog) << "cannot listen on port" << m_port << ":" << listener->errorString();
        delete listener;
        throw CorvickError(QStringLiteral("Couldn't start Basecamp login. Check port 47815."));
    }
    m_listener = listener;
    m_state = state;
    m_pending = std::make_shared<QPromise<Outcome>>();
    m_pending->start();
    QFuture<Outcome> outcome = m_pending->future();
    connect(listener, &QTcpServer::pendingConnectionAvailable, this, &OAuthLoopback::accept);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        finish({std::nullopt,
                std::make_exception_ptr(CorvickError(QStringLiteral("Basecamp login timed out. Connect again.")))});
    });
    m_timer->start(m_timeout);
    if (cancel.signal()) {
        m_cancelled = connect(cancel.signal(), &ConnectorKit::CancelSignal::cancelled, this, [this] {
            finish({std::nullopt, std::make_exception_ptr(ConnectorKit::Cancelled())});
        });
    }
    if (cancel.isCancelled()) {
        finish({std::nullopt, std::make_exception_ptr(ConnectorKit::Cancelled())});
    } else {
        try {
            open();
        } catch (...) {
            finish({std::nullopt, std::current_exception()});
        }
    }

    // Nothing of this object is touched after the wait: it may be gone by then.
    const Outcome result = co_await outcome;
    if (result.error)
        std::rethrow_exception(result.error);
    co_return *result.code;
}

void OAuthLoopback::accept()
{
    while (m_listener && m_listener->hasPendingConnections()) {
        QTcpSocket *socket = m_listener->nextPendingConnection();
        if (!socket)
            return;
        // Owned here, not by the listener, so that an answer outlives the closed listener.
        socket->setParent(this);
        if (m_connections.size() >= maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_connections.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (m_connections.contains(socket))
                drop(socket, "it closed before a request line");
        });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
            if (m_connections.contains(socket))
                drop(socket, "of a network error");
        });
        read(socket);
    }
}

void OAuthLoopback::read(QTcpSocket *socket)
{
    auto found = m_connections.find(socket);
    if (!m_pending || found == m_connections.end())
        return;
    QByteArray &buffer = found.value();
    // One byte beyond the limit is enough to know the limit is passed.
    buffer += socket->read(maxRequestBytes + 1 - buffer.size());
    if (buffer.size() > maxRequestBytes) {
        drop(socket, "it sent too much without a request line");
        return;
    }
    const qsizetype end = buffer.indexOf("\r\n");
    if (end < 0)
        return;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString line = utf8(buffer.left(end));
    if (utf8.hasError()) {
        drop(socket, "its request line is not UTF-8");
        return;
    }
    answer(socket, line);
}

void OAuthLoopback::answer(QTcpSocket *socket, const QString &requestLine)
{
    m_connections.remove(socket);
    Outcome outcome;
    try {
        outcome.code = OAuthCallback::parse(requestLine, m_state);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    // The rest of the request is never read; the connection closes once the reply is out.
    disconnect(socket, nullptr, this, nullptr);
    connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
        if (socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
    socket->write(reply(outcome.code.has_value()));
    finish(std::move(outcome));
}

void OAuthLoopback::drop(QTcpSocket *socket, const char *reason)
{
    qCInfo(oauthLoopbackLog) << "closed a login connection because" << reason;
    m_connections.remove(socket);
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

void OAuthLoopback::finish(Outcome outcome)
{
    // Taken out first: whichever ending comes second finds nothing to resume.
    const std::shared_ptr<QPromise<Outcome>> pending = std::move(m_pending);
    m_pending.reset();
    disconnect(m_cancelled);
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    if (m_listener) {
        m_listener->close();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        disconnect(it.key(), nullptr, this, nullptr);
        it.key()->abort();
        it.key()->deleteLater();
    }
    m_connections.clear();
    m_state.clear();
    if (pending) {
        pending->addResult(std::move(outcome));
        pending->finish();
    }
}

} // namespace Corvick

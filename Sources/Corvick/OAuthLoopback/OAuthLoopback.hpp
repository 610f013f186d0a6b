// OAuthLoopback: the one-shot HTTP listener on the loopback interface that receives the browser's
// OAuth redirect ("http://127.0.0.1:47815/basecamp/callback"), answers it with a short plain-text
// page and hands the authorization code to the sign-in.
#pragma once

#include "CorvickCore/BasecampAuth/BasecampSignIn.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"
#include "ConnectorKit/Runtime/Cancellation.hpp"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace Corvick {

class OAuthLoopback : public QObject, public LoginRedirect
{
    Q_OBJECT
public:
    static constexpr quint16 defaultPort = 47815;
    static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(180);
    // Bytes a connection may send before its request line ends.
    static constexpr qsizetype maxRequestBytes = 8192;
    // Browsers open idle speculative connections beside the one that carries the request.
    static constexpr qsizetype maxConnections = 4;

    // `port` and `timeout` are fixed in the application; tests pass a free port and a short wait.
    explicit OAuthLoopback(quint16 port = defaultPort, std::chrono::milliseconds timeout = defaultTimeout,
                           QObject *parent = nullptr);
    ~OAuthLoopback() override;

    // Listens on 127.0.0.1 only, calls `open` once listening, and yields the code of the first
    // complete request line that OAuthCallback accepts. Throws CorvickError "Basecamp login is
    // already open." while another receive waits, "Couldn't start Basecamp login. Check port
    // 47815." when the port is held (`open` is then not called), "Basecamp login timed out.
    // Connect again." after the time-out; OAuthCallback's error after a "400 Bad Request" reply;
    // ConnectorKit::Cancelled when `cancel` fires or the listener is destroyed.
    QCoro::Task<QString> receive(QString state, std::function<void()> open) override;
    QCoro::Task<QString> receive(QString state, std::function<void()> open, ConnectorKit::CancelToken cancel);

    // True while a receive waits.
    [[nodiscard]] bool isOpen() const { return m_listener != nullptr; }
    // Connections waiting for their request line.
    [[nodiscard]] qsizetype openConnections() const { return m_connections.size(); }

private:
    struct Outcome
    {
        std::optional<QString> code;
        std::exception_ptr error;
    };

    void accept();
    void read(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QString &requestLine);
    // Closes a connection that can never carry a request line; the login goes on.
    void drop(QTcpSocket *socket, const char *reason);
    // Ends the open receive with `outcome` exactly once and closes everything still open.
    void finish(Outcome outcome);

    quint16 m_port;
    std::chrono::milliseconds m_timeout;
    QString m_state;
    QTcpServer *m_listener = nullptr;
    QTimer *m_timer = nullptr;
    QMetaObject::Connection m_cancelled;
    QHash<QTcpSocket *, QByteArray> m_connections;
    std::shared_ptr<QPromise<Outcome>> m_pending;
};

} // namespace Corvick

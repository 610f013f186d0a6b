// The local socket hand-off: a bounded, timed line reader that checks the peer's user.
#include "Corvick/App/HandOff.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(handOffLog, "corvick.app")

namespace Corvick {

QString HandOff::socketPath(const QString &dataFolder)
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    const QByteArray hash =
        QCryptographicHash::hash(QDir(dataFolder).absolutePath().toUtf8(), QCryptographicHash::Sha256).toHex();
    return runtime + QStringLiteral("/corvick-") + QString::fromLatin1(hash.left(16)) + QStringLiteral(".sock");
}

bool HandOff::send(const QString &path, const HandOffRequest &request)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(encode(request));
    if (!socket.waitForBytesWritten(1000))
        return false;
    // The server answers "ok" once it took the request.
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(2000))
            return false;
    return socket.readLine().trimmed() == "ok";
}

HandOffServer::HandOffServer(QLocalServer::SocketOptions access, QObject *parent)
    : QObject(parent)
{
    m_server.setSocketOptions(access);
    connect(&m_server, &QLocalServer::newConnection, this, &HandOffServer::accept);
}

bool HandOffServer::listen(const QString &path)
{
    // Only the holder of the data folder's lock gets here, so a socket left at the path is a
    // killed instance's.
    QLocalServer::removeServer(path);
    if (!m_server.listen(path)) {
        qCWarning(handOffLog) << "Hand-off socket not opened:" << m_server.errorString();
        return false;
    }
    return true;
}

namespace {

std::optional<uid_t> peerUser(QLocalSocket *socket)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return credentials.uid;
}

} // namespace

void HandOffServer::accept()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        const std::optional<uid_t> uid = peerUser(socket);
        if (!uid || *uid != getuid()) {
            qCWarning(handOffLog) << "Hand-off refused: the peer is another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A silent or slow peer is dropped after 2 s; the loop never waits on it.
        auto *timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        timer->start(2000);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > HandOff::maximumBytes) {
                    socket->abort();
                    socket->deleteLater();
                }
                return;
            }
            const QByteArray line = socket->readLine(HandOff::maximumBytes + 1);
            const std::optional<HandOffRequest> request = HandOff::parse(line.trimmed());
            if (request) {
                socket->write("ok\n");
                socket->flush();
            }
            socket->disconnectFromServer();
            if (request)
                Q_EMIT received(*request);
            else
                qCWarning(handOffLog) << "Hand-off dropped: not a hand-off line";
        });
    }
}

} // namespace Corvick

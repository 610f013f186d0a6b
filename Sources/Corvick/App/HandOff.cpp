// The local socket hand-off: a bounded, timed line reader; both ends check the peer's user.
#include "Corvick/App/HandOff.hpp"

#include "Corvick/Platform/LocalUser.hpp"
#include "CorvickCore/Process/Termination.hpp"
#include "CorvickCore/Support/Log.hpp"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace Corvick {

CORVICK_LOGGING_CATEGORY(appLog, "corvick.app")

namespace {

// "corvick-<uid>" in the shared temporary folder, where others may have made it first: used only
// when it is a real folder of this user's, and made private.
QString privateTemporaryFolder()
{
    const QString folder = QDir::tempPath() + QStringLiteral("/corvick-") + LocalUser::id();
    switch (LocalUser::makePrivateFolder(folder)) {
    case LocalUser::Folder::own:
        return folder;
    case LocalUser::Folder::unavailable:
        return {};
    case LocalUser::Folder::foreign:
        break;
    }
    qCWarning(appLog).noquote() << "Hand-off: " + folder +
                                       " is not this user's own folder; later launches won't reach this one.";
    return {};
}

} // namespace

QString HandOff::socketPath(const QString &dataFolder)
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = privateTemporaryFolder();
    if (runtime.isEmpty())
        return {};
    // A folder that does not exist yet has no links to resolve.
    QString folder = QFileInfo(dataFolder).canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir(dataFolder).absolutePath();
    const QByteArray hash = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex();
    return runtime + QStringLiteral("/corvick-") + QString::fromLatin1(hash.left(16)) + QStringLiteral(".sock");
}

bool HandOff::send(const QString &path, const HandOffRequest &request)
{
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(1000))
        return false;
    if (!LocalUser::isPeer(socket.socketDescriptor())) {
        qCWarning(appLog) << "Hand-off not sent: the socket belongs to another user";
        socket.abort();
        return false;
    }
    socket.write(encode(request));
    if (!socket.waitForBytesWritten(1000))
        return false;
    // The server answers "ok" once its event loop takes the request. A running instance still
    // starting (its first frame and screens, a large folder's first check) or on a loaded machine
    // can take many seconds to get there; giving up early would start a second instance on the
    // folder it holds, which can only say so. The wait ends when the instance answers or closes
    // the connection (it ended: the folder is free), or after a minute (it hangs).
    const QDeadlineTimer deadline(std::chrono::minutes(1));
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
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
    if (path.isEmpty())
        return false;
    // Only the holder of the data folder's lock gets here, so a socket left at the path is a
    // killed instance's.
    QLocalServer::removeServer(path);
    if (!m_server.listen(path)) {
        qCWarning(appLog) << "Hand-off socket not opened:" << m_server.errorString();
        return false;
    }
    Termination::removeOnStop(QFile::encodeName(m_server.fullServerName()));
    return true;
}

HandOffServer::~HandOffServer()
{
    // Closing the server removes the socket; a later instance may then make its own there.
    if (m_server.isListening())
        Termination::keepOnStop();
}

void HandOffServer::accept()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        if (!LocalUser::isPeer(socket->socketDescriptor())) {
            qCWarning(appLog) << "Hand-off refused: the peer is another user";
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
                qCWarning(appLog) << "Hand-off dropped: not a hand-off line";
        });
    }
}

} // namespace Corvick

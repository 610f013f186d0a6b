/*
 * Answers HTTPS requests on a loopback port with what a handler returns, and records them. The
 * certificates come from TestCertificates::shared(), which runs openssl on its first use and hands
 * the same files to later servers. serve() keeps one byte buffer per connection, cuts complete
 * requests out of it, appends each to requests_ under mutex_ and then calls the handler, whose
 * reply goes back on the same socket. connectTo() leads a client to this port, refusingConnectTo()
 * to a closed one.
 */
#include "TlsTestServer.hpp"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <stdexcept>

namespace CorvickTest {

QString SeenRequest::path() const
{
    return QString::fromLatin1(target).section(QLatin1Char('?'), 0, 0);
}

QMap<QString, QString> SeenRequest::query() const
{
    QMap<QString, QString> items;
    const QUrlQuery query(QString::fromLatin1(target).section(QLatin1Char('?'), 1));
    // insert() overwrites, so the last of a repeated name wins: a=1&a=2 gives a → 2.
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded))
        items.insert(name, value);
    return items;
}

bool holdsAll(const QMap<QString, QString> &query, const QMap<QString, QString> &where)
{
    // An empty `where` matches any query, and extra items in `query` do not matter. contains() is
    // needed because value() returns an empty string for a missing key, which would equal a
    // demanded empty value.
    for (auto item = where.cbegin(); item != where.cend(); ++item)
        if (!query.contains(item.key()) || query.value(item.key()) != item.value())
            return false;
    return true;
}

namespace {
void openssl(const QStringList &arguments, const QString &dir)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        throw std::runtime_error("openssl failed: " + process.readAllStandardError().toStdString());
}
} // namespace

const TestCertificates &TestCertificates::shared()
{
    // If openssl fails, the exception leaves this static uninitialised and the next call tries
    // again.
    static const TestCertificates certificates = [] {
        // Static, so the files outlive the lambda and stay until the process exits.
        static QTemporaryDir dir;
        const QString d = dir.path();
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        openssl(QStringList{"req", "-x509"} + ec +
                    QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Corvick Test CA",
                                "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=keyCertSign"},
                d);
        openssl(QStringList{"req"} + ec +
                    QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=api.example.test"},
                d);
        QFile ext(d + "/ext.cnf");
        ext.open(QIODevice::WriteOnly);
        // The host name must be in subjectAltName: where that is present, clients ignore the
        // subject's CN.
        ext.write("subjectAltName=DNS:api.example.test\nbasicConstraints=CA:FALSE\n");
        ext.close();
        openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                 "server.pem", "-days", "2", "-extfile", "ext.cnf"},
                d);
        return TestCertificates{d + "/ca.pem", d + "/server.pem", d + "/server.key"};
    }();
    return certificates;
}

TlsTestServer::TlsTestServer(Handler handler)
    : handler_(std::move(handler))
    , server_(std::make_unique<QSslServer>())
{
    const auto &certs = TestCertificates::shared();
    QFile certFile(certs.certFile);
    QFile keyFile(certs.keyFile);
    certFile.open(QIODevice::ReadOnly);
    keyFile.open(QIODevice::ReadOnly);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(certFile.readAll()));
    // The algorithm must match the EC key that openssl made.
    config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_->setSslConfiguration(config);
    // QSslServer queues a socket only after its TLS handshake, so this signal, not newConnection,
    // says that one can be taken.
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (server_->hasPendingConnections())
            serve(qobject_cast<QSslSocket *>(server_->nextPendingConnection()));
    });
    // Port 0 lets the system choose, so the number is known only after listen().
    if (!server_->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("test server cannot listen");
    port_ = server_->serverPort();
}

TlsTestServer::~TlsTestServer() = default;

QStringList TlsTestServer::connectTo() const
{
    return {QStringLiteral("%1:443:127.0.0.1:%2").arg(host).arg(port_)};
}

QStringList TlsTestServer::refusingConnectTo()
{
    QTcpServer closed;
    if (!closed.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("cannot find a free loopback port");
    const quint16 port = closed.serverPort();
    closed.close();
    return {QStringLiteral("%1:443:127.0.0.1:%2").arg(host).arg(port)};
}

QList<SeenRequest> TlsTestServer::requests() const
{
    QMutexLocker lock(&mutex_);
    return requests_;
}

QByteArray TlsTestServer::response(int status, const QList<QPair<QByteArray, QByteArray>> &headers,
                                   const QByteArray &body)
{
    // Content-Length is computed from the body, so `headers` should not hold one.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
    for (const auto &[name, value] : headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return out;
}

void TlsTestServer::serve(QSslSocket *socket)
{
    if (!socket)
        return;
    // Takes the socket over from server_; it is deleted earlier if the peer disconnects.
    socket->setParent(this);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        // One readyRead may bring part of a request or several at once, so the loop runs until the
        // buffer holds no complete one.
        for (;;) {
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            qsizetype length = 0;
            for (const QByteArray &line : lines)
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(qsizetype(qstrlen("content-length:"))).trimmed().toLongLong();
            // With the blank line at 60 and a length of 10, 74 bytes are needed; until then the
            // buffer is kept and parsed again on the next read.
            if (buffer->size() < end + 4 + length)
                return;
            SeenRequest request;
            request.body = buffer->mid(end + 4, length);
            buffer->remove(0, end + 4 + length);
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                // Only the first colon splits, so "Host: a:443" keeps the value "a:443".
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            {
                QMutexLocker lock(&mutex_);
                // Recorded before the handler runs, so a hung-up request counts too. The lock ends
                // first, which lets a handler call requests() without deadlock.
                requests_.append(request);
            }
            const std::optional<QByteArray> reply = handler_(request);
            if (reply && *reply == hangUp()) {
                socket->disconnectFromHost();
                return;
            }
            if (reply)
                socket->write(*reply);
        }
    });
}

} // namespace CorvickTest

// A small HTTPS/1.1 server for the transport and runner tests: bound to 127.0.0.1 only, serving a
// certificate for api.example.test signed by a CA made in the test with the openssl command.
// Requests reach it through CURLOPT_CONNECT_TO, so Host and SNI stay the recipe host's.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSslServer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace CorvickTest {

struct TestCertificates
{
    QString caFile;
    QString certFile;
    QString keyFile;
    // Made once per test binary (openssl is run as a child process, argv only).
    static const TestCertificates &shared();
};

struct SeenRequest
{
    QByteArray method;
    QByteArray target;                    // path and query as sent
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;                      // as many bytes as Content-Length announced

    // The target before its query, and the query's items decoded.
    [[nodiscard]] QString path() const;
    [[nodiscard]] QMap<QString, QString> query() const;
};

// Whether `query` holds every item of `where` with the same value (a fake API's rule matching).
[[nodiscard]] bool holdsAll(const QMap<QString, QString> &query, const QMap<QString, QString> &where);

class TlsTestServer : public QObject
{
    Q_OBJECT
public:
    static inline const QString host = QStringLiteral("api.example.test");
    // Returns the whole raw response, or none to leave the request unanswered.
    using Handler = std::function<std::optional<QByteArray>(const SeenRequest &)>;

    explicit TlsTestServer(Handler handler);
    ~TlsTestServer() override;

    [[nodiscard]] quint16 port() const { return port_; }
    // CONNECT_TO entries that send api.example.test:443 here.
    [[nodiscard]] QStringList connectTo() const;
    [[nodiscard]] QList<SeenRequest> requests() const;

    // CONNECT_TO entries that send api.example.test:443 to a loopback port nobody listens on.
    static QStringList refusingConnectTo();

    // A handler's reply that closes the connection instead of answering (after the request and its
    // body were read).
    static QByteArray hangUp() { return QByteArrayLiteral("\0hang up"); }

    static QByteArray response(int status, const QList<QPair<QByteArray, QByteArray>> &headers = {},
                               const QByteArray &body = {});

private:
    void serve(QSslSocket *socket);
    Handler handler_;
    std::unique_ptr<QSslServer> server_;
    quint16 port_ = 0;
    mutable QMutex mutex_;
    QList<SeenRequest> requests_;
};

} // namespace CorvickTest

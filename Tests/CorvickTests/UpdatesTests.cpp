// The update holder against a local TLS server standing in for the maker's host: an acceptable
// release becomes the offer, a failed check leaves it, an unacceptable one withdraws it, and
// without a host nothing is ever fetched.
#include "Corvick/Updates/Updates.hpp"

#include "TestSupport/TestSupport.hpp"
#include "TestSupport/TlsTestServer.hpp"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace UpdatesTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::TlsTestServer;

class UpdatesTest : public ::testing::Test
{
protected:
    QByteArray reply;
    TlsTestServer server{[this](const CorvickTest::SeenRequest &) -> std::optional<QByteArray> { return reply; }};

    Updates::Options options(const QString &host = TlsTestServer::host)
    {
        ConnectorKit::URLSessionTransport::Options transport;
        transport.connectTo = server.connectTo();
        transport.caFile = CorvickTest::TestCertificates::shared().caFile;
        Updates::Options result;
        result.host = host;
        result.version = QStringLiteral("1.2");
        result.system = UpdateCheck::SystemVersion::parse(QStringLiteral("12.5"));
        result.transport = std::make_shared<ConnectorKit::URLSessionTransport>(transport);
        return result;
    }
    static QByteArray feed(const char *version, const char *url = "https://api.example.test/d")
    {
        return TlsTestServer::response(200, {},
                                       QStringLiteral(R"({"version":"%1","url":"%2"})").arg(version, url).toUtf8());
    }
    // One check, waited for by its request reaching the server and the loop settling.
    void checkOnce(Updates &updates)
    {
        const qsizetype before = server.requests().size();
        QSignalSpy changed(&updates, &Updates::offerChanged);
        updates.check();
        QElapsedTimer timer;
        timer.start();
        while (server.requests().size() == before && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The answer travels back through the transport's thread; let it land.
        changed.wait(500);
    }
};

TEST_F(UpdatesTest, OfferFollowsTheFeed)
{
    Updates updates(options());
    reply = feed("1.3");
    checkOnce(updates);
    ASSERT_TRUE(updates.offer().has_value());
    EXPECT_EQ(updates.offer()->version, QStringLiteral("1.3"));

    reply = TlsTestServer::response(500);
    checkOnce(updates);
    EXPECT_EQ(updates.offer()->version, QStringLiteral("1.3")) << "a failed check leaves the offer";
    reply = TlsTestServer::response(304);
    checkOnce(updates);
    EXPECT_TRUE(updates.offer().has_value());

    reply = feed("1.4", "https://cdn.api.example.test/d");
    checkOnce(updates);
    EXPECT_FALSE(updates.offer().has_value()) << "an unacceptable release withdraws the offer";
}

TEST_F(UpdatesTest, StartChecksOnceAndNeverWithoutAHost)
{
    reply = feed("2.0");
    Updates none(options(QString()));
    none.start();
    EXPECT_FALSE(none.started());
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty());
    none.installDemo();
    EXPECT_EQ(none.offer()->url, QStringLiteral("https://updates.example.invalid/download/Corvick.dmg"));

    Updates updates(options());
    QSignalSpy changed(&updates, &Updates::offerChanged);
    updates.start();
    updates.start();
    EXPECT_TRUE(updates.started());
    ASSERT_TRUE(changed.wait(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests().size(), 1);
}

} // namespace
} // namespace UpdatesTestsFile

// The release feed: version order, the acceptance rules, the record's decoding, and fetching it
// from a local TLS server standing in for the maker's host.
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/UpdateCheck/UpdateCheck.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"

#include "TestSupport/TestSupport.hpp"
#include "TestSupport/TlsTestServer.hpp"

#include <gtest/gtest.h>

namespace UpdateCheckTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::TlsTestServer;

TEST(UpdateCheckTest, IsNewer)
{
    struct Case
    {
        const char *a;
        const char *b;
        bool newer;
    };
    const QList<Case> cases{
        {"1.10", "1.9", true},
        {"2", "1.9.9", true},
        {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},
        {"1..3", "1.2", true},
        {".1.", "1", false},
        {"2.0-beta", "2", false},
        {"rc1", "0", false},
        {"1.+2", "1.1", true},
        {"1.-2", "1.0", false},
        {"0.0.1", "0", true},
        {"1.2", "1.10", false},
        {"99999999999999999999", "1", false}, // beyond 64 bits reads 0
        {"9223372036854775807", "9223372036854775806", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UpdateCheck::isNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(UpdateCheckTest, OfferRules)
{
    const QString host = QStringLiteral("updates.example.com");
    const UpdateCheck::SystemVersion system = UpdateCheck::SystemVersion::parse(QStringLiteral("14.6.1"));
    auto release = [&](const char *version, const char *url, std::optional<QString> minimum = std::nullopt) {
        return ReleaseInfo{version, std::nullopt, url, std::move(minimum), QStringLiteral("whenever")};
    };
    struct Case
    {
        const char *name;
        ReleaseInfo info;
        QString current;
        bool offered;
    };
    const QList<Case> cases{
        {"newer, https, exact host", release("1.3", "https://updates.example.com/d.tar.gz"), "1.2", true},
        {"same version", release("1.2", "https://updates.example.com/d"), "1.2", false},
        {"1.2.0 against 1.2", release("1.2.0", "https://updates.example.com/d"), "1.2", false},
        {"any release against 0", release("0.0.1", "https://updates.example.com/d"), "0", true},
        {"http", release("9", "http://updates.example.com/d"), "1", false},
        {"scheme in capitals", release("9", "HTTPS://updates.example.com/d"), "1", false},
        {"another host", release("9", "https://example.com/d"), "1", false},
        {"a sub-domain", release("9", "https://cdn.updates.example.com/d"), "1", false},
        {"the host in other case", release("9", "https://Updates.Example.com/d"), "1", false},
        {"a host that only starts the same", release("9", "https://updates.example.com.evil.test/d"), "1", false},
        {"user info before the host", release("9", "https://updates.example.com@evil.test/d"), "1", false},
        {"not a URL", release("9", "https://"), "1", false},
        {"minimum equal to the system", release("9", "https://updates.example.com/d", "14.6.1"), "1", true},
        {"minimum 14.0", release("9", "https://updates.example.com/d", "14.0"), "1", true},
        {"minimum 15", release("9", "https://updates.example.com/d", "15"), "1", false},
        {"minimum 14.7", release("9", "https://updates.example.com/d", "14.7"), "1", false},
    };
    for (const Case &c : cases) {
        const auto offered = UpdateCheck::offer(c.info, c.current, system, host);
        EXPECT_EQ(offered.has_value(), c.offered) << c.name;
        if (offered) {
            EXPECT_EQ(*offered, c.info) << c.name;
        }
    }
    EXPECT_FALSE(UpdateCheck::offer(release("9", "https:///d"), "1", system, QString()).has_value())
        << "no host built in";
    EXPECT_EQ(UpdateCheck::SystemVersion::parse(QStringLiteral("bookworm")).text(), QStringLiteral("0.0.0"));
    EXPECT_EQ(UpdateCheck::SystemVersion::parse(QStringLiteral("12")).text(), QStringLiteral("12.0.0"));
    EXPECT_EQ(UpdateCheck::demoOffer(QString()).url,
              QStringLiteral("https://updates.example.invalid/download/Corvick.dmg"));
}

TEST(UpdateCheckTest, DecodingIsStrictOnTypesAndIgnoresOtherKeys)
{
    const ReleaseInfo info = ReleaseInfo::decode(
        R"({"version":"1.4","url":"https://h/d","build":null,"publishedAt":"yesterday","extra":[1]})");
    EXPECT_EQ(info, (ReleaseInfo{"1.4", std::nullopt, "https://h/d", std::nullopt, QStringLiteral("yesterday")}));
    EXPECT_EQ(ReleaseInfo::decode(Json::compact(info.toJson())), info);
    for (const char *bad : {R"({"url":"https://h/d"})", R"({"version":1.4,"url":"https://h/d"})",
                            R"({"version":"1","url":"https://h/d","build":7})", "[]", "{"}) {
        EXPECT_THROW((void)ReleaseInfo::decode(bad), Error) << bad;
    }
}

class FeedTest : public ::testing::Test
{
protected:
    QByteArray reply = TlsTestServer::response(200, {{"Content-Type", "application/json"}},
                                               R"({"version":"2.0","url":"https://api.example.test/d"})");
    bool answer = true;
    TlsTestServer server{[this](const CorvickTest::SeenRequest &) -> std::optional<QByteArray> {
        if (!answer)
            return std::nullopt;
        return reply;
    }};

    ReleaseInfo fetch(double timeout = 15)
    {
        ConnectorKit::URLSessionTransport::Options options;
        options.connectTo = server.connectTo();
        options.caFile = CorvickTest::TestCertificates::shared().caFile;
        auto transport = std::make_shared<ConnectorKit::URLSessionTransport>(options);
        return CorvickTest::runTask(UpdateCheck::fetch(transport, TlsTestServer::host, timeout));
    }
};

TEST_F(FeedTest, FetchReadsTheFeedAndRefusesEverythingButA200)
{
    EXPECT_EQ(fetch().version, QStringLiteral("2.0"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().target, QByteArray("/latest.json"));
    EXPECT_EQ(server.requests().first().headers.value("accept"), QByteArray("application/json"));

    const QList<QPair<const char *, QByteArray>> failures{
        {"304", TlsTestServer::response(304)},
        {"500", TlsTestServer::response(500, {}, R"({"version":"3","url":"https://api.example.test/d"})")},
        {"bad JSON", TlsTestServer::response(200, {}, "{\"version\":")},
        {"wrong types", TlsTestServer::response(200, {}, R"({"version":3,"url":"https://api.example.test/d"})")},
    };
    for (const auto &[name, response] : failures) {
        reply = response;
        EXPECT_ANY_THROW(fetch()) << name;
    }
    answer = false;
    EXPECT_THROW(fetch(0.3), ConnectorKit::ConnectorError) << "time-out";
}

} // namespace
} // namespace UpdateCheckTestsFile

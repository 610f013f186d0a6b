// The phone line's API key: read from the secret store, and moved there from config.json only
// once the store took it; and the transport options the program reads from its environment.
#include "Corvick/Platform/TransportOptions.hpp"
#include "CorvickCore/Platform/QuoKey.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include "TestSupport/TestSupport.hpp"

#include <QFileInfo>

#include <sys/stat.h>

namespace QuoKeyTestsFile {
namespace {

using namespace Corvick;
using namespace CorvickTest;

// A secret store whose service is not running.
class UnavailableSecretStore : public SecretStore
{
public:
    int writes = 0;
    QCoro::Task<std::optional<QString>> read(QString) override
    {
        throw CorvickError(QStringLiteral("The keyring is locked."));
        co_return std::nullopt;
    }
    QCoro::Task<void> write(QString, QString) override
    {
        ++writes;
        throw CorvickError(QStringLiteral("The keyring is locked."));
        co_return;
    }
    QCoro::Task<void> remove(QString) override { co_return; }
};

class QuoKeyTest : public TempDirTest
{
protected:
    QString config() const { return path(QStringLiteral("config.json")); }
};

TEST_F(QuoKeyTest, AKeyInTheConfigurationMovesIntoTheSecretStore)
{
    ASSERT_TRUE(writeFile(config(), R"({"lookbackHours": 24, "quoApiKey": "key-abc", "vips": []})"));
    auto secrets = std::make_shared<MemorySecretStore>();
    EXPECT_EQ(runTask(QuoKey::current(config(), secrets)), QStringLiteral("key-abc"));
    EXPECT_EQ(secrets->values.value(QStringLiteral("quoApiKey")), QStringLiteral("key-abc"));
    // The file keeps everything else, written whole, for the owner alone.
    const QJsonObject rewritten = Json::parseObject(readFile(config()));
    EXPECT_FALSE(rewritten.contains(QStringLiteral("quoApiKey")));
    EXPECT_EQ(rewritten.value(QStringLiteral("lookbackHours")).toInt(), 24);
    EXPECT_TRUE(rewritten.value(QStringLiteral("vips")).isArray());
    EXPECT_FALSE(readFile(config()).contains("key-abc"));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(config()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // From then on the store answers.
    EXPECT_EQ(runTask(QuoKey::current(config(), secrets)), QStringLiteral("key-abc"));
    secrets->values.clear();
    EXPECT_EQ(runTask(QuoKey::current(config(), secrets)), std::nullopt);
}

TEST_F(QuoKeyTest, WhileTheStoreIsUnavailableTheFileStaysAndItsKeyIsUsed)
{
    const QByteArray original = R"({"quoApiKey": "key-abc"})";
    ASSERT_TRUE(writeFile(config(), original));
    auto unavailable = std::make_shared<UnavailableSecretStore>();
    EXPECT_EQ(runTask(QuoKey::current(config(), unavailable)), QStringLiteral("key-abc"));
    EXPECT_EQ(unavailable->writes, 1);
    EXPECT_EQ(readFile(config()), original);
    // Nothing in the file and nothing readable: no key, no failure.
    ASSERT_TRUE(writeFile(config(), R"({"quoApiKey": null})"));
    EXPECT_EQ(runTask(QuoKey::current(config(), unavailable)), std::nullopt);
}

TEST_F(QuoKeyTest, EmptyOrMissingKeysAreNoKeys)
{
    auto secrets = std::make_shared<MemorySecretStore>();
    EXPECT_EQ(runTask(QuoKey::current(config(), secrets)), std::nullopt); // no file
    ASSERT_TRUE(writeFile(config(), R"({"quoApiKey": ""})"));
    secrets->values.insert(QStringLiteral("quoApiKey"), QStringLiteral("stored"));
    EXPECT_EQ(runTask(QuoKey::current(config(), secrets)), QStringLiteral("stored"));
    EXPECT_EQ(readFile(config()), QByteArray(R"({"quoApiKey": ""})"));
    secrets->values.insert(QStringLiteral("quoApiKey"), QString());
    EXPECT_EQ(runTask(QuoKey::current(config(), secrets)), std::nullopt);
    // A file that does not read is left alone.
    ASSERT_TRUE(writeFile(config(), "{not json"));
    EXPECT_EQ(runTask(QuoKey::current(config(), secrets)), std::nullopt);
    EXPECT_EQ(readFile(config()), QByteArray("{not json"));
}

TEST(TransportOptions, TheEnvironmentPairReadsAsConnectToEntriesAndACAFile)
{
    const auto options =
        TransportOptions::parse("api.quo.com:443:127.0.0.1:8443, other:443:127.0.0.1:9443,,", " /tmp/ca.pem ");
    EXPECT_EQ(options.connectTo, (QStringList{"api.quo.com:443:127.0.0.1:8443", "other:443:127.0.0.1:9443"}));
    EXPECT_EQ(options.caFile, QStringLiteral("/tmp/ca.pem"));
    const auto empty = TransportOptions::parse({}, {});
    EXPECT_TRUE(empty.connectTo.isEmpty() && empty.caFile.isEmpty());
}

} // namespace
} // namespace QuoKeyTestsFile

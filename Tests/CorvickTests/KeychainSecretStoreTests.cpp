// The keychain store against a real Secret Service (gnome-keyring) on a private session bus, and
// against a bus where no such service runs.
#include "Corvick/Platform/KeychainSecretStore.hpp"

#include "CorvickCore/Support/Error.hpp"
#include "TestSupport/SessionBus.hpp"
#include "TestSupport/TestSupport.hpp"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <chrono>

using namespace Corvick;

namespace {

// Writes or deletes an entry the way another program sharing the service would.
QCoro::Task<QString> change(QString account, std::optional<QString> secret)
{
    std::unique_ptr<QKeychain::Job> job;
    if (secret) {
        auto write = std::make_unique<QKeychain::WritePasswordJob>(QStringLiteral("Corvick"));
        write->setTextData(*secret);
        job = std::move(write);
    } else {
        job = std::make_unique<QKeychain::DeletePasswordJob>(QStringLiteral("Corvick"));
    }
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(account);
    job->start();
    if (!co_await qCoro(job.get(), &QKeychain::Job::finished, std::chrono::seconds(30)))
        co_return QStringLiteral("no answer");
    co_return job->error() == QKeychain::NoError ? QString() : job->errorString();
}

QString errorOf(KeychainSecretStore &store, const QString &account)
{
    try {
        (void)CorvickTest::runTask(store.read(account), std::chrono::seconds(40));
        return QStringLiteral("<no error>");
    } catch (const CorvickError &error) {
        return error.message();
    }
}

} // namespace

TEST(KeychainSecretStore, StoresReadsOverwritesAndDeletesInARealKeyring)
{
    CorvickTest::SessionBus bus;
    ASSERT_TRUE(bus.startKeyring()) << bus.problem().toStdString();
    KeychainSecretStore store;

    EXPECT_EQ(CorvickTest::runTask(store.read(QStringLiteral("quo.apiKey"))), std::nullopt) << "missing entry";

    ASSERT_EQ(CorvickTest::runTask(change(QStringLiteral("quo.apiKey"), QStringLiteral("first"))), QString());
    EXPECT_EQ(CorvickTest::runTask(store.read(QStringLiteral("quo.apiKey"))), QStringLiteral("first"));
    ASSERT_EQ(CorvickTest::runTask(change(QStringLiteral("quo.apiKey"), QStringLiteral("sécond ✓"))), QString());
    EXPECT_EQ(CorvickTest::runTask(store.read(QStringLiteral("quo.apiKey"))), QStringLiteral("sécond ✓"));
    // Accounts are apart from each other.
    EXPECT_EQ(CorvickTest::runTask(store.read(QStringLiteral("slack.token"))), std::nullopt);

    ASSERT_EQ(CorvickTest::runTask(change(QStringLiteral("quo.apiKey"), std::nullopt)), QString());
    EXPECT_EQ(CorvickTest::runTask(store.read(QStringLiteral("quo.apiKey"))), std::nullopt);
}

TEST(KeychainSecretStore, NoSecretServiceOnTheBusIsAClearFailure)
{
    CorvickTest::SessionBus bus;
    ASSERT_TRUE(bus.running()) << bus.problem().toStdString();
    KeychainSecretStore store;
    const QString error = errorOf(store, QStringLiteral("quo.apiKey"));
    EXPECT_TRUE(error.startsWith(QStringLiteral("The keychain could not be read: ")) ||
                error == QStringLiteral("The keychain did not answer"))
        << error.toStdString();
}

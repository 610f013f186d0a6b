// The keychain store against a real Secret Service (gnome-keyring) on a private session bus, and
// against a bus where no such service runs.
#include "Corvick/Platform/KeychainSecretStore.hpp"

#include "CorvickCore/SourceConnector/WorkAppSecrets.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "TestSupport/SessionBus.hpp"
#include "TestSupport/TestPaths.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <chrono>

namespace KeychainSecretStoreTestsFile {
namespace {

using namespace Corvick;

// Writes or deletes an entry the way another program sharing the service would.
QCoro::Task<QString> change(QString account, std::optional<QString> secret)
{
    // Held through the base class so that the setup and the wait below serve both kinds of job.
    // The text is set before the move because only the write job has setTextData.
    std::unique_ptr<QKeychain::Job> job;
    if (secret) {
        auto write = std::make_unique<QKeychain::WritePasswordJob>(QStringLiteral("Corvick"));
        write->setTextData(*secret);
        job = std::move(write);
    } else {
        job = std::make_unique<QKeychain::DeletePasswordJob>(QStringLiteral("Corvick"));
    }
    // A job deletes itself after finishing by default. Here the unique_ptr owns it and error() is
    // read afterwards, so self-deletion would mean a use after free and a second delete.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(account);
    job->start();
    // With a timeout the await yields an optional, which is empty when 30 seconds pass without the
    // signal.
    if (!co_await qCoro(job.get(), &QKeychain::Job::finished, std::chrono::seconds(30)))
        co_return QStringLiteral("no answer");
    // An empty string means success, which is why callers compare the result with QString().
    co_return job->error() == QKeychain::NoError ? QString() : job->errorString();
}

QString errorOf(KeychainSecretStore &store, const QString &account)
{
    try {
        (void)CorvickTest::runTask(store.read(account), std::chrono::seconds(40));
        // A marker no expected message equals, so a read that wrongly succeeds fails the
        // comparison and shows why.
        return QStringLiteral("<no error>");
    } catch (const CorvickError &error) {
        return error.message();
    }
}

TEST(KeychainSecretStore, StoresReadsOverwritesAndDeletesInARealKeyring)
{
    // Declared before the store, so the bus is destroyed after it.
    CorvickTest::SessionBus bus;
    ASSERT_TRUE(bus.startKeyring()) << bus.problem().toStdString();
    KeychainSecretStore store;

    // A missing entry reads as nullopt and not as an exception, which keeps it apart from a
    // keyring that fails.
    EXPECT_EQ(CorvickTest::runTask(store.read(QStringLiteral("quo.apiKey"))), std::nullopt) << "missing entry";

    ASSERT_EQ(CorvickTest::runTask(change(QStringLiteral("quo.apiKey"), QStringLiteral("first"))), QString());
    EXPECT_EQ(CorvickTest::runTask(store.read(QStringLiteral("quo.apiKey"))), QStringLiteral("first"));
    // The entry changes behind the store's back, so a store that kept "first" from the earlier
    // read would fail here. The non-ASCII text also checks the encoding both ways.
    ASSERT_EQ(CorvickTest::runTask(change(QStringLiteral("quo.apiKey"), QStringLiteral("sécond ✓"))), QString());
    EXPECT_EQ(CorvickTest::runTask(store.read(QStringLiteral("quo.apiKey"))), QStringLiteral("sécond ✓"));
    // Accounts are apart from each other.
    EXPECT_EQ(CorvickTest::runTask(store.read(QStringLiteral("slack.token"))), std::nullopt);

    ASSERT_EQ(CorvickTest::runTask(change(QStringLiteral("quo.apiKey"), std::nullopt)), QString());
    EXPECT_EQ(CorvickTest::runTask(store.read(QStringLiteral("quo.apiKey"))), std::nullopt);
}

TEST(KeychainSecretStore, NoSecretServiceOnTheBusSaysSo)
{
    CorvickTest::SessionBus bus;
    // Only the bus is up: startKeyring is not called, so nothing answers for secrets.
    ASSERT_TRUE(bus.running()) << bus.problem().toStdString();
    auto store = std::make_shared<KeychainSecretStore>();
    const QString cause = SecretStoreUnavailable().message();
    // The expected text comes from the exception itself, so this prefix check keeps the
    // comparisons below from passing on an empty or unrelated message.
    EXPECT_TRUE(cause.startsWith("No keyring answered")) << cause.toStdString();
    EXPECT_EQ(errorOf(*store, QStringLiteral("quo.apiKey")), cause);
    // The work-app screens' sentences carry the cause; a connector read keeps it too.
    WorkAppSecrets secrets(store);
    const auto failure = [](QCoro::Task<void> task) {
        try {
            CorvickTest::runTask(std::move(task), std::chrono::seconds(40));
            return QStringLiteral("<no error>");
        } catch (const CorvickError &error) {
            return error.message();
        }
    };
    EXPECT_EQ(failure(secrets.set(QStringLiteral("xoxp-1"), QStringLiteral("slack:T1"))),
              "Couldn't save app credentials. " + cause);
    EXPECT_EQ(failure(secrets.remove(QStringLiteral("slack:T1"))), "Couldn't remove app credentials. " + cause);
    // The type is checked here, not the text: secret() must let SecretStoreUnavailable through,
    // whereas set and remove put their own sentence before the cause.
    EXPECT_THROW((void)CorvickTest::runTask(secrets.secret(QStringLiteral("slack:T1")), std::chrono::seconds(40)),
                 SecretStoreUnavailable);
}

// The README's command for a recipe secret, run as printed, stores what the connectors read.
TEST(KeychainSecretStore, TheReadmeCommandStoresARecipeSecretTheConnectorsFind)
{
    QFile readme(QDir::cleanPath(TestPaths::dataDir() + QStringLiteral("/../../../README.md")));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    QString command;
    // There is no break, so the last matching line wins if the README has several.
    for (const QString &line : QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n')))
        if (line.trimmed().startsWith(QLatin1String("secret-tool store")))
            command = line.trimmed();
    ASSERT_FALSE(command.isEmpty()) << "the README names no secret-tool command";
    ASSERT_TRUE(command.contains(QLatin1String("<slot>"))) << command.toStdString();
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
        << "secret-tool is not installed (scripts/bootstrap)";

    CorvickTest::SessionBus bus;
    ASSERT_TRUE(bus.startKeyring()) << bus.problem().toStdString();
    // splitCommand honours double quotes but runs no shell, so a quoted label stays one argument.
    // The program name is then taken off the front, leaving only its arguments.
    QStringList arguments =
        QProcess::splitCommand(command.replace(QLatin1String("<slot>"), QLatin1String("pm.apiKey")));
    const QString program = arguments.takeFirst();
    QProcess tool;
    // The process inherits the test's environment as it is at this moment, so the bus has to be
    // started first.
    tool.start(program, arguments);
    ASSERT_TRUE(tool.waitForStarted(10000));
    tool.write("s3cret value");
    // The tool reads the secret from standard input until it ends; left open, the channel would
    // keep it waiting until the 30-second limit.
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    // Reads through KeychainSecrets instead of the bare store, so the way a slot name leads to a
    // keychain entry is tested against the README's command too.
    KeychainSecrets secrets(std::make_shared<KeychainSecretStore>());
    EXPECT_EQ(CorvickTest::runTask(secrets.secret(QStringLiteral("pm.apiKey")), std::chrono::seconds(40)),
              QStringLiteral("s3cret value"));
}

} // namespace
} // namespace KeychainSecretStoreTestsFile

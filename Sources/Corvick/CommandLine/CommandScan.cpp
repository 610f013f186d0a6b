// The --scan command mode: the resumable history scan over the enabled local channels and the
// notes vault, its progress printed line by line; an interrupt pauses it for the next run.
#include "Corvick/CommandLine/CommandFrame.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"
#include "ConnectorKit/Runtime/Cancellation.hpp"
#include "Corvick/Platform/KeychainSecretStore.hpp"
#include "Corvick/Readers/ScanSources.hpp"
#include "CorvickCore/Persistence/ConfigFile.hpp"
#include "CorvickCore/Platform/QuoKey.hpp"
#include "CorvickCore/Scan/Scan.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Support/OffMain.hpp"
#include "CorvickCore/Vault/Vault.hpp"
#include "Foundation/BoundedFile.hpp"

#include <QFile>

namespace Corvick {

namespace {

constexpr int scanBatchSize = 20;

// config.json exactly as written: no built-in defaults stand in for a missing or broken file. Read
// like every file of the folder (no blocking on a FIFO, no link, bounded), and named in every error.
Config readScanConfig(const QString &path)
{
    const QByteArray bytes = Foundation::BoundedFile::read(path);
    try {
        return Config::fromJson(Json::parseObject(bytes));
    } catch (const Json::JsonError &error) {
        throw CorvickError(QStringLiteral("Couldn't read %1: %2").arg(path, error.message()));
    }
}

QCoro::Task<int> scan(CommandContext &context, Store &store, ConnectorKit::CancelToken cancel)
{
    Config config = readScanConfig(store.filePath(ConfigFile::name));
    if (config.quo) {
        auto keyTask = QuoKey::current(store.filePath(ConfigFile::name), std::make_shared<KeychainSecretStore>());
        config.quoApiKey = co_await std::move(keyTask);
    }

    QList<std::shared_ptr<ScanSource>> sources;
    for (const LocalScanSource &source : LocalScanSource::enabled(config, LocalScanSource::Readers{}))
        sources.append(std::make_shared<LocalScanSource>(source));

    if (QFile::exists(store.filePath(QStringLiteral("vault.json")))) {
        auto connector = std::make_shared<VaultConnector>(store.home());
        // Off the main thread, so an interrupt is read while the notes are indexed.
        auto reindex = offMain([connector] { (void)connector->index().reindexAll(); });
        co_await std::move(reindex);
        // The loop may resume this before it reads an interrupt that came during the re-index.
        if (context.interruptArrived() || cancel.isCancelled())
            throw ConnectorKit::Cancelled();
        sources.append(std::make_shared<VaultScanSource>(connector));
    }

    auto extractor = std::make_shared<ClaudeScanExtractor>(config, store.home());
    const ScanJob::Progress progress = [&context](const QString &line) { context.print(line); };
    auto running = ScanJob::run(store, sources, extractor, context.request().days, scanBatchSize, progress, cancel);
    co_await std::move(running);
    co_return 0;
}

} // namespace

QCoro::Task<int> runScanCommand(CommandContext &context)
{
    Store &store = context.openStore();
    if (store.isDemoData() || store.readOnly()) {
        context.print(store.readOnlyReason().value_or(QStringLiteral("Demo data: model scans are off")));
        co_return 1;
    }

    ConnectorKit::CancelSource cancel;
    QObject::connect(&context, &CommandContext::cancelRequested, &context, [&cancel] { cancel.cancel(); });
    if (context.isCancelled())
        cancel.cancel();

    QString failure;
    bool interrupted = false;
    try {
        auto scanning = scan(context, store, cancel.token());
        const int status = co_await std::move(scanning);
        QObject::disconnect(&context, &CommandContext::cancelRequested, &context, nullptr);
        co_return status;
    } catch (const ConnectorKit::Cancelled &) {
        interrupted = true;
    } catch (const Error &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    QObject::disconnect(&context, &CommandContext::cancelRequested, &context, nullptr);
    if (interrupted || cancel.isCancelled()) {
        context.print(QStringLiteral("Scan paused. Run --scan again to resume."));
        co_return 130;
    }
    context.print(QStringLiteral("Scan: ") + failure);
    co_return 1;
}

} // namespace Corvick

// The --demo-seed command mode: fills an approved scratch folder with the synthetic demo, or with
// the invoice demo alone when the last argument is "invoice".
#include "Corvick/CommandLine/CommandFrame.hpp"

#include "CorvickCore/Demo/DemoSeed.hpp"
#include "CorvickCore/Demo/FaucetFixture.hpp"
#include "CorvickCore/Demo/InvoiceFixture.hpp"
#include "CorvickCore/Demo/ScanFixture.hpp"
#include "CorvickCore/Persistence/ConfigFile.hpp"
#include "CorvickCore/Persistence/DataFolder.hpp"
#include "CorvickCore/Persistence/DemoMarker.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"

namespace Corvick {

namespace {

Store &openWritable(CommandContext &context, const QString &folder)
{
    Store &store = context.openStore(folder);
    if (store.readOnly())
        throw CorvickError(store.readOnlyReason().value_or(QStringLiteral("Folder is read only")));
    return store;
}

QCoro::Task<void> seedFull(CommandContext &context)
{
    // The first store is gone when seed returns: its lock is free for the second opening.
    const QString folder = DemoSeed::seed(DemoSeed::processEnvironment(), DataFolder::userHome());
    Store &store = openWritable(context, folder);
    QCoro::Task<void> scan = ScanFixture::install(store);
    co_await std::move(scan);
    QCoro::Task<void> invoice = InvoiceFixture::install(store, store.clock().now());
    co_await std::move(invoice);
    FaucetFixture::install(store, store.clock().now());
    // The folder is left as its first opening would leave it (the project index's people linked
    // to their endpoints), so the window's first launch on it writes nothing but the sources'
    // health before its first frame.
    store.loadProjects();
    store.save();
}

QCoro::Task<void> seedInvoice(CommandContext &context)
{
    const QString folder = DemoSeed::validate(DemoSeed::processEnvironment(), DataFolder::userHome());
    // Another instance's folder is refused before anything is written into it.
    Store &store = openWritable(context, folder);
    ConfigFile::write(folder, Config());
    DemoMarker::write(folder);
    QCoro::Task<void> invoice = InvoiceFixture::install(store, store.clock().now());
    co_await std::move(invoice);
}

} // namespace

QCoro::Task<int> runDemoSeedCommand(CommandContext &context)
{
    const QStringList &arguments = context.request().arguments;
    const bool invoiceOnly = arguments.size() > 1 && arguments.last() == QLatin1String("invoice");
    QString failure;
    try {
        QCoro::Task<void> seeding = invoiceOnly ? seedInvoice(context) : seedFull(context);
        co_await std::move(seeding);
        context.print(QStringLiteral("Synthetic demo seeded. Polling and sending are off."));
        co_return 0;
    } catch (const Error &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    context.print(QStringLiteral("Refused: ") + failure);
    co_return 1;
}

} // namespace Corvick

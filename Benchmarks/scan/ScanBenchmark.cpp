// History scan benchmark on the store benchmark's data folder (200,000 ledger messages, every one
// inside the scan's window) with an extractor that finds nothing: one whole scan run (chunks,
// batches, checkpoints), beside a floor measured in the same run: walking the message index by
// conversation and summing the texts' lengths.
#include "CorvickCore/Scan/Scan.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "Support/BestTime.hpp"
#include "Support/StoreDataset.hpp"

#include <QCoreApplication>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

using namespace Corvick;

namespace {

constexpr int kRepeats = 5;
constexpr int kBatchSize = 20;

class NothingFound : public ScanExtractor
{
public:
    QCoro::Task<QList<Observation>> extract(ScanBatch, ProjectIndex, ConnectorKit::CancelToken) override
    {
        co_return QList<Observation>();
    }
};

// Drives a task to its end on this thread's event loop.
void finish(QCoro::Task<void> task)
{
    bool done = false;
    auto waiting = [](QCoro::Task<void> inner, bool &flag) -> QCoro::Task<void> {
        co_await std::move(inner);
        flag = true;
    }(std::move(task), done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString home = dir.path();
    const StoreDataset::Size size;
    // A little after the last message, so a 90-day window holds all of them.
    ManualClock clock(StoreDataset::at(size.messages + 3600));
    const std::unique_ptr<Store> opened = StoreDataset::open(home, size, {}, clock);
    Store &store = *opened;
    const auto extractor = std::make_shared<NothingFound>();

    qint64 floorSum = 0;
    const double floorMs = CorvickBench::bestMilliseconds(kRepeats, [&] {
        floorSum = 0;
        const QDateTime since = clock.now().addDays(-90);
        for (const Conversation &conversation : store.conversations())
            for (const LedgerMessage &message : store.messageIndex().messages({conversation.id}, since))
                floorSum += message.text.size();
    });
    const double scanMs = CorvickBench::bestMilliseconds(
        kRepeats, [&] { store.scanState() = std::nullopt; },
        [&] { finish(ScanJob::run(store, {}, extractor, 90, kBatchSize)); });
    if (!store.scanState() || store.scanState()->finishedAt == std::nullopt)
        qFatal("the scan did not finish");

    std::printf("scan run over %d messages:            %9.1f ms\n", size.messages, scanMs);
    std::printf("floor: index walk by conversation:    %9.1f ms (%lld characters)\n", floorMs, qlonglong(floorSum));
    std::printf("ratio: %.2fx (target <= 2x)\n", scanMs / floorMs);
    return 0;
}

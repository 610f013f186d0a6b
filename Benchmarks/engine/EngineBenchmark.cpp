// The check cycle with nothing new: the store benchmark's large data folder (10,000 jobs, 40,000
// steps, 200,000 ledger messages), a Messages database and a Mail envelope database of 50,000 rows
// each with their cursors at the last row, and triage replaced by a runner that answers nothing
// (and must never be asked). The cycle's cost is printed beside a floor measured in the same run:
// the readers' own statements on the same files through the SQLite C API, plus the two saves of an
// unchanged store a cycle makes; and beside the statements the Mail reader runs when nothing is new,
// which leave out the owner's addresses. Also printed: the longest the main thread was kept from a
// 1 ms timer during the cycles.
#include "Corvick/Engine/Engine.hpp"
#include "Corvick/Engine/EngineWiring.hpp"
#include "Corvick/Readers/IMessageSource.hpp"
#include "CorvickCore/Platform/SecretStore.hpp"
#include "CorvickCore/Store/Store.hpp"

#include "Support/BestTime.hpp"
#include "Support/MailDatabase.hpp"
#include "Support/MessagesDatabase.hpp"
#include "Support/StoreDataset.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

using namespace Corvick;
using namespace CorvickBench;

namespace {

constexpr int kRows = 50'000;

// The worst lateness of a 1 ms timer on the main thread while it runs.
class StallWatch
{
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worst = std::max(m_worst, now - m_last - 1'000'000);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    [[nodiscard]] double worstMilliseconds() const { return double(m_worst) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

void writeConfig(const QString &data)
{
    QFile file(data + QStringLiteral("/config.json"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write config.json");
    file.write(R"({"imessage": true, "quo": false, "mail": true, "calendar": false, "myEmails": ["me@example.com"]})");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The cycles timed; more make a profile of the cycle alone.
    const int repeats = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    std::printf("generating a Messages database and a Mail folder of %d rows each…\n", kRows);
    std::fflush(stdout);
    generateMessages(IMessageSource::path(), {.chats = 2'000, .messages = kRows, .changed = 50});
    MailDatabase mail;
    mail.root = home.path() + QStringLiteral("/Library/Mail/V10");
    mail.accountsPath = home.path() + QStringLiteral("/Library/Accounts/Accounts4.sqlite");
    mail.messages = kRows;
    mail.generate();

    const QString data = home.filePath(QStringLiteral("data"));
    const std::unique_ptr<Store> store = StoreDataset::open(data);
    writeConfig(data);
    // Both cursors at the last row, as after an earlier cycle read everything.
    store->state().initialized = true;
    store->state().imessageRowID = kRows;
    store->state().mailRowID = kRows;
    store->state().readOnce = QStringList{QStringLiteral("imessage")};
    if (!store->save())
        qFatal("save failed: %s", qPrintable(store->lastError().value_or(QString())));

    EngineParts parts = applicationEngineParts(*store, std::make_shared<MemorySecretStore>());
    parts.wake.reset();
    Engine engine(*store, nullptr, false, std::move(parts));
    std::atomic<int> triaged = 0;
    engine.parts().triageRunner = [&triaged](QList<ThreadCtx> threads) {
        triaged += int(threads.size());
        return TriageResults();
    };

    const auto runCycle = [&] {
        QCoro::waitFor(engine.cycle());
        if (const std::optional<QString> error = store->lastError())
            qFatal("the cycle failed: %s", qPrintable(*error));
        if (triaged != 0 || store->state().imessageRowID != kRows || store->state().mailRowID != kRows)
            qFatal("the cycle found something new");
    };
    // The first cycle of a process does its one-time work (contacts, the vault's absence); the
    // figure is of the ones after it.
    runCycle();
    std::printf("timing %d cycles…\n", repeats);
    std::fflush(stdout);
    StallWatch stalls;
    stalls.start();
    const double cycle = bestMilliseconds(repeats, runCycle);
    stalls.stop();

    const auto floorOf = [&](bool idleAddresses) {
        return bestMilliseconds(repeats, [&] {
            benchmark::DoNotOptimize(messagesFloor(IMessageSource::path(), kRows));
            benchmark::DoNotOptimize(mail.collectFloor(kRows, idleAddresses));
            for (int save = 0; save < 2; ++save) {
                if (!store->save())
                    qFatal("save failed: %s", qPrintable(store->lastError().value_or(QString())));
            }
        });
    };
    const double floor = floorOf(true);
    const double idleFloor = floorOf(false);

    reportMilliseconds("cycle, nothing new", cycle, floor);
    // The same cycle beside a floor that, like the Mail reader, skips the owner's addresses when no
    // conversation is new.
    reportMilliseconds("  beside the reader's idle statements", cycle, idleFloor);
    std::printf("%-34s %9.3f ms\n", "longest main-thread stall", stalls.worstMilliseconds());
    return 0;
}

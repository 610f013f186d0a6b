// The --perf command mode: how long the store's hot read paths take on this data folder, one line
// per measurement, then one Mail read as the check cycle does it. Changes nothing.
#include "Corvick/CommandLine/CommandFrame.hpp"
#include "Corvick/Readers/MailSource.hpp"

#include "CorvickCore/People/PeopleDirectory.hpp"
#include "CorvickCore/Presenters/TodayBuilder.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreLedger.hpp"
#include "CorvickCore/Store/StoreViews.hpp"
#include "CorvickCore/Support/Error.hpp"

#include <QSet>
#include <QTimeZone>

#include <chrono>
#include <cstdio>

namespace Corvick {

namespace {

using Steady = std::chrono::steady_clock;

// "%-34s %8.2f ms": labels are ASCII, so byte padding is character padding; the entry keeps
// LC_NUMERIC at "C", so the decimal point is a point.
QString line(const char *label, double milliseconds)
{
    char text[96];
    std::snprintf(text, sizeof text, "%-34s %8.2f ms", label, milliseconds);
    return QString::fromLatin1(text);
}

// Runs `work` `repetitions` times; milliseconds per repetition (0 when none ran). The end time is
// taken before anything is formatted.
template <typename Work> double perRepetition(qint64 repetitions, Work &&work)
{
    const Steady::time_point start = Steady::now();
    for (qint64 i = 0; i < repetitions; ++i)
        work();
    const Steady::time_point end = Steady::now();
    if (repetitions <= 0)
        return 0;
    return std::chrono::duration<double, std::milli>(end - start).count() / double(repetitions);
}

// PERF_N as decimal digits, 20 when unset; nothing when it is anything else.
std::optional<qint64> repetitionsFromEnvironment()
{
    if (!qEnvironmentVariableIsSet("PERF_N"))
        return 20;
    const QByteArray text = qgetenv("PERF_N");
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    const bool digits =
        !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!ok || !digits)
        return std::nullopt;
    return value;
}

void keep(const auto &value)
{
    // Keeps the optimiser from dropping a measured result.
    asm volatile("" : : "g"(&value) : "memory");
}

QString mailLine(Store &store)
{
    const Config config = store.config();
    const QDateTime since = store.clock().now().addSecs(-config.lookbackHours * 3600);
    const Steady::time_point start = Steady::now();
    const MailSource::Result result = MailSource::collect(0, since, nullptr, config.myEmails);
    const Steady::time_point end = Steady::now();
    QSet<QString> lines;
    int bulk = 0;
    int replied = 0;
    for (const ThreadCtx &thread : result.threads) {
        if (thread.line)
            lines.insert(*thread.line);
        bulk += thread.bulk ? 1 : 0;
        replied += std::any_of(thread.entries.begin(), thread.entries.end(),
                               [](const Entry &entry) { return entry.who == Entry::Who::me; })
                       ? 1
                       : 0;
    }
    char text[160];
    std::snprintf(text, sizeof text,
                  "mail threads (last %dh)               %4d from %d accounts (%d bulk, %d you replied in), %.0f ms",
                  int(config.lookbackHours), int(result.threads.size()), int(lines.size()), bulk, replied,
                  std::chrono::duration<double, std::milli>(end - start).count());
    return QString::fromUtf8(text);
}

} // namespace

QCoro::Task<int> runPerfCommand(CommandContext &context)
{
    // Refused before anything is measured.
    const std::optional<qint64> repetitions = repetitionsFromEnvironment();
    if (!repetitions) {
        context.print(QStringLiteral("PERF_N must be a whole number."));
        co_return 1;
    }
    Store &store = context.openStore();
    context.print(QStringLiteral("loops ") + QString::number(store.loops().size()) + QStringLiteral(" open ") +
                  QString::number(StoreViews::openFlags(store).size()) + QStringLiteral(" steps ") +
                  QString::number(store.steps().size()) + QStringLiteral(" conversations ") +
                  QString::number(store.conversations().size()) + QStringLiteral(" messages ") +
                  QString::number(store.messageIndex().all().size()));

    const QTimeZone zone = QTimeZone::systemTimeZone();
    context.print(line("TodayBuilder.build", perRepetition(20, [&] {
                           keep(TodayBuilder::build(store.loops(), store.steps(), store.freshness(), store.heldSends(),
                                                    store.sendAttempts(), store.todayLastSeen(), store.clock().now(),
                                                    TodayBuilder::screenLimit, store.projects(), zone));
                       })));
    context.print(line("store.config (disk read)", perRepetition(200, [&] { keep(store.config()); })));
    context.print(line("isFresh x all open loops", perRepetition(20, [&] {
                           for (const Loop &loop : StoreViews::openFlags(store))
                               keep(StoreLedger::isFresh(store, loop));
                       })));
    context.print(line("ledger x all open loops", perRepetition(*repetitions, [&] {
                           for (const Loop &loop : StoreViews::openFlags(store))
                               keep(StoreLedger::ledger(store, loop));
                       })));
    context.print(line("conversationMessages x 1 loop", perRepetition(20, [&] {
                           const QList<Loop> open = StoreViews::openFlags(store);
                           if (!open.isEmpty())
                               keep(StoreLedger::conversationMessages(store, open.first()));
                       })));
    context.print(line("peopleDirectory", perRepetition(20, [&] {
                           keep(PeopleDirectory::build(PeopleDirectory::input(store, {}, {})));
                       })));
    context.print(
        line("peopleDirectoryInput", perRepetition(20, [&] { keep(PeopleDirectory::input(store, {}, {})); })));
    context.print(line("steps(for:) x all open loops", perRepetition(20, [&] {
                           for (const Loop &loop : StoreViews::openFlags(store))
                               keep(StoreViews::steps(store, loop.id));
                       })));

    try {
        context.print(mailLine(store));
    } catch (const Error &error) {
        context.print(QStringLiteral("mail: ") + error.message());
    } catch (const std::exception &error) {
        context.print(QStringLiteral("mail: ") + QString::fromUtf8(error.what()));
    }
    co_return 0;
}

} // namespace Corvick

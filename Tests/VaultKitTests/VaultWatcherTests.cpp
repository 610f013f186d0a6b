// The watcher on a real folder with real edits. Every wait is on a callback, bounded by a watchdog.
#include "VaultTestSupport.hpp"

#include "VaultKit/VaultWatcher.hpp"

#include <QFile>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace VaultWatcherTestsFile {
namespace {

using namespace VaultKit;
using namespace std::chrono_literals;

// Collects what the watcher's callbacks deliver on its thread.
class Inbox
{
public:
    void reindexed(const ReindexReport &report)
    {
        std::lock_guard guard(m_mutex);
        // The queue is filled on the watcher's thread while the test thread may be asleep in
        // next(), so both sides touch it only under the mutex.
        m_reports.push_back(report);
        m_changed.notify_all();
    }
    void failed(std::exception_ptr)
    {
        std::lock_guard guard(m_mutex);
        // A failure adds no report, so it wakes next() without ending its wait; only a later
        // report or the watchdog does that.
        ++m_errors;
        m_changed.notify_all();
    }
    // The next report, or a test failure when the watchdog runs out first.
    ReindexReport next()
    {
        std::unique_lock lock(m_mutex);
        // The condition is checked before sleeping, so a report that came in earlier is taken at
        // once, and a wakeup with an empty queue goes back to waiting.
        if (!m_changed.wait_for(lock, watchdog, [&] { return !m_reports.empty(); })) {
            ADD_FAILURE() << "no reindex before the watchdog";
            // ADD_FAILURE records the failure without leaving the function, so the caller goes on
            // with an empty report.
            return {};
        }
        // Oldest first and one per call: reports not yet asked for stay queued, so a test that
        // skips one gets it at its next wait.
        ReindexReport report = m_reports.front();
        m_reports.pop_front();
        return report;
    }
    // Reports until one satisfies `done`; all of them are returned.
    template <typename Predicate> QList<ReindexReport> until(Predicate done)
    {
        QList<ReindexReport> seen;
        for (;;) {
            seen.append(next());
            // A failure ends the loop too; otherwise a condition that is never met would wait
            // through one watchdog after another. In that case the last report need not satisfy
            // `done`.
            if (done(seen.last()) || HasFailure())
                return seen;
        }
    }
    int errors()
    {
        std::lock_guard guard(m_mutex);
        return m_errors;
    }

private:
    // True for a failure anywhere in the running test, so an earlier failed EXPECT also cuts
    // until() short after one report.
    static bool HasFailure() { return ::testing::Test::HasFailure(); }
    // Bounds one next() call, not a whole until(): each report that arrives starts a fresh 20
    // seconds.
    static constexpr auto watchdog = 20s;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<ReindexReport> m_reports;
    int m_errors = 0;
};

class WatcherTest : public VaultTest::VaultTest
{
protected:
    // Without a polling interval there is nothing to fall back on, so start() throws for a path
    // that cannot be watched. The 0.2 second debounce gathers quick edits into one batch.
    std::unique_ptr<VaultWatcher> watch(std::shared_ptr<VaultIndex> index,
                                        std::optional<QStringList> paths = std::nullopt,
                                        std::optional<double> polling = std::nullopt)
    {
        return std::make_unique<VaultWatcher>(
            std::move(index), std::move(paths), 0.2, polling, [this](std::exception_ptr e) { inbox.failed(e); },
            [this](const ReindexReport &r) { inbox.reindexed(r); });
    }
    // The callbacks reach this through `this`. Watchers are locals of the test bodies, so they are
    // gone before the fixture and its inbox are.
    Inbox inbox;
};

TEST_F(WatcherTest, SettingsAndStartFailures)
{
    auto none = std::make_shared<VaultIndex>(VaultConfig({}, {}, {}, {}), path(QStringLiteral("i.sqlite")));
    // Settings below the range are raised to its lower end: a debounce of -1 becomes 0 and an
    // interval of 0.01 becomes 0.1.
    VaultWatcher empty(none, std::nullopt, -1, 0.01, {}, {});
    EXPECT_EQ(empty.debounce(), 0);
    EXPECT_EQ(empty.pollingInterval(), 0.1);
    try {
        empty.start();
        FAIL();
    } catch (const VaultError &error) {
        EXPECT_EQ(error.kind(), VaultError::Kind::WatcherStartFailed);
    }
    // A path that cannot be watched and no polling interval.
    VaultWatcher unwatchable(open(), QStringList{path(QStringLiteral("missing"))}, 0.5, std::nullopt, {}, {});
    EXPECT_EQ(unwatchable.pollingInterval(), std::nullopt);
    EXPECT_THROW(unwatchable.start(), VaultError);
    EXPECT_FALSE(unwatchable.usesFSEvents());
}

TEST_F(WatcherTest, BurstOfEditsIsOneReindexAndLaterEditsFollow)
{
    auto index = open();
    // Indexes the still empty vault, so a.md has to show up as added in the first report.
    index->reindexAll();
    auto watcher = watch(index);
    watcher->start();
    watcher->start(); // no second stream
    EXPECT_TRUE(watcher->usesFSEvents());

    // All ten writes should fall into one debounce window. If they were split, a second report
    // would list a.md as updated and fail the check on the link's report below.
    for (int i = 0; i < 10; ++i)
        write(QStringLiteral("a.md"), QByteArray("version ") + QByteArray::number(i) + '\n');
    const ReindexReport burst = inbox.next();
    EXPECT_EQ(burst.added, QStringList{real(QStringLiteral("a.md"))});

    // A linked folder outside the vault is not followed: its edit reaches no batch, so the next
    // batch holds only the sentinel written after it.
    QDir().mkpath(path(QStringLiteral("outside")));
    QFile::link(path(QStringLiteral("outside")), vault(QStringLiteral("linked")));
    // Creating the link makes a batch of its own. It is taken here so that the next wait gets the
    // sentinel's batch.
    const ReindexReport link = inbox.next();
    EXPECT_TRUE(link.added.isEmpty() && link.updated.isEmpty());
    CorvickTest::writeFile(path(QStringLiteral("outside/o.md")), "o\n");
    write(QStringLiteral("sentinel.md"), "s\n");
    const ReindexReport next = inbox.next();
    EXPECT_EQ(next.added, QStringList{real(QStringLiteral("sentinel.md"))});
    // An empty `unchanged` shows that the batch looked only at what changed; a scan of the whole
    // vault would have listed a.md there.
    EXPECT_TRUE(next.updated.isEmpty() && next.unchanged.isEmpty());
    EXPECT_EQ(index->search(QStringLiteral("version 9"), 5).size(), 1);
}

TEST_F(WatcherTest, NewFoldersRenamesAndDeletes)
{
    write(QStringLiteral("old.md"), "old\n");
    auto index = open();
    index->reindexAll();
    auto watcher = watch(index);
    watcher->start();

    // A folder made and filled at once: its files may predate its watch.
    write(QStringLiteral("new/deeper/n.md"), "n\n");
    // Creating nested folders and a file may spread over several batches, so this waits for the
    // note and not for a fixed number of reports.
    inbox.until([&](const ReindexReport &r) { return r.added.contains(real(QStringLiteral("new/deeper/n.md"))); });
    write(QStringLiteral("new/deeper/later.md"), "later\n");
    inbox.until([&](const ReindexReport &r) { return r.added.contains(real(QStringLiteral("new/deeper/later.md"))); });

    QFile::rename(vault(QStringLiteral("old.md")), vault(QStringLiteral("renamed.md")));
    // The old name may be reported in an earlier batch than the new one, so the flag gathers over
    // all reports up to the one that adds renamed.md.
    bool removed = false;
    inbox.until([&](const ReindexReport &r) {
        removed = removed || r.removed.contains(real(QStringLiteral("old.md")));
        return r.added.contains(real(QStringLiteral("renamed.md")));
    });
    EXPECT_TRUE(removed);

    // A renamed folder keeps being watched under its new name.
    QDir(vault()).rename(QStringLiteral("new"), QStringLiteral("moved"));
    inbox.until([&](const ReindexReport &r) { return r.added.contains(real(QStringLiteral("moved/deeper/n.md"))); });
    write(QStringLiteral("moved/deeper/n.md"), "n edited\n");
    // The note is already indexed under its new path, so this edit counts as updated, not added.
    inbox.until([&](const ReindexReport &r) { return r.updated.contains(real(QStringLiteral("moved/deeper/n.md"))); });
    EXPECT_FALSE(index->note(real(QStringLiteral("new/deeper/n.md"))));
}

TEST_F(WatcherTest, DeletedRootRescansEveryRoot)
{
    write(QStringLiteral("sub/s.md"), "s\n");
    write(QStringLiteral("top.md"), "t\n");
    auto index = open();
    index->reindexAll();
    // Watches less than the index covers: top.md lies outside `sub`, so no event of its own can
    // bring it into a report.
    auto watcher = watch(index, QStringList{vault(QStringLiteral("sub"))});
    watcher->start();
    QDir(vault(QStringLiteral("sub"))).removeRecursively();
    const auto seen =
        inbox.until([&](const ReindexReport &r) { return r.removed.contains(real(QStringLiteral("sub/s.md"))); });
    // The batch was widened to the index's roots: the untouched top note was looked at too.
    EXPECT_TRUE(seen.last().unchanged.contains(real(QStringLiteral("top.md"))));
}

TEST_F(WatcherTest, FailedBatchIsRetriedAndReported)
{
    auto index = open();
    index->reindexAll();
    std::atomic<int> refusals{1};
    // Set before the watcher starts, since the hook then runs on its thread. The first read gets 1
    // from fetch_sub and throws; the second gets 0 and goes through.
    index->beforeRead = [&](const QString &) {
        if (refusals.fetch_sub(1) > 0)
            throw std::runtime_error("disk hiccup");
    };
    auto watcher = watch(index);
    watcher->start();
    write(QStringLiteral("r.md"), "r\n");
    // The file is not touched again, so this report can only come from the watcher's own retry.
    const ReindexReport retried = inbox.next();
    EXPECT_EQ(retried.added, QStringList{real(QStringLiteral("r.md"))});
    EXPECT_EQ(inbox.errors(), 1);
}

TEST_F(WatcherTest, StopFromInsideTheCallback)
{
    auto index = open();
    std::unique_ptr<VaultWatcher> watcher;
    watcher = std::make_unique<VaultWatcher>(
        index, std::nullopt, 0, std::nullopt, [](std::exception_ptr) {},
        [&](const ReindexReport &r) {
            // Runs on the watcher's thread, so stop() must not wait for that thread to finish.
            // Stopping before the report is handed over means the watcher has already stopped when
            // next() returns in the test.
            watcher->stop();
            inbox.reindexed(r);
        });
    watcher->start();
    write(QStringLiteral("x.md"), "x\n");
    EXPECT_EQ(inbox.next().added, QStringList{real(QStringLiteral("x.md"))});
    EXPECT_FALSE(watcher->usesFSEvents());
    // Started again with nothing pending.
    watcher->start();
    EXPECT_TRUE(watcher->usesFSEvents());
}

TEST_F(WatcherTest, PollingFallback)
{
    write(QStringLiteral("p.md"), "p\n");
    auto index = open();
    index->reindexAll();
    // A file cannot carry a folder watch, so the watcher polls it.
    auto watcher = watch(index, QStringList{vault(QStringLiteral("p.md"))}, 0.1);
    watcher->start();
    EXPECT_FALSE(watcher->usesFSEvents());
    // The new text is also longer, so the file's size differs even if both writes share a
    // timestamp.
    write(QStringLiteral("p.md"), "p edited\n");
    // The first report must already hold the edit, which requires that polls finding no change
    // deliver nothing.
    const ReindexReport polled = inbox.next();
    EXPECT_EQ(polled.updated, QStringList{real(QStringLiteral("p.md"))});
    watcher->stop();
}

} // namespace
} // namespace VaultWatcherTestsFile

// The vault watcher: recursive inotify watches, a debounce set of changed paths and retries.
#include "VaultKit/VaultWatcher.hpp"

#include "Foundation/FolderEvents.hpp"
#include "VaultKit/Paths.hpp"

#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <memory>
#include <system_error>

namespace VaultKit {

namespace {
// A failing batch is retried after this much, doubling per failure up to the ceiling.
constexpr int firstRetryMs = 1000;
constexpr int retryCeilingMs = 60000;
} // namespace

// Lives on the watcher's thread; every member is touched only there.
class VaultWatcherWorker : public QObject
{
public:
    VaultWatcherWorker(std::shared_ptr<VaultIndex> index, QStringList paths, double debounce,
                       std::optional<double> pollingInterval, VaultWatcher::ErrorHandler onError,
                       VaultWatcher::ReindexHandler onReindex)
        : m_index(std::move(index))
        , m_paths(std::move(paths))
        , m_debounceMs(int(std::lround(debounce * 1000)))
        , m_pollingInterval(pollingInterval)
        , m_onError(std::move(onError))
        , m_onReindex(std::move(onReindex))
    {
    }

    ~VaultWatcherWorker() override { stop(); }

    bool streaming() const { return m_events != nullptr; }

    void start()
    {
        if (m_events || m_pollTimer)
            return;
        if (startEvents())
            return;
        startPolling();
    }

    void stop()
    {
        delete m_debounceTimer;
        m_debounceTimer = nullptr;
        m_pending.clear();
        m_failures = 0;
        m_retryAt = QDeadlineTimer();
        delete m_pollTimer;
        m_pollTimer = nullptr;
        delete m_notifier;
        m_notifier = nullptr;
        m_events.reset();
        m_folders.clear();
        m_roots.clear();
    }

private:
    bool startEvents()
    {
        m_events = std::make_unique<Foundation::FolderEvents>();
        if (!m_events->isValid()) {
            m_events.reset();
            return false;
        }
        for (const QString &path : std::as_const(m_paths)) {
            const QString folder = Paths::resolved(path);
            const int wd = watchTree(folder);
            if (wd < 0) {
                stop();
                return false;
            }
            m_roots.insert(wd);
        }
        // Created here so that it belongs to this thread.
        m_notifier = new QSocketNotifier(m_events->descriptor(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
        return true;
    }

    void startPolling()
    {
        if (!m_pollingInterval)
            throw VaultError(VaultError::Kind::WatcherStartFailed);
        m_pollTimer = new QTimer(this);
        m_pollTimer->setTimerType(Qt::PreciseTimer);
        connect(m_pollTimer, &QTimer::timeout, this, [this] { pollTick(); });
        m_pollTimer->start(int(std::lround(*m_pollingInterval * 1000)));
    }

    // Callbacks are the owner's code: nothing they throw may reach the event loop.
    void report(const std::exception_ptr &error)
    {
        try {
            if (m_onError)
                m_onError(error);
        } catch (...) {
        }
    }

    void deliver(const ReindexReport &result)
    {
        try {
            if (m_onReindex)
                m_onReindex(result);
        } catch (...) {
        }
    }

    // Watches a folder and every folder below it that is not a symbolic link. Returns the
    // folder's own watch, or -1 when it could not be watched (a full watch table is reported).
    int watchTree(const QString &top)
    {
        int topWd = -1;
        QStringList folders{top};
        while (!folders.isEmpty()) {
            const QString folder = folders.takeLast();
            int error = 0;
            const int wd = m_events->watch(folder, error);
            if (wd < 0) {
                if (error == ENOSPC)
                    report(std::make_exception_ptr(
                        std::system_error(ENOSPC, std::generic_category(),
                                          "The inotify watch limit is reached; not watching " + folder.toStdString())));
                if (folder == top)
                    return -1;
                continue;
            }
            if (folder == top)
                topWd = wd;
            m_folders.insert(wd, folder);
            // List after watching: entries made before the watch existed send no event.
            QList<Paths::Entry> entries;
            if (Paths::entries(folder, entries) != 0)
                continue;
            for (const Paths::Entry &entry : std::as_const(entries)) {
                if (entry.status.kind == Foundation::FileSystem::Status::Kind::folder)
                    folders.append(folder + QLatin1Char('/') + entry.name);
            }
        }
        return topWd;
    }

    void unwatchTree(const QString &top)
    {
        const QString prefix = top + QLatin1Char('/');
        for (auto it = m_folders.begin(); it != m_folders.end();) {
            if (it.value() == top || it.value().startsWith(prefix)) {
                m_events->unwatch(it.key());
                it = m_folders.erase(it);
            } else {
                ++it;
            }
        }
    }

    QStringList rootPaths() const { return m_index->config().roots; }

    void readEvents()
    {
        QStringList batch;
        bool rescan = false;
        for (const Foundation::FolderEvents::Event &event : m_events->read()) {
            if (event.overflow) {
                rescan = true;
                continue;
            }
            const auto folder = m_folders.constFind(event.watch);
            if (event.ended) {
                m_roots.remove(event.watch);
                m_folders.remove(event.watch);
                continue;
            }
            if (folder == m_folders.cend())
                continue;
            if (event.folderGone && m_roots.contains(event.watch)) {
                rescan = true;
                continue;
            }
            if (event.name.isEmpty())
                continue;
            const QString path = *folder + QLatin1Char('/') + event.name;
            if (event.isFolder) {
                if (event.appeared)
                    watchTree(path);
                else if (event.movedAway)
                    unwatchTree(path);
            }
            batch.append(path);
        }
        if (rescan) {
            // Events were lost: folders made meanwhile may lack a watch, and every root is rescanned.
            for (const QString &root : std::as_const(m_paths))
                watchTree(Paths::resolved(root));
            batch = rootPaths();
        }
        if (!batch.isEmpty())
            receive(batch);
    }

    void receive(const QStringList &batch)
    {
        if (!streaming())
            return;
        for (const QString &path : batch)
            m_pending.insert(path);
        schedule(m_debounceMs);
    }

    void schedule(int delayMs)
    {
        if (!m_debounceTimer) {
            m_debounceTimer = new QTimer(this);
            m_debounceTimer->setSingleShot(true);
            m_debounceTimer->setTimerType(Qt::PreciseTimer);
            connect(m_debounceTimer, &QTimer::timeout, this, [this] { reindexPending(); });
        }
        // A retry that is backing off is not pulled forward by new events.
        const int backoff = int(m_retryAt.remainingTime());
        m_debounceTimer->start(std::max(delayMs, backoff));
    }

    void reindexPending()
    {
        if (!streaming() || m_pending.isEmpty())
            return;
        const QStringList paths(m_pending.begin(), m_pending.end());
        m_pending.clear();
        ReindexReport result;
        try {
            result = m_index->reindex(paths);
        } catch (...) {
            // Put the batch back and try again later, so a busy database loses no change.
            const int delay = std::min(retryCeilingMs, firstRetryMs << std::min(m_failures, 6));
            ++m_failures;
            m_retryAt = QDeadlineTimer(delay, Qt::PreciseTimer);
            report(std::current_exception());
            if (!streaming())
                return; // stopped from inside the callback
            for (const QString &path : paths)
                m_pending.insert(path);
            schedule(delay);
            return;
        }
        m_failures = 0;
        m_retryAt = QDeadlineTimer();
        deliver(result);
    }

    void pollTick()
    {
        if (!m_pollTimer)
            return;
        try {
            const ReindexReport result = m_index->reindex(m_paths);
            if (!result.added.isEmpty() || !result.updated.isEmpty() || !result.removed.isEmpty())
                deliver(result);
        } catch (...) {
            report(std::current_exception());
        }
    }

    std::shared_ptr<VaultIndex> m_index;
    QStringList m_paths;
    int m_debounceMs;
    std::optional<double> m_pollingInterval;
    VaultWatcher::ErrorHandler m_onError;
    VaultWatcher::ReindexHandler m_onReindex;

    std::unique_ptr<Foundation::FolderEvents> m_events;
    QSocketNotifier *m_notifier = nullptr;
    QHash<int, QString> m_folders;
    QSet<int> m_roots;
    QSet<QString> m_pending;
    QTimer *m_debounceTimer = nullptr;
    QTimer *m_pollTimer = nullptr;
    int m_failures = 0;
    QDeadlineTimer m_retryAt;
};

VaultWatcher::VaultWatcher(std::shared_ptr<VaultIndex> index, std::optional<QStringList> paths, double debounce,
                           std::optional<double> pollingInterval, ErrorHandler onError, ReindexHandler onReindex)
    : m_paths(paths ? *paths : index->config().roots)
    , m_debounce(std::isnan(debounce) || debounce < 0 ? 0 : debounce)
    , m_pollingInterval(pollingInterval && !(*pollingInterval >= 0.1) ? std::optional<double>(0.1) : pollingInterval)
{
    m_thread.setObjectName(QStringLiteral("VaultKit.watcher"));
    m_worker = new VaultWatcherWorker(std::move(index), m_paths, m_debounce, m_pollingInterval, std::move(onError),
                                      std::move(onReindex));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

VaultWatcher::~VaultWatcher()
{
    stop();
    // Deleted on its own thread: deferred deletes run as the thread finishes.
    m_worker->deleteLater();
    m_thread.quit();
    m_thread.wait();
}

template <typename F> void VaultWatcher::onThread(F body) const
{
    if (QThread::currentThread() == &m_thread) {
        body();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        m_worker,
        [&] {
            try {
                body();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

void VaultWatcher::start()
{
    if (m_paths.isEmpty())
        throw VaultError(VaultError::Kind::WatcherStartFailed);
    onThread([this] { m_worker->start(); });
}

void VaultWatcher::stop()
{
    onThread([this] { m_worker->stop(); });
}

bool VaultWatcher::usesFSEvents() const
{
    bool streaming = false;
    onThread([&] { streaming = m_worker->streaming(); });
    return streaming;
}

} // namespace VaultKit

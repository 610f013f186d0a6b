// Keeps the notes index current while files change: kernel file events (inotify) on a thread of
// its own, debounced into incremental reindexes, with an optional polling fallback.
#pragma once

#include "VaultKit/VaultIndex.hpp"

#include <QThread>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace VaultKit {

class VaultWatcherWorker;

class VaultWatcher
{
public:
    using ErrorHandler = std::function<void(std::exception_ptr)>;
    using ReindexHandler = std::function<void(const ReindexReport &)>;

    // `paths` absent: the index's roots. A negative debounce is stored as 0; a polling interval
    // below 0.1 s as 0.1 s; no polling interval means no fallback. Starts nothing.
    VaultWatcher(std::shared_ptr<VaultIndex> index, std::optional<QStringList> paths, double debounce,
                 std::optional<double> pollingInterval, ErrorHandler onError, ReindexHandler onReindex);
    // Stops first. Must not run on the watcher's own thread (from inside a callback).
    ~VaultWatcher();
    VaultWatcher(const VaultWatcher &) = delete;
    VaultWatcher &operator=(const VaultWatcher &) = delete;

    // Throws VaultError::watcherStartFailed when there is nothing to watch, or when kernel events
    // cannot be had and there is no polling interval. A second call while watching does nothing.
    void start();
    // Cancels a scheduled reindex and forgets pending paths; safe at any time, also from a callback.
    void stop();
    // True while kernel file events are the active mechanism.
    [[nodiscard]] bool usesFSEvents() const;

    [[nodiscard]] double debounce() const { return m_debounce; }
    [[nodiscard]] std::optional<double> pollingInterval() const { return m_pollingInterval; }
    [[nodiscard]] const QStringList &paths() const { return m_paths; }

private:
    template <typename F> void onThread(F body) const;

    QStringList m_paths;
    double m_debounce;
    std::optional<double> m_pollingInterval;
    QThread m_thread;
    VaultWatcherWorker *m_worker = nullptr;
};

} // namespace VaultKit

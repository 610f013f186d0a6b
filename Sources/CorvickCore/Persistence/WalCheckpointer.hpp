// Checkpoints of the store's write-ahead log on a thread and a connection of their own, so a
// commit that grew the log returns without copying its pages into the database file and waiting
// for the disk to take them.
#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

namespace Corvick {

class WalCheckpointer
{
public:
    // SQLite's own threshold for checkpointing on commit, in pages of the log.
    static constexpr int kPages = 1000;

    explicit WalCheckpointer(QString databasePath);
    // Waits for a checkpoint under way and closes its connection.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer &) = delete;
    WalCheckpointer &operator=(const WalCheckpointer &) = delete;

    // Takes over `connection`'s checkpoints: its commits no longer checkpoint, and one that leaves
    // `pages` or more of the log not yet copied asks for a checkpoint here. Should this thread's
    // connection fail to open or to checkpoint, the commits checkpoint as before.
    void attach(sqlite3 *connection, int pages = kPages);
    // Asks for a checkpoint; one asked while another runs follows it.
    void request();
    // Returns once no checkpoint is asked or under way.
    void waitUntilIdle();
    // Checkpoints that went through, and whether the last one failed.
    [[nodiscard]] int completed() const;
    [[nodiscard]] bool failed() const;

private:
    static int onCommit(void *self, sqlite3 *connection, const char *database, int pages);
    void run();
    bool checkpoint();

    QString m_path;
    int m_pages = kPages;
    sqlite3 *m_connection = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    bool m_asked = false;
    bool m_running = false;
    bool m_stopping = false;
    bool m_failed = false;
    int m_completed = 0;
    // How much of the log the last checkpoint found copied into the file, in pages from its start.
    int m_copied = 0;
    std::thread m_thread;
};

} // namespace Corvick

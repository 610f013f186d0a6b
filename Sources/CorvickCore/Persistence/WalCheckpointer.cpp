#include "CorvickCore/Persistence/WalCheckpointer.hpp"

#include <sqlite3.h>

namespace Corvick {

WalCheckpointer::WalCheckpointer(QString databasePath)
    : m_path(std::move(databasePath))
{
}

WalCheckpointer::~WalCheckpointer()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_connection)
        sqlite3_close_v2(m_connection);
}

void WalCheckpointer::attach(sqlite3 *connection, int pages)
{
    m_pages = pages;
    sqlite3_wal_hook(connection, &WalCheckpointer::onCommit, this);
}

int WalCheckpointer::onCommit(void *self, sqlite3 *connection, const char *database, int pages)
{
    auto *checkpointer = static_cast<WalCheckpointer *>(self);
    int copied = 0;
    bool failed = false;
    {
        const std::lock_guard lock(checkpointer->m_mutex);
        copied = checkpointer->m_copied;
        failed = checkpointer->m_failed;
    }
    if (failed) {
        // What SQLite's own commit hook does; a busy log is left for the next commit.
        if (pages >= checkpointer->m_pages)
            sqlite3_wal_checkpoint_v2(connection, database, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    // The log starts again from its beginning only when a write finds it all copied and nobody
    // reading it, so commits in quick succession keep it growing past a checkpoint. Its size alone
    // would then ask for a checkpoint on every commit, each waiting for the disk twice, though
    // only a few pages came since the last. A log shorter than the part copied has started again.
    const int waiting = pages >= copied ? pages - copied : pages;
    if (waiting >= checkpointer->m_pages)
        checkpointer->request();
    return SQLITE_OK;
}

void WalCheckpointer::request()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_asked = true;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_all();
}

void WalCheckpointer::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_asked && !m_running; });
}

int WalCheckpointer::completed() const
{
    const std::lock_guard lock(m_mutex);
    return m_completed;
}

bool WalCheckpointer::failed() const
{
    const std::lock_guard lock(m_mutex);
    return m_failed;
}

void WalCheckpointer::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_asked || m_stopping; });
        // A checkpoint asked before the store closes still runs: the log it copies is committed.
        if (!m_asked)
            return;
        m_asked = false;
        m_running = true;
        lock.unlock();
        const bool done = checkpoint();
        lock.lock();
        m_running = false;
        m_failed = !done;
        if (done)
            ++m_completed;
        m_idle.notify_all();
    }
}

bool WalCheckpointer::checkpoint()
{
    if (!m_connection) {
        sqlite3 *opened = nullptr;
        if (sqlite3_open_v2(m_path.toUtf8().constData(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                            nullptr) != SQLITE_OK) {
            sqlite3_close_v2(opened);
            return false;
        }
        // A connection learns that the file keeps a log only once it has read the file's header;
        // until then a checkpoint on it does nothing and reports success.
        if (sqlite3_exec(opened, "PRAGMA journal_mode", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(opened);
            return false;
        }
        m_connection = opened;
    }
    // Passive: it copies what no reader still needs and never holds up the store's own commits.
    // A busy log (another checkpoint at work) is left for the next one; no log at all is a failure.
    int frames = -1;
    int copied = -1;
    const int rc = sqlite3_wal_checkpoint_v2(m_connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied);
    if (rc == SQLITE_OK && copied >= 0) {
        const std::lock_guard lock(m_mutex);
        m_copied = copied;
    }
    return rc == SQLITE_BUSY || (rc == SQLITE_OK && frames >= 0);
}

} // namespace Corvick

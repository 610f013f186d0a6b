// The data folder's store, opened on a thread of its own while the main thread keeps serving its
// event queue. The QML engine's loader thread, which reads the window's QML meanwhile, hands each
// module's engine set-up to the main thread and waits for it: a main thread busy opening the store
// would hold the window's QML back for as long, and the first frame after both.
#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>

namespace Corvick {

class Store;

class StoreOpening
{
public:
    // Starts opening the store of `home`, or without one of the folder the environment names.
    explicit StoreOpening(std::optional<QString> home = std::nullopt);
    // Waits for a store `take` never took, and closes it.
    ~StoreOpening();
    StoreOpening(const StoreOpening &) = delete;
    StoreOpening &operator=(const StoreOpening &) = delete;

    // The open store, living on the calling thread, once it is open; the calling thread's events
    // are served until then. Called once.
    [[nodiscard]] std::unique_ptr<Store> take();

private:
    QThread *const m_target;
    std::unique_ptr<Store> m_store;
    std::exception_ptr m_error;
    std::atomic<bool> m_done = false;
    std::unique_ptr<QThread> m_thread;
};

} // namespace Corvick

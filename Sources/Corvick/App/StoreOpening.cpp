#include "Corvick/App/StoreOpening.hpp"

#include "CorvickCore/Store/Store.hpp"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

namespace Corvick {

StoreOpening::StoreOpening(std::optional<QString> home)
    : m_target(QThread::currentThread())
{
    m_thread.reset(QThread::create([this, home = std::move(home)] {
        try {
            auto store = std::make_unique<Store>(home);
            // Pushed to the thread that takes it before this one ends: a thread may only give
            // away its own objects.
            store->moveToThread(m_target);
            m_store = std::move(store);
        } catch (...) {
            m_error = std::current_exception();
        }
        // The store and the error are written before this, and read only once it is seen. The
        // taking thread may be waiting for events, or about to: a wake-up is kept until it waits.
        m_done.store(true, std::memory_order_release);
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(m_target))
            dispatcher->wakeUp();
    }));
    m_thread->start();
}

StoreOpening::~StoreOpening()
{
    m_thread->wait();
}

std::unique_ptr<Store> StoreOpening::take()
{
    while (!m_done.load(std::memory_order_acquire))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
    m_thread->wait();
    if (m_error)
        std::rethrow_exception(m_error);
    return std::move(m_store);
}

} // namespace Corvick

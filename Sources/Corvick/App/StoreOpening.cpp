#include "Corvick/App/StoreOpening.hpp"

#include "CorvickCore/Store/Store.hpp"

#include <QEventLoop>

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
    }));
    m_thread->start();
}

StoreOpening::~StoreOpening()
{
    m_thread->wait();
}

std::unique_ptr<Store> StoreOpening::take()
{
    QEventLoop loop;
    QObject::connect(m_thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    // Connected before the test: a thread that ends in between still quits the loop.
    if (!m_thread->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_thread->wait();
    if (m_error)
        std::rethrow_exception(m_error);
    return std::move(m_store);
}

} // namespace Corvick

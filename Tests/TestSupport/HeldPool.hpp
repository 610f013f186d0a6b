// Every thread of a thread pool kept busy until released, so that work handed to the pool waits
// meanwhile: a test sees what the work holds before it ran.
#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

namespace CorvickTest {

class HeldPool
{
public:
    explicit HeldPool(QThreadPool &pool)
        : m_threads(pool.maxThreadCount())
    {
        auto started = std::make_shared<QSemaphore>();
        for (int i = 0; i < m_threads; ++i)
            pool.start([gate = m_gate, started] {
                started->release();
                gate->acquire();
            });
        started->acquire(m_threads);
    }
    ~HeldPool() { release(); }
    HeldPool(const HeldPool &) = delete;
    HeldPool &operator=(const HeldPool &) = delete;

    void release()
    {
        if (!m_released)
            m_gate->release(m_threads);
        m_released = true;
    }

private:
    int m_threads;
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
    bool m_released = false;
};

} // namespace CorvickTest

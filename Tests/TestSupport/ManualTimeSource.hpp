// A time source that stands still until advanced; advancing fires the timers that fall due, in
// order of their due time (then of scheduling), with the clock set to each one's due time.
// Header-only: test binaries that link the application library include it.
#pragma once

#include "Corvick/Platform/TimeSource.hpp"

#include <functional>
#include <map>
#include <utility>

namespace CorvickTest {

class ManualTimeSource : public Corvick::TimeSource
{
public:
    [[nodiscard]] qint64 nowMs() const override { return m_now; }

    quint64 after(qint64 delayMs, std::function<void()> fire) override
    {
        const quint64 id = m_next++;
        m_due.emplace(std::pair{m_now + std::max<qint64>(0, delayMs), id}, std::move(fire));
        return id;
    }

    void cancel(quint64 id) override
    {
        for (auto it = m_due.begin(); it != m_due.end(); ++it) {
            if (it->first.second == id) {
                m_due.erase(it);
                return;
            }
        }
    }

    // Moves the clock `ms` forward, firing every timer due by then (including ones scheduled by
    // the timers it fires).
    void advance(qint64 ms)
    {
        const qint64 target = m_now + ms;
        while (!m_due.empty() && m_due.begin()->first.first <= target) {
            auto node = m_due.extract(m_due.begin());
            m_now = node.key().first;
            node.mapped()();
        }
        m_now = target;
    }

    // Timers not fired yet.
    [[nodiscard]] std::size_t pending() const { return m_due.size(); }

private:
    qint64 m_now = 1'000'000;
    quint64 m_next = 1;
    std::map<std::pair<qint64, quint64>, std::function<void()>> m_due;
};

} // namespace CorvickTest

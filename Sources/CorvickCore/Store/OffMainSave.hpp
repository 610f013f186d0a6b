// The thread a save of the store writes on while the main thread goes on with its events, and the
// one save it runs. The store settles it (waits, then does the bookkeeping) before whatever would
// change what the save reads.
#pragma once

#include <QFuture>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

class QThreadPool;

namespace Corvick {

struct SavePlan;

class OffMainSave
{
public:
    OffMainSave();
    ~OffMainSave();
    OffMainSave(const OffMainSave &) = delete;
    OffMainSave &operator=(const OffMainSave &) = delete;

    [[nodiscard]] bool underWay() const { return m_plan != nullptr; }
    // Whether `plan` is the save under way.
    [[nodiscard]] bool runs(const std::shared_ptr<SavePlan> &plan) const { return m_plan == plan; }
    // Runs `write` for `plan` on the thread; what it throws is the save's failure. None under way.
    QFuture<std::exception_ptr> start(std::shared_ptr<SavePlan> plan, std::function<void()> write);
    // Waits for the save under way and hands it over with its failure, if any; none is under way
    // after it.
    std::pair<std::shared_ptr<SavePlan>, std::exception_ptr> take();

private:
    std::unique_ptr<QThreadPool> m_thread;
    std::shared_ptr<SavePlan> m_plan;
    QFuture<std::exception_ptr> m_done;
};

} // namespace Corvick

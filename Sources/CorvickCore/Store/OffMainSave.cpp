#include "CorvickCore/Store/OffMainSave.hpp"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace Corvick {

OffMainSave::OffMainSave() = default;
OffMainSave::~OffMainSave() = default;

QFuture<std::exception_ptr> OffMainSave::start(std::shared_ptr<SavePlan> plan, std::function<void()> write)
{
    if (!m_thread) {
        m_thread = std::make_unique<QThreadPool>();
        m_thread->setMaxThreadCount(1);
        m_thread->setObjectName(QStringLiteral("store save"));
    }
    m_plan = std::move(plan);
    m_done = QtConcurrent::run(m_thread.get(), [write = std::move(write)]() -> std::exception_ptr {
        try {
            write();
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
    return m_done;
}

std::pair<std::shared_ptr<SavePlan>, std::exception_ptr> OffMainSave::take()
{
    // Taken first: the caller's bookkeeping changes fields, which would wait for it again.
    std::shared_ptr<SavePlan> plan = std::exchange(m_plan, nullptr);
    QFuture<std::exception_ptr> done = std::exchange(m_done, {});
    done.waitForFinished();
    return {std::move(plan), done.result()};
}

} // namespace Corvick

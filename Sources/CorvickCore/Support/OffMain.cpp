// The pool behind offMain.
#include "CorvickCore/Support/OffMain.hpp"

namespace Corvick {

QThreadPool &offMainPool()
{
    // Blocking work includes child processes that wait on each other's pipes, so the pool is wider
    // than the two cores a small machine may have.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(8);
        p->setObjectName(QStringLiteral("offMain"));
        return p;
    }();
    return *pool;
}

} // namespace Corvick

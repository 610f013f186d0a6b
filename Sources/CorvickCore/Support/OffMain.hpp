// Runs blocking work on a dedicated thread pool and resumes the awaiting coroutine on the main thread.
#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace Corvick {

// The pool behind offMain: a fixed number of threads, whatever the core count.
QThreadPool &offMainPool();

namespace detail {
template <typename R> struct OffMainOutcome
{
    std::optional<R> value;
    std::exception_ptr error;
};
template <> struct OffMainOutcome<void>
{
    std::exception_ptr error;
};

// The awaiting half of offMain: resumes with the pool's outcome, rethrowing its exception.
template <typename R> QCoro::Task<R> awaitOffMain(QFuture<std::shared_ptr<OffMainOutcome<R>>> future)
{
    std::shared_ptr<OffMainOutcome<R>> outcome = co_await future;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome->value);
}
} // namespace detail

// Runs `work` on the pool. The work must touch no main-thread state and return its result by
// value. Exceptions travel back unchanged (never wrapped) and are rethrown to the awaiter.
// Call it from the main thread: the coroutine resumes on the thread that awaited.
// offMain itself is no coroutine, so no coroutine frame holds `work`: a lambda's type has no
// linkage, and GCC's -Wsubobject-linkage fires on a frame holding one in a unity batch.
template <typename F> QCoro::Task<std::invoke_result_t<F>> offMain(F work)
{
    using R = std::invoke_result_t<F>;
    using Outcome = detail::OffMainOutcome<R>;
    return detail::awaitOffMain<R>(QtConcurrent::run(&offMainPool(), [work = std::move(work)]() mutable {
        auto outcome = std::make_shared<Outcome>();
        try {
            if constexpr (std::is_void_v<R>)
                work();
            else
                outcome->value.emplace(work());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        return outcome;
    }));
}

} // namespace Corvick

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
} // namespace detail

// Runs `work` on the pool. The work must touch no main-thread state and return its result by
// value. Exceptions travel back unchanged (never wrapped) and are rethrown to the awaiter.
// Call it from the main thread: the coroutine resumes on the thread that awaited.
template <typename F> QCoro::Task<std::invoke_result_t<F>> offMain(F work)
{
    using R = std::invoke_result_t<F>;
    using Outcome = detail::OffMainOutcome<R>;
    QFuture<std::shared_ptr<Outcome>> future = QtConcurrent::run(&offMainPool(), [work = std::move(work)]() mutable {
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
    });
    std::shared_ptr<Outcome> outcome = co_await future;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome->value);
}

} // namespace Corvick

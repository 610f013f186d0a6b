// Awaiting a step's work without letting its failure escape: the outcome holds the value or the
// error, so the cycle can check that the engine still exists before it handles either.
#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace Corvick {

template <typename T> struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;
};

template <> struct Outcome<void>
{
    bool ok = false;
    std::exception_ptr error;
};

template <typename T> QCoro::Task<Outcome<T>> attempt(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        outcome.value.emplace(co_await std::move(task));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

inline QCoro::Task<Outcome<void>> attempt(QCoro::Task<void> task)
{
    Outcome<void> outcome;
    try {
        co_await std::move(task);
        outcome.ok = true;
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

} // namespace Corvick

// The three mechanisms that keep a recipe's traffic polite and bounded: retry delays (honouring
// Retry-After), a first-come concurrency limiter, and deadlines on the boot-time clock.
#pragma once

#include "ConnectorKit/JSON/ConnectorError.hpp"
#include "ConnectorKit/Runtime/BootTimer.hpp"
#include "ConnectorKit/Runtime/Cancellation.hpp"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace ConnectorKit {

struct RetryPolicy
{
    int maxAttempts = 3;
    double initialDelay = 0.5;
    double maxDelay = 30;

    // Seconds to wait after failed attempt `attempt` (0-based). A Retry-After of decimal seconds
    // (C syntax, a leading "+" allowed, no blanks, finite) or an HTTP date wins, clamped to
    // 0...maxDelay; otherwise initialDelay * 2^attempt * a factor drawn from [1.0, 1.1].
    [[nodiscard]] double delay(int attempt, const std::optional<QString> &retryAfter,
                               const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    [[nodiscard]] bool isValid() const;
};

// Reads "EEE, dd MMM yyyy HH:mm:ss GMT" with English names; none when the text is anything else.
std::optional<QDateTime> parseHTTPDate(const QString &text);
// Decimal text as C reads it (one leading "+" allowed, exponents too), with no blanks, nothing
// after the number and a finite value; none otherwise. Hex, "inf" and "nan" are refused.
std::optional<double> parseDecimal(const QString &text);
// The wait a Retry-After value asks for, in seconds from `now`, unclamped (negative for a date in
// the past): decimal seconds (C syntax, one leading "+" allowed, no blanks, finite) or an HTTP
// date; none for any other text.
std::optional<double> retryAfterSeconds(const QString &text, const QDateTime &now);

// An actor on the thread that made it: at most `limit` slots held at once, waiters served in
// arrival order. A released slot passes straight to the oldest waiter through a queued call.
class ConcurrencyLimiter : public QObject
{
    Q_OBJECT
public:
    explicit ConcurrencyLimiter(int limit, QObject *parent = nullptr);
    ~ConcurrencyLimiter() override;

    // Returns holding a slot; throws Cancelled when `cancel` fires first (or already has). A
    // waiter served just before its cancellation took effect still returns with a slot.
    QCoro::Task<void> acquire(CancelToken cancel);
    // Gives one slot back; exactly once for every acquire that returned.
    void release();
    // Removes a waiter and fails its acquire with Cancelled; nothing when it was already served.
    void cancel(const QUuid &id);

    [[nodiscard]] int limit() const { return limit_; }
    [[nodiscard]] int active() const { return active_; }
    [[nodiscard]] int waitingCount() const { return int(waiting_.size()); }

    class Ticket;

private:
    int limit_;
    int active_ = 0;
    std::deque<std::shared_ptr<Ticket>> waiting_;
};

class ConcurrencyLimiter::Ticket : public QObject
{
    Q_OBJECT
public:
    QUuid id = QUuid::createUuid();
    bool cancelled = false;
    bool resolved = false;
    void resolve(bool byCancel);
signals:
    void done();
};

// Runs `operation` with a token that is cancelled when `seconds` pass on the boot-time clock (or
// when `cancel` fires). On the deadline the operation is cancelled and waited for, then the call
// fails with ConnectorError::timeout; its own failure before the deadline passes through.
template <typename T>
QCoro::Task<T> withDeadline(double seconds, CancelToken cancel, std::function<QCoro::Task<T>(CancelToken)> operation)
{
    cancel.throwIfCancelled();
    CancelSource inner(cancel);
    bool timedOut = false;
    BootTimer timer(seconds);
    QObject::connect(&timer, &BootTimer::fired, &timer, [&] {
        timedOut = true;
        inner.cancel();
    });
    std::optional<T> value;
    std::exception_ptr failure;
    try {
        value.emplace(co_await operation(inner.token()));
    } catch (...) {
        failure = std::current_exception();
    }
    // The timer won: whatever the operation ended with, the caller sees the time-out.
    if (timedOut)
        throw ConnectorError::timeout();
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*value);
}

} // namespace ConnectorKit

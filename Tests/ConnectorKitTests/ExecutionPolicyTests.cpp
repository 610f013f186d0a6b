// Retry delays, the concurrency limiter and deadlines.
#include "ConnectorTestSupport.hpp"

#include "ConnectorKit/Runtime/ExecutionPolicy.hpp"
#include "ConnectorKit/Runtime/Services.hpp"

#include "TestSupport/TestSupport.hpp"

#include <QCoreApplication>
#include <QTimer>

namespace ExecutionPolicyTestsFile {
namespace {

using namespace ConnectorKit;
using ConnectorTest::errorOf;
using CorvickTest::runTask;

TEST(RetryPolicy, RetryAfterAndBackOff)
{
    const RetryPolicy policy{3, 0.5, 30};
    const QDateTime now(QDate(2026, 3, 2), QTime(10, 0, 0), Qt::UTC);
    const struct
    {
        const char *header;
        double expected; // negative: the back-off applies
    } cases[] = {
        {"5", 5},
        {"-3", 0},
        {"1e9", 30},
        {"2.5", 2.5},
        {"+4", 4},
        {"0", 0},
        {"5s", -1},
        {" 5", -1},
        {"5 ", -1},
        {"inf", -1},
        {"nan", -1},
        {"0x10", -1},
        {"+-3", -1},
        {"++3", -1},
        {"", -1},
        {"+", -1},
        {"5\xE9", -1},
        {"Mon, 02 Mar 2026 10:00:10 GMT", 10},
        {"Mon, 02 Mar 2026 09:00:00 GMT", 0},
        {"Mon, 02 Mar 2026 11:00:00 GMT", 30},
        {"Mon, 02 Mar 2026 10:00:10 PST", -1},
        {"monday, 02 Mar 2026 10:00:10 GMT", -1},
    };
    for (const auto &c : cases) {
        const double d = policy.delay(0, QString::fromLatin1(c.header), now);
        if (c.expected >= 0)
            EXPECT_DOUBLE_EQ(d, c.expected) << c.header;
        else
            EXPECT_TRUE(d >= 0.5 && d <= 0.55) << c.header << " gave " << d;
    }
    for (int i = 0; i < 50; ++i) {
        const double first = policy.delay(0, std::nullopt);
        const double second = policy.delay(1, std::nullopt);
        EXPECT_TRUE(first >= 0.5 && first <= 0.55) << first;
        EXPECT_TRUE(second >= 1.0 && second <= 1.1) << second;
    }
    EXPECT_DOUBLE_EQ(policy.delay(10, std::nullopt), 30);
}

TEST(RetryPolicy, Validity)
{
    EXPECT_TRUE((RetryPolicy{1, 0, 0}.isValid()));
    EXPECT_TRUE((RetryPolicy{10, 5, 1}.isValid()));
    EXPECT_FALSE((RetryPolicy{0, 0.5, 30}.isValid()));
    EXPECT_FALSE((RetryPolicy{11, 0.5, 30}.isValid()));
    EXPECT_FALSE((RetryPolicy{3, -1, 30}.isValid()));
    EXPECT_FALSE((RetryPolicy{3, 0.5, INFINITY}.isValid()));
}

// Acquires a slot and records the order in which acquirers got theirs (or were cancelled).
QCoro::Task<void> take(ConcurrencyLimiter *limiter, QString name, CancelToken cancel, QStringList *order)
{
    try {
        co_await limiter->acquire(std::move(cancel));
        order->append(name);
    } catch (const Cancelled &) {
        order->append(name + QStringLiteral(" cancelled"));
    }
}

void drainEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

TEST(ConcurrencyLimiter, HandsSlotsOverInArrivalOrder)
{
    ConcurrencyLimiter limiter(2);
    QStringList order;
    CancelSource never;
    CancelSource cancelB;
    auto a = take(&limiter, "first", never.token(), &order);
    auto b = take(&limiter, "second", never.token(), &order);
    EXPECT_EQ(order, (QStringList{"first", "second"}));
    EXPECT_EQ(limiter.active(), 2);

    auto w1 = take(&limiter, "A", never.token(), &order);
    auto w2 = take(&limiter, "B", cancelB.token(), &order);
    auto w3 = take(&limiter, "C", never.token(), &order);
    EXPECT_EQ(limiter.waitingCount(), 3);

    limiter.release();
    drainEvents();
    EXPECT_EQ(order.last(), QStringLiteral("A"));
    EXPECT_EQ(limiter.active(), 2);

    cancelB.cancel();
    drainEvents();
    EXPECT_EQ(order.last(), QStringLiteral("B cancelled"));
    EXPECT_EQ(limiter.waitingCount(), 1);

    limiter.release();
    drainEvents();
    EXPECT_EQ(order, (QStringList{"first", "second", "A", "B cancelled", "C"}));
    EXPECT_EQ(limiter.active(), 2);

    limiter.release();
    EXPECT_EQ(limiter.active(), 1);

    // Already cancelled: no slot, even when one is free.
    auto late = take(&limiter, "late", cancelB.token(), &order);
    EXPECT_EQ(order.last(), QStringLiteral("late cancelled"));
    EXPECT_EQ(limiter.active(), 1);
}

TEST(ConcurrencyLimiter, AWaiterServedBeforeItsCancellationKeepsTheSlot)
{
    ConcurrencyLimiter limiter(1);
    QStringList order;
    CancelSource never;
    CancelSource cancel;
    auto holder = take(&limiter, "holder", never.token(), &order);
    auto waiter = take(&limiter, "waiter", cancel.token(), &order);
    limiter.release(); // hands the slot over (queued)
    cancel.cancel();   // the cancellation arrives after the hand-over
    drainEvents();
    EXPECT_EQ(order, (QStringList{"holder", "waiter"}));
    EXPECT_EQ(limiter.active(), 1);
}

QCoro::Task<int> waitForCancel(CancelToken token, bool *observed)
{
    try {
        co_await TaskSleeper().sleep(3600, token);
    } catch (const Cancelled &) {
        *observed = true;
        throw;
    }
    co_return 1;
}

QCoro::Task<int> quick(CancelToken)
{
    co_return 42;
}

QCoro::Task<int> failing(CancelToken)
{
    throw ConnectorError::http(500);
    co_return 0;
}

TEST(Deadline, TimesOutAfterTheOperationEnds)
{
    bool observed = false;
    const QString error = errorOf(
        [&] { runTask(withDeadline<int>(0.05, {}, [&](CancelToken t) { return waitForCancel(t, &observed); })); });
    EXPECT_EQ(error, QStringLiteral("Request timed out"));
    EXPECT_TRUE(observed);
    EXPECT_EQ(runTask(withDeadline<int>(30, {}, quick)), 42);
    EXPECT_EQ(errorOf([] { runTask(withDeadline<int>(30, {}, failing)); }), QStringLiteral("HTTP 500"));
}

TEST(Deadline, CallerCancellationPassesThrough)
{
    CancelSource outer;
    bool observed = false;
    QTimer::singleShot(0, [&] { outer.cancel(); });
    EXPECT_THROW(
        runTask(withDeadline<int>(3600, outer.token(), [&](CancelToken t) { return waitForCancel(t, &observed); })),
        Cancelled);
    EXPECT_TRUE(observed);
}

} // namespace
} // namespace ExecutionPolicyTestsFile

/*
 * Reads wait times from text, works out retry delays and hands a limited number of slots to
 * coroutines. RetryPolicy::delay follows a usable Retry-After and otherwise falls back to
 * exponential growth. In ConcurrencyLimiter, active_ counts the slots taken and waiting_ holds one
 * Ticket for each acquire that had to wait. Whichever of release and cancel takes a ticket out of
 * the queue decides how its acquire ends, and the answer reaches it through a queued call.
 */
#include "ConnectorKit/Runtime/ExecutionPolicy.hpp"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>
#include <QVarLengthArray>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ConnectorKit {

std::optional<double> parseDecimal(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // The text as bytes, on the stack for the usual short number; a character beyond Latin-1 is
    // never part of one.
    QVarLengthArray<char, 64> bytes(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c > 0xFF)
            return std::nullopt;
        bytes[i] = char(c);
    }
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    // The C syntax allows one leading "+", which std::from_chars does not.
    if (*begin == '+') {
        ++begin;
        // std::from_chars takes a minus itself, so without this "+-5" would pass as -5.
        if (begin != end && (*begin == '+' || *begin == '-'))
            return std::nullopt;
    }
    double value = 0;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    // Text left over, as in "5s", leaves ptr short of the end; "1e999" is out of range; "inf"
    // parses and is caught by the finite check.
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<QDateTime> parseHTTPDate(const QString &text)
{
    static const QRegularExpression re(
        QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), ([0-9]{2}) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                       "([0-9]{4}) ([0-9]{2}):([0-9]{2}):([0-9]{2}) GMT$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    static const QStringList months{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // indexOf counts from 0, so "Mar" is 2 and becomes month 3; the pattern has already made sure
    // the name is in the list.
    const QDate date(m.captured(4).toInt(), int(months.indexOf(m.captured(3))) + 1, m.captured(2).toInt());
    const QTime time(m.captured(5).toInt(), m.captured(6).toInt(), m.captured(7).toInt());
    // The pattern checks digits only, so "31 Feb" or hour 25 gets this far and is refused here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

std::optional<double> retryAfterSeconds(const QString &text, const QDateTime &now)
{
    // A number is tried first; a date is turned into its distance from `now`, so one 30 seconds
    // ahead gives 30000 ms / 1000 = 30.
    if (const auto seconds = parseDecimal(text))
        return *seconds;
    if (const auto date = parseHTTPDate(text))
        return double(now.msecsTo(*date)) / 1000.0;
    return std::nullopt;
}

double RetryPolicy::delay(int attempt, const std::optional<QString> &retryAfter, const QDateTime &now) const
{
    // std::clamp needs its lower bound not above the upper one, hence the inner max for a negative
    // maxDelay.
    const auto clamp = [this](double seconds) { return std::clamp(seconds, 0.0, std::max(0.0, maxDelay)); };
    if (retryAfter)
        if (const auto seconds = retryAfterSeconds(*retryAfter, now))
            return clamp(*seconds);
    // 53 random bits onto [0, 1], the top value included.
    const double unit = double(QRandomGenerator::global()->generate64() >> 11) / double((quint64(1) << 53) - 1);
    const double factor = 1.0 + 0.1 * unit;
    // The cap comes after the random factor, so maxDelay is not exceeded: with the defaults
    // attempt 2 waits 0.5 * 4 = 2 to 2.2 seconds, and attempt 6 would reach 32 and is cut to 30.
    return std::min(maxDelay, initialDelay * std::pow(2.0, attempt) * factor);
}

bool RetryPolicy::isValid() const
{
    return maxAttempts >= 1 && maxAttempts <= 10 && std::isfinite(initialDelay) && std::isfinite(maxDelay) &&
           initialDelay >= 0 && maxDelay >= 0;
}

// The first outcome stands and later calls do nothing. Both flags are set before the signal, since
// the acquire it wakes reads `cancelled`.
void ConcurrencyLimiter::Ticket::resolve(bool byCancel)
{
    if (resolved)
        return;
    resolved = true;
    cancelled = byCancel;
    emit done();
}

ConcurrencyLimiter::ConcurrencyLimiter(int limit, QObject *parent)
    : QObject(parent)
    , limit_(limit)
{
}

ConcurrencyLimiter::~ConcurrencyLimiter()
{
    // Waiters left behind (the owner is going away) fail rather than hang.
    for (const auto &ticket : waiting_)
        ticket->resolve(true);
}

QCoro::Task<void> ConcurrencyLimiter::acquire(CancelToken cancel)
{
    cancel.throwIfCancelled();
    if (active_ < limit_) {
        // Nothing suspends between the test and this line, so on the limiter's one thread no other
        // acquire can take the same slot.
        ++active_;
        co_return;
    }
    // Shared by the queue and this coroutine, so the ticket outlives its removal from the queue.
    auto ticket = std::make_shared<Ticket>();
    waiting_.push_back(ticket);
    const QUuid id = ticket->id;
    QPointer<ConcurrencyLimiter> self(this);
    if (CancelSignal *signal = cancel.signal()) {
        // The cancellation only asks the actor to drop the waiter; it never touches the queue itself.
        QObject::connect(signal, &CancelSignal::cancelled, ticket.get(), [self, id] {
            QMetaObject::invokeMethod(
                self,
                [self, id] {
                    if (self)
                        self->cancel(id);
                },
                Qt::QueuedConnection);
        });
    }
    // A ticket already resolved has sent its signal, and waiting for it now would never end.
    if (!ticket->resolved)
        co_await qCoro(ticket.get(), &Ticket::done);
    // Only the ticket is used after the wait, because the limiter may have been destroyed
    // meanwhile. A served waiter does not raise active_: release left the count standing for it.
    if (ticket->cancelled)
        throw Cancelled();
}

void ConcurrencyLimiter::release()
{
    if (waiting_.empty()) {
        active_ = std::max(0, active_ - 1);
        return;
    }
    // Taken out before the queued call runs, so a cancel arriving in between finds no such id and
    // the waiter keeps its slot.
    std::shared_ptr<Ticket> next = waiting_.front();
    waiting_.pop_front();
    // The slot passes to the oldest waiter; `active` stays, so no newcomer can overtake.
    QMetaObject::invokeMethod(
        next.get(), [next] { next->resolve(false); }, Qt::QueuedConnection);
}

void ConcurrencyLimiter::cancel(const QUuid &id)
{
    const auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const auto &t) { return t->id == id; });
    if (it == waiting_.end())
        return;
    std::shared_ptr<Ticket> ticket = *it;
    // Erased at once, so release cannot pass a slot to a waiter that is about to fail. active_
    // stays, as the waiter never held one.
    waiting_.erase(it);
    QMetaObject::invokeMethod(
        ticket.get(), [ticket] { ticket->resolve(true); }, Qt::QueuedConnection);
}

} // namespace ConnectorKit

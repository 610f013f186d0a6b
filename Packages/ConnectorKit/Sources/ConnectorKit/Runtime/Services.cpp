/*
 * Waits out a number of seconds on a BootTimer unless a cancellation comes first: both are
 * connected to one Wake, whose first `finish` decides whether `sleep` returns or throws Cancelled.
 */
#include "ConnectorKit/Runtime/Services.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"
#include "ConnectorKit/Runtime/BootTimer.hpp"

#include <qcoro/qcorosignal.h>

namespace ConnectorKit {

namespace {
// Finishes once, on whichever of the timer or the cancellation comes first.
class Wake : public QObject
{
    Q_OBJECT
public:
    bool cancelled = false;
    void finish(bool byCancel)
    {
        if (done_)
            return;
        done_ = true;
        cancelled = byCancel;
        emit finished();
    }
    [[nodiscard]] bool isDone() const { return done_; }
signals:
    void finished();

private:
    bool done_ = false;
};
} // namespace

QCoro::Task<void> TaskSleeper::sleep(double seconds, CancelToken cancel)
{
    cancel.throwIfCancelled();
    BootTimer timer(seconds);
    Wake wake;
    QObject::connect(&timer, &BootTimer::fired, &wake, [&wake] { wake.finish(false); });
    if (CancelSignal *signal = cancel.signal())
        QObject::connect(signal, &CancelSignal::cancelled, &wake, [&wake] { wake.finish(true); });
    // Catches a cancellation that fell between the first check and the connection, whose signal
    // was missed.
    if (cancel.isCancelled())
        wake.finish(true);
    // A signal already emitted would not wake a later await, so a finished Wake is not awaited.
    if (!wake.isDone())
        co_await qCoro(&wake, &Wake::finished);
    if (wake.cancelled)
        throw Cancelled();
}

} // namespace ConnectorKit

#include "Services.moc"

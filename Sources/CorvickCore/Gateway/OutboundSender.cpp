/*
 * Supplies the default reconciliation, which ignores its arguments and finishes without
 * suspending.
 */
#include "CorvickCore/Gateway/OutboundSender.hpp"

namespace Corvick {

QCoro::Task<Reconciliation> OutboundSender::reconcile(SendAttempt attempt, SendRequest request)
{
    Q_UNUSED(attempt);
    Q_UNUSED(request);
    co_return Reconciliation::stillUnknown();
}

} // namespace Corvick

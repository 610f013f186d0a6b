// The Routines page's port over a test's own gateway, sender and store, counting how often the
// release timer is armed: what the application's engine does, over the small world of a test.
#pragma once

#include "CorvickCore/Gateway/BatchApproval.hpp"
#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/Routines/RoutineStore.hpp"
#include "CorvickCore/ScreenPorts/RoutineActions.hpp"

#include <functional>
#include <memory>

namespace CorvickTest {

class GatewayRoutines final : public Corvick::RoutineActions
{
public:
    // Reached at each call: a test may open its gateway again.
    std::function<Corvick::Gateway &()> gateway;
    std::shared_ptr<Corvick::OutboundSender> sender;
    // The routines' store: the gateway's unless a test names one.
    std::function<Corvick::Store &()> store = [this]() -> Corvick::Store & { return gateway().store(); };
    int arms = 0;

    [[nodiscard]] QList<Corvick::BatchGroup> batchGroups() override
    {
        return Corvick::BatchApproval::batchGroups(gateway());
    }
    QCoro::Task<QList<Corvick::BatchResult>> approveBatch(QList<Corvick::Step> shown) override
    {
        co_return co_await Corvick::BatchApproval::approveBatch(&gateway(), Corvick::BatchApproval::Shown::of(shown),
                                                                sender);
    }
    void updateRoutine(const PolicyKit::Routine &routine, const QTimeZone &zone) override
    {
        Corvick::RoutineStore::updateRoutine(store(), routine, zone);
        ++arms;
    }
};

} // namespace CorvickTest

// The Routines page's port over a test's own gateway and sender, counting how often the release
// timer is armed: what the application's engine does, over the small world of a test.
#pragma once

#include "CorvickCore/Gateway/BatchApproval.hpp"
#include "CorvickCore/Gateway/Gateway.hpp"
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
    void armScheduledRelease() override { ++arms; }
};

} // namespace CorvickTest

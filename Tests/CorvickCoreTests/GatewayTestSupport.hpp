// The gateway's tests: the small world of GatewayWorld, and a sender that records what it was
// handed.
#pragma once

#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/Store/Store.hpp"

#include "GatewayCrashChild/GatewayWorld.hpp"
#include "StoreTestSupport.hpp"

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>

#include <functional>

namespace GatewayTest {

using GatewayWorld::kAnn;
using GatewayWorld::kOwnerLine;

inline void plantWorld(Corvick::Store &store)
{
    GatewayWorld::plant(store);
}

// Finished by the test to let a waiting sender go on.
using Gate = QPromise<void>;

class RecordingSender : public Corvick::OutboundSender
{
public:
    enum class Mode { accept, acceptWithoutRedeeming, acceptOtherRevision, fail };

    Mode mode = Mode::accept;
    // With Mode::fail: the failure thrown after redeeming.
    Corvick::SendAttempt::Outcome failure = Corvick::SendAttempt::Outcome::unknown;
    QString failureText = QStringLiteral("The line did not answer.");
    // When set, the send waits for the gate to open before it redeems.
    Gate *gate = nullptr;
    // Runs while the send is at the sender (after redeeming).
    std::function<void()> during;
    Corvick::Reconciliation answer = Corvick::Reconciliation::stillUnknown();
    // Whether it says it can open mail drafts here.
    bool mailDrafts = false;

    QList<Corvick::SendRequest> sent;
    QList<std::shared_ptr<Corvick::GatewayToken>> tokens;
    int reconcileCalls = 0;

    QCoro::Task<Corvick::SendAttempt> send(Corvick::SendRequest request,
                                           std::shared_ptr<Corvick::GatewayToken> token) override
    {
        using namespace Corvick;
        tokens.append(token);
        if (gate)
            co_await gate->future();
        if (mode != Mode::acceptWithoutRedeeming)
            token->redeem(request);
        sent.append(request);
        if (during)
            during();
        if (mode == Mode::fail)
            throw SendFailure(failure, failureText);
        SendAttempt attempt = SendAttempt::make(request.step.id, request.step.revision, QStringLiteral("P-1"));
        if (mode == Mode::acceptOtherRevision)
            attempt.revision += 1;
        co_return attempt;
    }

    QCoro::Task<Corvick::Reconciliation> reconcile(Corvick::SendAttempt, Corvick::SendRequest) override
    {
        ++reconcileCalls;
        co_return answer;
    }

    [[nodiscard]] bool opensMailDrafts() const override { return mailDrafts; }
};

} // namespace GatewayTest

// A small world for the gateway's tests: one job with one phone-line conversation and a pending
// draft answering it, and a sender that records what it was handed.
#pragma once

#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/Store/Store.hpp"

#include "StoreTestSupport.hpp"

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>

#include <functional>

namespace GatewayTest {

inline const QString kOwnerLine = QStringLiteral("+15550009999");
inline const QString kAnn = QStringLiteral("+15550001111");

// Plants the job "L1", its conversation "c1" (phone line, version 3, Ann wrote in it) and the
// pending draft "S1" answering Ann there.
inline void plantWorld(Corvick::Store &store)
{
    using namespace Corvick;
    const Endpoint ann = StoreTest::endpoint(kAnn);
    Conversation conversation = StoreTest::conversation(QStringLiteral("c1"), {ann.id});
    conversation.channel = Source::quo;
    conversation.account = kOwnerLine;
    conversation.activityVersion = 3;
    conversation.lastActivityAt = StoreTest::at(1);
    Loop loop = StoreTest::loop(QStringLiteral("L1"), {QStringLiteral("c1")});
    loop.handle = kAnn;
    loop.source = Source::quo;
    loop.lastMessage = QStringLiteral("Are you coming today?");
    Step step = StoreTest::step(QStringLiteral("S1"), QStringLiteral("L1"));
    step.channel = QStringLiteral("text");
    step.sender = kOwnerLine;
    step.destinations = {ann.id};
    step.conversationID = QStringLiteral("c1");
    step.conversationVersion = 3;
    step.partyVersions = QMap<QString, qint64>{{QStringLiteral("c1"), 3}};
    step.partyActivityAt = QMap<QString, QDateTime>{{QStringLiteral("c1"), StoreTest::at(1)}};
    store.setEndpoints({ann});
    store.setConversations({conversation});
    store.setLoops({loop});
    store.setSteps({step});
    store.messageIndex().insert(StoreTest::message(QStringLiteral("c1"), 1, loop.lastMessage));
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
    // When set, the send waits for the gate to open before it redeems.
    Gate *gate = nullptr;
    // Runs while the send is at the sender (after redeeming).
    std::function<void()> during;
    Corvick::Reconciliation answer = Corvick::Reconciliation::stillUnknown();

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
            throw SendFailure(failure, QStringLiteral("The line did not answer."));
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
};

} // namespace GatewayTest

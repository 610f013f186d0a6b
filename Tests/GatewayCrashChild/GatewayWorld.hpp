// The gateway's smallest world, shared by its tests and its crash child: the job "L1" with one
// phone-line conversation "c1" (version 3, Ann wrote in it) and the pending draft "S1" answering
// Ann there.
#pragma once

#include "CorvickCore/Store/Store.hpp"

namespace GatewayWorld {

inline const QString kOwnerLine = QStringLiteral("+15550009999");
inline const QString kAnn = QStringLiteral("+15550001111");

inline QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(1'780'000'000 + seconds, Qt::UTC);
}

inline void plant(Corvick::Store &store)
{
    using namespace Corvick;
    const Endpoint ann(std::nullopt, Endpoint::Kind::phone, kAnn);
    Conversation conversation;
    conversation.id = QStringLiteral("c1");
    conversation.participantIDs = {ann.id};
    conversation.channel = Source::quo;
    conversation.account = kOwnerLine;
    conversation.activityVersion = 3;
    conversation.lastActivityAt = at(1);

    Loop loop;
    loop.id = QStringLiteral("L1");
    loop.title = QStringLiteral("Job L1");
    loop.conversationIDs = {conversation.id};
    loop.handle = kAnn;
    loop.source = Source::quo;
    loop.lastMessage = QStringLiteral("Are you coming today?");
    loop.lastInboundAt = at(0);
    loop.createdAt = at(0);
    loop.updatedAt = at(1);

    Step step;
    step.id = QStringLiteral("S1");
    step.loopID = loop.id;
    step.status = QStringLiteral("pending");
    step.channel = Channel::text;
    step.sender = kOwnerLine;
    step.to = kAnn;
    step.destinations = {ann.id};
    step.body = QStringLiteral("On my way");
    step.conversationID = conversation.id;
    step.conversationVersion = 3;
    step.partyVersions = QMap<QString, qint64>{{conversation.id, 3}};
    step.partyActivityAt = QMap<QString, QDateTime>{{conversation.id, at(1)}};
    step.createdAt = at(2);

    LedgerMessage message;
    message.conversationID = conversation.id;
    message.at = at(1);
    message.name = QStringLiteral("Ann");
    message.handle = kAnn;
    message.text = loop.lastMessage;
    message.source = Source::quo;
    message.id = LedgerMessage::identifier(conversation.id, message.at, message.direction, std::nullopt, message.text);

    store.setEndpoints({ann});
    store.setConversations({conversation});
    store.setLoops({loop});
    store.setSteps({step});
    store.messageIndex().insert(message);
}

} // namespace GatewayWorld

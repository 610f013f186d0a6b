// Small record builders and database peeks shared by the store's tests.
#pragma once

#include "CorvickCore/Store/Store.hpp"

#include "TestSupport/TestSupport.hpp"

#include <ostream>

namespace StoreTest {

inline QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(1'780'000'000 + seconds, Qt::UTC);
}

inline Corvick::Loop loop(const QString &id, QStringList conversationIDs = {})
{
    Corvick::Loop loop;
    loop.id = id;
    loop.title = QStringLiteral("Job ") + id;
    loop.lastInboundAt = at(0);
    loop.createdAt = at(0);
    loop.updatedAt = at(1);
    loop.conversationIDs = std::move(conversationIDs);
    return loop;
}

inline Corvick::Step step(const QString &id, std::optional<QString> loopID,
                          const QString &status = QStringLiteral("pending"))
{
    Corvick::Step step;
    step.id = id;
    step.loopID = std::move(loopID);
    step.status = status;
    step.to = QStringLiteral("+15550001111");
    step.body = QStringLiteral("On my way");
    step.createdAt = at(2);
    return step;
}

inline Corvick::Run run(const QString &id, const QString &loopID, qint64 startedAt = 3)
{
    Corvick::Run run;
    run.id = id;
    run.loopID = loopID;
    run.runner = QStringLiteral("claude");
    run.state = QStringLiteral("done");
    run.startedAt = at(startedAt);
    return run;
}

inline Corvick::Conversation conversation(const QString &id, QStringList participants = {})
{
    Corvick::Conversation conversation;
    conversation.id = id;
    conversation.participantIDs = std::move(participants);
    return conversation;
}

inline Corvick::Endpoint endpoint(const QString &phone)
{
    return Corvick::Endpoint(std::nullopt, Corvick::Endpoint::Kind::phone, phone);
}

inline Corvick::LedgerMessage message(const QString &conversationID, qint64 seconds, const QString &text)
{
    Corvick::LedgerMessage message;
    message.conversationID = conversationID;
    message.at = at(seconds);
    message.name = QStringLiteral("Ann");
    message.handle = QStringLiteral("+15550001111");
    message.text = text;
    message.source = Corvick::Source::quo;
    message.id = Corvick::LedgerMessage::identifier(conversationID, message.at, message.direction, std::nullopt, text);
    return message;
}

// The first cell of the first row, or an empty value.
inline Corvick::SQLValue cell(Corvick::Store &store, const char *sql, const Corvick::SQLArgs &args = {})
{
    const QList<Corvick::SQLRow> rows = store.database()->rows(sql, args);
    return rows.isEmpty() || rows.first().isEmpty() ? Corvick::SQLValue() : rows.first().first();
}

// Opens a raw connection to a folder's database (for planting rows a store would never write).
inline Corvick::SQLite raw(const QString &home)
{
    return Corvick::SQLite::openOwn(home + QStringLiteral("/corvick.db"));
}

} // namespace StoreTest

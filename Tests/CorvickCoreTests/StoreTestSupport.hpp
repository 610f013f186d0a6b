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

// The held sends as their rows store them: each row's text, in list order, joined into the list's.
inline QString storedHeldSends(Corvick::Store &store)
{
    return cell(store, "SELECT '[' || coalesce(group_concat(data, ','), '') || ']' "
                       "FROM (SELECT data FROM held_sends ORDER BY position)")
        .string()
        .value_or(QString());
}

// Counts the held sends' rows a save writes, from now on, in the table `held_rewrites`.
inline void countHeldSendWrites(Corvick::Store &store)
{
    store.database()->exec("CREATE TABLE held_rewrites (n INTEGER)");
    for (const char *event : {"INSERT", "UPDATE"})
        store.database()->exec(QStringLiteral("CREATE TRIGGER count_held_%1 AFTER %1 ON held_sends "
                                              "BEGIN INSERT INTO held_rewrites VALUES (1); END")
                                   .arg(QLatin1String(event)));
}

// Opens a raw connection to a folder's database (for planting rows a store would never write).
inline Corvick::SQLite raw(const QString &home)
{
    return Corvick::SQLite::openOwn(home + QStringLiteral("/corvick.db"));
}

} // namespace StoreTest

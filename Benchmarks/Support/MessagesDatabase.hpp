// A Messages database (chat.db) of generated chats, and the floor of reading it: the statements the
// Messages reader runs, prepared, stepped and read through the SQLite C API, building nothing.
#pragma once

#include "Support/SqliteFixture.hpp"

#include <QByteArray>
#include <QList>
#include <QString>

#include <sqlite3.h>

namespace CorvickBench {

// Writes a chat database in which the message number decides the chat, direction, date and body
// form, then times nothing itself but offers the bare reads to be timed. generateMessages()
// inserts in an order that makes row ids predictable, index + 1 in each numbered table, and fills
// the joins from that. messagesFloor() finds the chats with messages past a cursor, then reads
// each one's header, newest messages and participants. A cursor of `messages` - `changed` gives
// the small collection, and 0 reads every chat that has messages.
struct MessagesSize
{
    int chats = 2'000;
    int messages = 200'000;
    int changed = 50;
};

// Adding to 1,000,000 keeps the last part at seven digits, so chat 7 ends in 1000007. The same
// text serves as chat identifier and handle.
inline QByteArray chatIdentifier(int chat)
{
    return QByteArray("+1555") + QByteArray::number(1'000'000 + chat);
}

// The tables carry the keys and indexes Messages gives them that these reads use: the join's
// primary key (chat, message), its message index, the message date index and the chat identifier
// index.
// Messages are spread over the chats in turn; the last `changed` go to as many different chats, so
// a cursor that many rows before the end finds exactly that many changed chats.
inline void generateMessages(const QString &path, const MessagesSize &size = {})
{
    // The path must not already hold these tables, or the CREATE TABLE below ends the program.
    sqlite3 *db = create(path);
    exec(db,
         "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, text TEXT, attributedBody BLOB, "
         "handle_id INTEGER, is_from_me INTEGER, date INTEGER, cache_has_attachments INTEGER, error INTEGER, "
         "is_sent INTEGER, associated_message_type INTEGER, item_type INTEGER);"
         "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, chat_identifier TEXT, "
         "display_name TEXT, style INTEGER);"
         "CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER, PRIMARY KEY (chat_id, message_id));"
         "CREATE TABLE chat_handle_join (chat_id INTEGER, handle_id INTEGER);"
         "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT);"
         "CREATE INDEX chat_message_join_message ON chat_message_join (message_id);"
         "CREATE INDEX message_date ON message (date);"
         "CREATE INDEX chat_identifier ON chat (chat_identifier);");
    sqlite3_stmt *chat = prepare(db, "INSERT INTO chat (guid, chat_identifier, style) VALUES (?, ?, 45)");
    sqlite3_stmt *handle = prepare(db, "INSERT INTO handle (id) VALUES (?)");
    sqlite3_stmt *member = prepare(db, "INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (?, ?)");
    for (int c = 0; c < size.chats; ++c) {
        bindText(chat, 1, "iMessage;-;" + chatIdentifier(c));
        bindText(chat, 2, chatIdentifier(c));
        step(chat);
        bindText(handle, 1, chatIdentifier(c));
        step(handle);
        // Chat and handle are inserted once each per pass, so both have row id c + 1 and the pair
        // can be joined without asking SQLite for the ids.
        sqlite3_bind_int64(member, 1, c + 1);
        sqlite3_bind_int64(member, 2, c + 1);
        step(member);
    }
    sqlite3_stmt *message = prepare(db, "INSERT INTO message (guid, text, attributedBody, handle_id, is_from_me, date, "
                                        "cache_has_attachments, error, is_sent, associated_message_type, item_type) "
                                        "VALUES (?, ?, ?, ?, ?, ?, 0, 0, ?, 0, 0)");
    sqlite3_stmt *join = prepare(db, "INSERT INTO chat_message_join (chat_id, message_id) VALUES (?, ?)");
    for (int m = 0; m < size.messages; ++m) {
        // By default messages 0 to 199,949 go round the 2,000 chats and the last 50 advance by
        // 2,000 / 50 = 40, so message 199,999 lands in chat 49 * 40 = 1,960. `changed` must not
        // exceed `chats`, or the step becomes 0 and the last messages all fall in chat 0.
        const int c = m < size.messages - size.changed
                          ? m % size.chats
                          : (m - (size.messages - size.changed)) * (size.chats / size.changed);
        const bool fromMe = m % 3 == 0;
        const QByteArray text = "Message " + QByteArray::number(m) + " about the leaking tap and the plumber's visit.";
        bindText(message, 1, "guid-" + QByteArray::number(m));
        // One message in ten carries its words only in attributedBody. Its text stays NULL because
        // step() cleared the earlier bindings.
        if (m % 10 == 0) {
            // The length goes into a single byte, so the text has to stay short; with a six-digit
            // number it is 61 bytes. The literals around it hold no zero byte, which would cut
            // them off when they are converted to QByteArray.
            const QByteArray archive =
                "\x04\x0bstreamtyped\x81\xe8\x03\x84\x01@\x84\x84\x84\x12NSString\x01\x94\x84\x01+" +
                QByteArray(1, char(text.size())) + text + "\x86\x84\x02iI";
            // `archive` is destroyed at the end of this block, before step() runs, so SQLite must
            // take its own copy.
            sqlite3_bind_blob(message, 3, archive.constData(), int(archive.size()), SQLITE_TRANSIENT);
        } else {
            bindText(message, 2, text);
        }
        // Handle ids start at 1, so 0 matches none. The floor's LEFT JOIN still returns the
        // owner's messages, with a null handle.
        sqlite3_bind_int64(message, 4, fromMe ? 0 : c + 1);
        sqlite3_bind_int64(message, 5, fromMe ? 1 : 0);
        // One message a minute, scaled by 1,000,000,000. The cast makes the arithmetic 64-bit; the
        // last default message gives about 7.1e17, well within range.
        sqlite3_bind_int64(message, 6, (700'000'000 + qint64(m) * 60) * 1'000'000'000);
        sqlite3_bind_int64(message, 7, fromMe ? 1 : 0);
        step(message);
        sqlite3_bind_int64(join, 1, c + 1);
        sqlite3_bind_int64(join, 2, m + 1);
        step(join);
    }
    for (sqlite3_stmt *statement : {chat, handle, member, message, join})
        sqlite3_finalize(statement);
    // Without this, closing would roll back the transaction create() opened and leave no rows.
    exec(db, "COMMIT");
    sqlite3_close(db);
}

// The Messages reader's statements for a collection after row `after`.
inline qint64 messagesFloor(const QString &path, qint64 after)
{
    qint64 sink = 0;
    sqlite3 *db = openReadOnly(path);
    sqlite3_stmt *top = prepare(db, "SELECT IFNULL(MAX(ROWID), 0) FROM message");
    readRows(top, sink);
    sqlite3_stmt *chats = prepare(db, "SELECT DISTINCT c.chat_identifier\nFROM message m\n"
                                      "JOIN chat_message_join j ON j.message_id = m.ROWID\n"
                                      "JOIN chat c ON c.ROWID = j.chat_id\n"
                                      "WHERE m.associated_message_type = 0 AND m.item_type = 0 AND m.ROWID > ?");
    sqlite3_bind_int64(chats, 1, after);
    QList<QByteArray> identifiers;
    // Stepped by hand because readRows() passes on integers only. The text belongs to SQLite until
    // the next step, so each identifier is copied into the list.
    while (sqlite3_step(chats) == SQLITE_ROW)
        identifiers.append(reinterpret_cast<const char *>(sqlite3_column_text(chats, 0)));
    sqlite3_reset(chats);
    sqlite3_finalize(top);
    sqlite3_finalize(chats);
    // The reader compiles the per-chat statements only when there is a chat to read.
    if (identifiers.isEmpty()) {
        sqlite3_close(db);
        return sink;
    }
    sqlite3_stmt *header =
        prepare(db, "SELECT display_name, style FROM chat WHERE chat_identifier = ? ORDER BY ROWID DESC LIMIT 1");
    sqlite3_stmt *messages = prepare(
        db, "SELECT m.text, m.attributedBody, m.is_from_me, m.date, m.cache_has_attachments, h.id, m.error\n"
            "FROM message m\nJOIN chat_message_join j ON j.message_id = m.ROWID\nJOIN chat c ON c.ROWID = j.chat_id\n"
            "LEFT JOIN handle h ON h.ROWID = m.handle_id\n"
            "WHERE c.chat_identifier = ? AND m.associated_message_type = 0 AND m.item_type = 0 AND m.date >= ?\n"
            "ORDER BY m.date DESC LIMIT ?");
    sqlite3_stmt *participants =
        prepare(db, "SELECT DISTINCT h.id FROM chat_handle_join j JOIN handle h ON h.ROWID=j.handle_id JOIN chat c "
                    "ON c.ROWID=j.chat_id WHERE c.chat_identifier=?");
    // readRows() clears the bindings after each run, so every chat binds all its parameters again.
    for (const QByteArray &chat : identifiers) {
        bindText(header, 1, chat);
        readRows(header, sink);
        bindText(messages, 1, chat);
        sqlite3_bind_int64(messages, 2, 0);
        // A default chat has about 100 messages, so this limit cuts the result to the newest 15.
        sqlite3_bind_int64(messages, 3, 15);
        readRows(messages, sink);
        bindText(participants, 1, chat);
        readRows(participants, sink);
    }
    for (sqlite3_stmt *statement : {header, messages, participants})
        sqlite3_finalize(statement);
    sqlite3_close(db);
    return sink;
}

} // namespace CorvickBench

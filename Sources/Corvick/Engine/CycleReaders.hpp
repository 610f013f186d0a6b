// The Messages database, the phone line, Mail and the calendar as SourceReaders: each reads from its
// cursor text and hands back the text of its new cursor. The engine keeps the cursors in their own
// fields of the store (`cursorOf`/`keepCursor`); the text is only what passes between the cycle and
// a reader.
#pragma once

#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Domain/Cursors.hpp"
#include "CorvickCore/Platform/MailReader.hpp"
#include "CorvickCore/Platform/MessagesReader.hpp"
#include "CorvickCore/Platform/PhoneLine.hpp"
#include "CorvickCore/Platform/SourceReader.hpp"

#include <QDateTime>
#include <QStringList>

#include <memory>

namespace Corvick {

// The Messages database from a message row: the text is the row (none for the first read, which
// looks back to `lookbackStart`), handed back as the highest row when the read began.
class MessagesCollection : public SourceReader
{
public:
    MessagesCollection(std::shared_ptr<MessagesReader> reader, QDateTime lookbackStart);
    [[nodiscard]] QString id() const override;
    // Runs on the background pool; an absent reader fails with a sentence saying so.
    QCoro::Task<Collection> collect(std::optional<QString> cursor) override;

private:
    std::shared_ptr<MessagesReader> m_reader;
    QDateTime m_lookbackStart;
};

// Mail from a message row, nothing older than `notBefore`; `extraMine` are the owner's addresses.
class MailCollection : public SourceReader
{
public:
    MailCollection(std::shared_ptr<MailReader> reader, QDateTime notBefore, QStringList extraMine);
    [[nodiscard]] QString id() const override;
    // Starts the mail application when needed (main thread), then reads on the background pool.
    QCoro::Task<Collection> collect(std::optional<QString> cursor) override;

private:
    std::shared_ptr<MailReader> m_reader;
    QDateTime m_notBefore;
    QStringList m_extraMine;
};

// The phone line from its two cursors and the ids seen at their seconds, written as one JSON
// object; with neither cursor it looks back to `lookbackStart`.
class PhoneLineCollection : public SourceReader
{
public:
    PhoneLineCollection(std::shared_ptr<PhoneLine> client, QDateTime lookbackStart);
    [[nodiscard]] QString id() const override;
    // Items left unread by the page bound come back as a warning line.
    QCoro::Task<Collection> collect(std::optional<QString> cursor) override;

private:
    std::shared_ptr<PhoneLine> m_client;
    QDateTime m_lookbackStart;
};

class Engine;

// The calendar as the engine reads it: its occurrences of the next hours followed into meeting jobs
// (Engine::checkCalendar). Keeps no cursor and hands back no threads.
class MeetingCalendar : public SourceReader
{
public:
    // `engine` outlives the read: the cycle that walks it checks the engine after every suspension.
    MeetingCalendar(Engine &engine, Config config);
    [[nodiscard]] QString id() const override;
    QCoro::Task<Collection> collect(std::optional<QString> cursor) override;

private:
    Engine &m_engine;
    Config m_config;
};

// Fails a read whose reader this build lacks, with a sentence saying so.
[[noreturn]] void notAvailable(const char *source);

// The cursor text of reader `id` from the store's fields: "imessage", "quo" and "mail" have fields
// of their own, the calendar keeps none, and every other reader (a work app's) has its entry in
// `connectorCursors`.
[[nodiscard]] std::optional<QString> cursorOf(const Cursors &cursors, const QString &id);
// Writes the cursor text reader `id` handed back into the store's fields; a work app's read also
// counts as a read of it (`readOnce`).
void keepCursor(Cursors &cursors, const QString &id, const std::optional<QString> &cursor);

} // namespace Corvick

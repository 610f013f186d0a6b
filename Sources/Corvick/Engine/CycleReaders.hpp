// The Messages database, the phone line and Mail as SourceReaders: each reads from its cursor text
// and hands back the text of its new cursor. The engine keeps the cursors in their own fields of
// the store (`cursorOf`/`keepCursor`); the text is only what passes between the cycle and a reader.
#pragma once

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

// Fails a read whose reader this build lacks, with a sentence saying so.
[[noreturn]] void notAvailable(const char *source);

// The cursor text of reader `id` ("imessage", "quo", "mail") from the store's fields.
[[nodiscard]] std::optional<QString> cursorOf(const Cursors &cursors, const QString &id);
// Writes the cursor text reader `id` handed back into the store's fields.
void keepCursor(Cursors &cursors, const QString &id, const std::optional<QString> &cursor);

} // namespace Corvick

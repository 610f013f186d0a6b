// Reading the owner's texts and iMessages from the Messages database without changing it: the
// chats with something new after a row cursor (or a time), each as one collected conversation.
#pragma once

#include "CorvickCore/Domain/ThreadCtx.hpp"
#include "CorvickCore/Platform/LocalRead.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace Corvick {

class Contacts;
namespace SourceDatabase {
class Columns;
}

// Stateless and blocking: callers run it off the main thread. Every call opens its own read-only
// connection; failures throw the database's CorvickError and return nothing.
class IMessageSource
{
public:
    // In scan mode the next page's cursor is the last chat identifier of this page.
    using Result = LocalRead;

    // Chats a scan page holds at most.
    static constexpr int kScanPage = 50;

    // The home folder followed by "/Library/Messages/chat.db".
    [[nodiscard]] static QString path();

    // Without `since`: the chats with rows after `after`, each with its 15 newest messages and
    // every row after `after`. With `since`: the chats with messages after that time, each with its
    // 15 newest and every one since (in scan mode one page of 50 chats after `scanAfter` in
    // identifier order, each read from `since` on). Outside a scan, chats where a text of the last
    // 20 minutes was edited or unsent are read too. An edited text reads as its current words, an
    // unsent one as "[unsent]"; each entry's key is its row's guid.
    [[nodiscard]] static Result collect(qint64 after, const std::optional<QDateTime> &since, Contacts &contacts,
                                        bool scan = false, const std::optional<QString> &scanAfter = std::nullopt);

    // One chat by its identifier: the 15 newest messages, or every message from `since` on. None
    // when the chat yields no entry.
    [[nodiscard]] static std::optional<ThreadCtx> thread(SQLite &db, const QString &identifier, Contacts &contacts,
                                                         const std::optional<QDateTime> &since);

    // The string inside a serialised attributed-string archive, found without parsing the archive;
    // invalid UTF-8 is replaced. None when there is no string or it does not fit the data.
    [[nodiscard]] static std::optional<QString> decodeAttributedBody(QByteArrayView data);

    // A start time as the database stores it: nanoseconds since 2001, clamped to 64 bits.
    [[nodiscard]] static qint64 nanoseconds(const QDateTime &instant);
    // A stored `message.date`: above 100,000,000,000 nanoseconds, else seconds; not an integer: 0.
    [[nodiscard]] static QDateTime messageDate(const SQLValue &value);
    // The message text of a row: `text` when it is text, else the decoded `attributedBody`, else none.
    [[nodiscard]] static std::optional<QString> rowText(const SQLValue &text, const SQLValue &attributedBody);

private:
    // What a check has not filed yet: the rows after a row cursor, or (on a first read) since a time.
    struct Fresh
    {
        std::optional<qint64> afterRow;
        std::optional<QDateTime> since;
    };
    // `thread` with the columns this read has already learned; with `fresh`, its rows are read
    // beside the latest 15, however many.
    [[nodiscard]] static std::optional<ThreadCtx> chatThread(SQLite &db, SourceDatabase::Columns &columns,
                                                             const QString &identifier, Contacts &contacts,
                                                             const std::optional<QDateTime> &since,
                                                             const std::optional<Fresh> &fresh);
};

} // namespace Corvick

// Reading the owner's e-mail from Mail's own data without changing it: the envelope database, the
// accounts database and the message files. Each conversation with something new becomes one
// collected conversation.
#pragma once

#include "CorvickCore/Domain/ThreadCtx.hpp"
#include "CorvickCore/Platform/LocalRead.hpp"
#include "CorvickCore/Support/Clock.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace Corvick {

class Contacts;
namespace SourceDatabase {
class Columns;
}

// Stateless and blocking (apart from the process-wide cache of mailbox folders): callers run it off
// the main thread. Every call opens its own read-only connections; the operations that may fail
// throw CorvickError.
class MailSource
{
public:
    // In scan mode the next page's cursor is the conversation number of the page's last row, in
    // decimal.
    using Result = LocalRead;

    struct Opened
    {
        SQLite db;
        // The data folder ("~/Library/Mail/V10"), where the message files are looked for.
        QString root;
    };

    // Lower-cased addresses of the owner.
    using Addresses = QSet<QString>;
    // Account identifier (as stored) to its lower-cased address.
    using AccountMap = QHash<QString, QString>;

    static constexpr int kScanPage = 50;
    static constexpr int kCutCharacters = 1500;

    // The newest "V<number>" folder under "~/Library/Mail", found afresh on every call.
    [[nodiscard]] static std::optional<QString> root();
    // The envelope database, read-only. Fails with "No Mail data on this computer (~/Library/Mail)" when there is
    // no data folder, else with the database's own error.
    [[nodiscard]] static Opened open();

    // The conversations with rows after `after` received after `notBefore`, newest 5 messages each.
    // In scan mode one page of 50 conversations after `scanAfter` in number order, each read from
    // `notBefore` on. `root` and `accountsPath` replace the found data folder and the default
    // accounts database.
    [[nodiscard]] static Result collect(qint64 after, const QDateTime &notBefore, Contacts *contacts,
                                        const QStringList &extraMine, bool scan = false, qint64 scanAfter = 0,
                                        const std::optional<QString> &root = std::nullopt,
                                        const std::optional<QString> &accountsPath = std::nullopt);

    // What an envelope database holds beyond the tables every version has.
    struct Schema
    {
        // A labels table: a message's labels are mailboxes, an inbox label makes it an inbox message.
        bool inboxLabels = false;
        // How a message reaches its global data (its Message-ID header): through
        // messages.global_message_id where that column exists, else through messages.message_id;
        // none without a message_global_data table holding message_id_header.
        enum class GlobalData { none, byGlobalID, byMessageID } globalData = GlobalData::none;
        // The statement reading one conversation, with the columns this database has.
        QByteArray conversation;
    };
    [[nodiscard]] static Schema schemaOf(SQLite &db, SourceDatabase::Columns &columns);

    // One conversation: its 5 newest messages (40 rows), or every message from `since` on. Nothing
    // when all of it is the owner's or nothing inbound lies in an inbox.
    [[nodiscard]] static std::optional<ThreadCtx> thread(SQLite &db, const QString &root, qint64 conversation,
                                                         const Addresses &mine, const AccountMap &accounts,
                                                         Contacts *contacts, const Schema &schema,
                                                         const std::optional<QDateTime> &since);

    // The owner's address that one message row was sent to; a failed statement counts as none.
    [[nodiscard]] static std::optional<QString> recipient(SQLite &db, qint64 rowID, const Addresses &mine);
    // The account map's addresses, the configured ones and every sender seen in a Sent mailbox.
    [[nodiscard]] static Addresses myAddresses(SQLite &db, const AccountMap &accounts, const QStringList &extra);
    // The accounts database's identifiers and addresses; empty when it cannot be read.
    [[nodiscard]] static AccountMap accountEmails(const std::optional<QString> &path = std::nullopt);
    // The distinct hosts of the mailboxes read, not counting local ones.
    [[nodiscard]] static int accountCount(SQLite &db);
    // A body without its quoted history. Not trimmed.
    [[nodiscard]] static QString stripQuoted(const QString &text);

    // The folders under `root` that hold message files ("Data" folders' parents). The walk is reused
    // for 60 seconds by `clock`; one lock serialises lookups, the walk included.
    [[nodiscard]] static QStringList mailboxDirs(const QString &root, const Clock &clock = Clock::system());
    // The bytes of the first message file found for the rows, in order: ".emlx", else ".partial.emlx",
    // in each mailbox folder. Nothing when none reads.
    [[nodiscard]] static std::optional<QByteArray> file(const QString &root, const QList<qint64> &rowIDs);
    // Where a row's file lies under its mailbox folder, without the extension:
    // "Data/3/2/1/Messages/123456".
    [[nodiscard]] static QString messageStem(qint64 rowID);
};

} // namespace Corvick

// Loading the Contacts databases into two maps, at most once an hour.
#include "Corvick/Readers/Contacts.hpp"

#include "Corvick/Readers/ReadersLog.hpp"
#include "Corvick/Readers/SourceDatabase.hpp"
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Support/Fmt.hpp"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace Corvick {

namespace {

constexpr qint64 kStaleSeconds = 3600;
const QString kDatabaseName = QStringLiteral("AddressBook-v22.abcddb");

// A name part a card layout lacks reads as none.
constexpr const char *kPhoneRows = "SELECT {r.ZFIRSTNAME}, {r.ZLASTNAME}, {r.ZORGANIZATION}, p.ZFULLNUMBER\n"
                                   "FROM ZABCDPHONENUMBER p JOIN ZABCDRECORD r ON r.Z_PK = p.ZOWNER";
constexpr const char *kEmailRows = "SELECT {r.ZFIRSTNAME}, {r.ZLASTNAME}, {r.ZORGANIZATION}, e.ZADDRESS\n"
                                   "FROM ZABCDEMAILADDRESS e JOIN ZABCDRECORD r ON r.Z_PK = e.ZOWNER";

// A failing statement (a table missing in one account's database) counts as no rows.
QList<SQLRow> rowsOrNone(SQLite &db, SourceDatabase::Columns &columns, const char *sql, const QString &path)
{
    try {
        return db.rows(columns.statement(sql, {{"r", "ZABCDRECORD"}}).constData());
    } catch (const Error &error) {
        qCDebug(readersLog) << "contacts:" << path << error.message();
        return {};
    }
}

// A number saved with an extension ("+1 (555) 123-4567 ext. 89", "555-123-4567 x89", the dial
// pauses ";" and ",", "#"): the extension is dialled once the call connects, so it is no part of
// the number that texts come from.
QString withoutExtension(const QString &text)
{
    bool numeral = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isDigit()) {
            numeral = true;
            continue;
        }
        if (numeral && (c == u';' || c == u',' || c == u'#' || c == u'x' || c == u'X' ||
                        QStringView(text).mid(i).startsWith(u"ext", Qt::CaseInsensitive)))
            return text.left(i);
    }
    return text;
}

} // namespace

Contacts::Contacts(const Clock &clock)
    : m_clock(clock)
    , m_loadedAt(Fmt::distantPast())
{
}

std::optional<QString> Contacts::phoneKey(const QString &text)
{
    return Corvick::phoneKey(withoutExtension(text));
}

std::optional<QString> Contacts::name(const QString &handle)
{
    std::lock_guard guard(m_lock);
    reloadIfStale();
    if (handle.contains(u'@')) {
        const auto found = m_byEmail.constFind(handle.toLower());
        return found == m_byEmail.cend() ? std::nullopt : std::optional<QString>(*found);
    }
    const auto key = phoneKey(handle);
    if (!key)
        return std::nullopt;
    const auto found = m_byPhone.constFind(*key);
    return found == m_byPhone.cend() ? std::nullopt : std::optional<QString>(*found);
}

void Contacts::reloadIfStale()
{
    const QDateTime now = m_clock.now();
    if (m_loadedAt.secsTo(now) <= kStaleSeconds)
        return;
    // Set before reading, so a load that finds nothing is not repeated for another hour.
    m_loadedAt = now;

    QHash<QString, QString> byPhone;
    QHash<QString, QString> byEmail;
    for (const QString &path : databases()) {
        std::optional<SQLite> db;
        try {
            db.emplace(SourceDatabase::open(path));
        } catch (const Error &error) {
            qCDebug(readersLog) << "contacts:" << error.message();
            continue;
        }
        SourceDatabase::Columns columns(*db);
        for (const SQLRow &row : rowsOrNone(*db, columns, kPhoneRows, path)) {
            const auto name = display(row);
            const auto number = row.value(3).string();
            const auto key = number ? phoneKey(*number) : std::nullopt;
            if (name && key && !byPhone.contains(*key))
                byPhone.insert(*key, *name);
        }
        for (const SQLRow &row : rowsOrNone(*db, columns, kEmailRows, path)) {
            const auto name = display(row);
            const auto address = row.value(3).string();
            if (!name || !address)
                continue;
            const QString key = address->toLower();
            if (!byEmail.contains(key))
                byEmail.insert(key, *name);
        }
    }
    m_byPhone = std::move(byPhone);
    m_byEmail = std::move(byEmail);
}

QStringList Contacts::databases()
{
    const QString base = SourceDatabase::underHome(QStringLiteral("/Library/Application Support/AddressBook"));
    QStringList candidates{base + u'/' + kDatabaseName};
    // The listing order of a folder is not stable here; sorting by UTF-8 bytes makes "which card
    // wins" the same on every load.
    QStringList entries = QDir(base + QStringLiteral("/Sources"))
                              .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::sort(entries.begin(), entries.end(), Text::lessUtf8);
    for (const QString &entry : std::as_const(entries))
        candidates.append(base + QStringLiteral("/Sources/") + entry + u'/' + kDatabaseName);
    QStringList existing;
    for (const QString &candidate : std::as_const(candidates)) {
        if (QFileInfo(candidate).isFile())
            existing.append(candidate);
    }
    return existing;
}

std::optional<QString> Contacts::display(const SQLRow &row)
{
    const auto first = row.value(0).string();
    const auto last = row.value(1).string();
    QStringList parts;
    if (first)
        parts.append(*first);
    if (last)
        parts.append(*last);
    const QString joined = parts.join(u' ');
    if (!joined.isEmpty())
        return joined;
    return row.value(2).string();
}

} // namespace Corvick

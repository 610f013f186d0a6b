// Loading the Contacts databases into two maps, at most once an hour.
#include "Corvick/Readers/Contacts.hpp"

#include "Corvick/Readers/ReadersLog.hpp"
#include "Corvick/Readers/SourceDatabase.hpp"
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Support/Fmt.hpp"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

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

// Where the owner dials from: the country calling code and the national trunk prefix that a
// number saved in national form starts with ("044 668 18 00" in Zurich, "06 98 76 54 32" in
// Paris). As libphonenumber's metadata has them; a region not listed counts as the US.
struct Dialling
{
    QLatin1String region;
    QLatin1String code;
    QLatin1String trunk;
};

constexpr Dialling kDialling[] = {
    {QLatin1String("US"), QLatin1String("1"), QLatin1String("1")},
    {QLatin1String("CA"), QLatin1String("1"), QLatin1String("1")},
    {QLatin1String("GB"), QLatin1String("44"), QLatin1String("0")},
    {QLatin1String("IE"), QLatin1String("353"), QLatin1String("0")},
    {QLatin1String("FR"), QLatin1String("33"), QLatin1String("0")},
    {QLatin1String("DE"), QLatin1String("49"), QLatin1String("0")},
    {QLatin1String("AT"), QLatin1String("43"), QLatin1String("0")},
    {QLatin1String("CH"), QLatin1String("41"), QLatin1String("0")},
    {QLatin1String("NL"), QLatin1String("31"), QLatin1String("0")},
    {QLatin1String("BE"), QLatin1String("32"), QLatin1String("0")},
    {QLatin1String("LU"), QLatin1String("352"), QLatin1String("")},
    {QLatin1String("IT"), QLatin1String("39"), QLatin1String("")},
    {QLatin1String("ES"), QLatin1String("34"), QLatin1String("")},
    {QLatin1String("PT"), QLatin1String("351"), QLatin1String("")},
    {QLatin1String("DK"), QLatin1String("45"), QLatin1String("")},
    {QLatin1String("NO"), QLatin1String("47"), QLatin1String("")},
    {QLatin1String("SE"), QLatin1String("46"), QLatin1String("0")},
    {QLatin1String("FI"), QLatin1String("358"), QLatin1String("0")},
    {QLatin1String("PL"), QLatin1String("48"), QLatin1String("")},
    {QLatin1String("AU"), QLatin1String("61"), QLatin1String("0")},
    {QLatin1String("NZ"), QLatin1String("64"), QLatin1String("0")},
    {QLatin1String("MX"), QLatin1String("52"), QLatin1String("")},
    {QLatin1String("BR"), QLatin1String("55"), QLatin1String("0")},
    {QLatin1String("IN"), QLatin1String("91"), QLatin1String("0")},
    {QLatin1String("JP"), QLatin1String("81"), QLatin1String("0")},
    {QLatin1String("ZA"), QLatin1String("27"), QLatin1String("0")},
    {QLatin1String("IL"), QLatin1String("972"), QLatin1String("0")},
};

const Dialling &diallingOf(const QString &region)
{
    for (const Dialling &dialling : kDialling)
        if (region.compare(dialling.region, Qt::CaseInsensitive) == 0)
            return dialling;
    return kDialling[0];
}

bool isAsciiDigit(QChar c, char digit)
{
    return c == QLatin1Char(digit);
}

} // namespace

Contacts::Contacts(const Clock &clock, QString region)
    : m_clock(clock)
    , m_region(std::move(region))
    , m_loadedAt(Fmt::distantPast())
{
}

QString Contacts::ownerRegion()
{
    return QLocale::territoryToCode(QLocale::system().territory());
}

std::optional<QString> Contacts::phoneKey(const QString &text)
{
    return Corvick::phoneKey(withoutExtension(text));
}

std::optional<QString> Contacts::internationalKey(const QString &text, const QString &region)
{
    // The number as dialled from anywhere: the country calling code and the national number. A
    // number written with "+" (or the international prefix "00", "011" in North America) carries
    // its country; any other takes the owner's, less the trunk prefix it is saved with. So
    // "+33 6 12 34 56 78" never names "+1 361-234-5678", whose last ten digits are the same.
    const QString number = withoutExtension(text);
    const Dialling &home = diallingOf(region);
    const bool northAmerica = home.code == QLatin1String("1");
    QString digits;
    for (const QString &numeral : Text::numericCharacters(number))
        digits += numeral;
    const qsizetype plus = number.indexOf(u'+');
    const qsizetype firstNumeral = digits.isEmpty() ? -1 : number.indexOf(digits.front());
    QString international;
    if (plus >= 0 && (firstNumeral < 0 || plus < firstNumeral)) {
        international = digits;
    } else if (northAmerica && digits.startsWith(QLatin1String("011"))) {
        international = digits.mid(3);
    } else if (!northAmerica && digits.startsWith(QLatin1String("00"))) {
        international = digits.mid(2);
    } else if (northAmerica) {
        if (digits.size() == 11 && isAsciiDigit(digits.front(), '1'))
            international = digits;
        else
            international = QLatin1String("1") + digits;
    } else {
        QString national = digits;
        if (!home.trunk.isEmpty() && national.startsWith(home.trunk))
            national = national.mid(home.trunk.size());
        international = home.code + national;
    }
    // Ten numerals at least, as a phone key has; a North American number is the 1 and ten more.
    if (international.size() < 10)
        return std::nullopt;
    if (isAsciiDigit(international.front(), '1') && international.size() != 11)
        return std::nullopt;
    return international;
}

std::optional<QString> Contacts::name(const QString &handle)
{
    std::lock_guard guard(m_lock);
    reloadIfStale();
    if (handle.contains(u'@')) {
        const auto found = m_byEmail.constFind(handle.toLower());
        return found == m_byEmail.cend() ? std::nullopt : std::optional<QString>(*found);
    }
    const auto key = internationalKey(handle, m_region);
    if (!key)
        return std::nullopt;
    const auto found = m_byPhone.constFind(*key);
    return found == m_byPhone.cend() ? std::nullopt : std::optional<QString>(*found);
}

void Contacts::reloadIfStale()
{
    const QDateTime now = m_clock.now();
    // A card the owner saved after the last load names its sender at once: a number read as
    // "nobody" becomes the job's contact for good, so waiting out the hour would keep it.
    const QStringList paths = databases();
    QStringList current = signature(paths);
    if (m_loadedAt.secsTo(now) <= kStaleSeconds && current == m_loadedSignature)
        return;
    // Set before reading, so a load that finds nothing is not repeated for another hour.
    m_loadedAt = now;
    m_loadedSignature = std::move(current);

    QHash<QString, QString> byPhone;
    QHash<QString, QString> byEmail;
    for (const QString &path : paths) {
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
            const auto key = number ? internationalKey(*number, m_region) : std::nullopt;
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

QStringList Contacts::signature(const QStringList &paths)
{
    QStringList parts;
    for (const QString &path : paths)
        for (const QString &file : {path, path + QStringLiteral("-wal")}) {
            const QFileInfo info(file);
            if (!info.exists())
                continue;
            parts.append(file + u'|' + QString::number(info.size()) + u'|' +
                         QString::number(info.lastModified().toMSecsSinceEpoch()));
        }
    return parts;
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

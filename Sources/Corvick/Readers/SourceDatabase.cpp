// Read-only connections to other applications' databases, and their 2001-based times.
#include "Corvick/Readers/SourceDatabase.hpp"

#include "CorvickCore/Process/Runner.hpp"
#include "Foundation/FileSystem.hpp"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <vector>

namespace Corvick::SourceDatabase {

namespace {
// Seconds between 1970-01-01 and 2001-01-01.
constexpr qint64 kReferenceEpoch = 978'307'200;
// About ±100,000 years: every stored value a person could mean, and far inside QDateTime's range.
constexpr double kLimitSeconds = 3.0e12;
} // namespace

QString underHome(const QString &relative)
{
    return Runner::homeFolder() + relative;
}

SQLite open(const QString &path)
{
    if (!QFileInfo(path).isFile())
        throw CorvickError(path + QStringLiteral(": file not found"));
    return SQLite::openReadOnly(path);
}

namespace {
// The connections put back, the oldest first. A few: one for each database an idle check reads.
class Shelf
{
public:
    static constexpr std::size_t kLimit = 4;

    // The connection kept for `path` when the file is still as it was; one kept for an earlier state
    // of the file is closed.
    std::optional<SQLite> take(const QString &path, const Lent::Identity &identity)
    {
        std::optional<Kept> kept = remove(path);
        if (!kept || kept->identity != identity)
            return std::nullopt;
        return std::move(kept->db);
    }

    // Closes the connection kept for `path`, if there is one.
    void drop(const QString &path) { (void)remove(path); }

    void put(QString path, const Lent::Identity &identity, SQLite db)
    {
        std::optional<Kept> dropped;
        const QMutexLocker lock(&m_mutex);
        const auto it = std::find_if(m_kept.begin(), m_kept.end(), [&](const Kept &k) { return k.path == path; });
        if (it != m_kept.end()) {
            dropped.emplace(std::move(*it));
            m_kept.erase(it);
        } else if (m_kept.size() >= kLimit) {
            dropped.emplace(std::move(m_kept.front()));
            m_kept.erase(m_kept.begin());
        }
        m_kept.push_back(Kept{std::move(path), identity, std::move(db)});
    }

private:
    struct Kept
    {
        QString path;
        Lent::Identity identity;
        SQLite db;
    };

    // Takes the entry for `path` off the shelf; the caller closes it, outside the lock.
    std::optional<Kept> remove(const QString &path)
    {
        const QMutexLocker lock(&m_mutex);
        const auto it = std::find_if(m_kept.begin(), m_kept.end(), [&](const Kept &k) { return k.path == path; });
        if (it == m_kept.end())
            return std::nullopt;
        std::optional<Kept> kept(std::move(*it));
        m_kept.erase(it);
        return kept;
    }
    QMutex m_mutex;
    std::vector<Kept> m_kept;
};

Shelf &shelf()
{
    // Never destroyed: a pool thread may still put a connection back while the process exits.
    static Shelf *const shelf = new Shelf;
    return *shelf;
}
} // namespace

Lent::Lent(QString path, Identity identity, SQLite db)
    : m_path(std::move(path))
    , m_identity(identity)
    , m_db(std::move(db))
    , m_exceptions(std::uncaught_exceptions())
{
}

Lent::Lent(Lent &&other) noexcept
    : m_path(std::move(other.m_path))
    , m_identity(other.m_identity)
    , m_db(std::move(other.m_db))
    , m_exceptions(other.m_exceptions)
{
    other.m_db.reset();
}

Lent::~Lent()
{
    if (!m_db || std::uncaught_exceptions() != m_exceptions || m_db->inTransaction())
        return;
    shelf().put(std::move(m_path), m_identity, std::move(*m_db));
}

Lent borrow(const QString &path)
{
    const std::optional<Foundation::FileSystem::Identity> file = Foundation::FileSystem::regularFile(path);
    if (!file) {
        shelf().drop(path);
        throw CorvickError(path + QStringLiteral(": file not found"));
    }
    const Lent::Identity identity{file->device, file->inode, file->size, file->modifiedNanoseconds};
    if (std::optional<SQLite> kept = shelf().take(path, identity))
        return Lent(path, identity, std::move(*kept));
    return Lent(path, identity, open(path));
}

Columns::Columns(SQLite &db)
    : m_db(&db)
{
}

const QSet<QString> &Columns::columnsOf(const QString &table)
{
    const QString key = table.toLower();
    if (const auto known = m_tables.constFind(key); known != m_tables.cend())
        return *known;
    QSet<QString> names;
    for (const SQLRow &row : m_db->rows("SELECT name FROM pragma_table_xinfo(?)", {table})) {
        if (const auto name = row.value(0).string())
            names.insert(name->toLower());
    }
    return *m_tables.insert(key, std::move(names));
}

bool Columns::has(const QString &table, const QString &column)
{
    return columnsOf(table).contains(column.toLower());
}

QByteArray Columns::statement(QByteArrayView sql, std::initializer_list<Alias> tables)
{
    QByteArray out;
    out.reserve(sql.size());
    qsizetype copied = 0;
    for (qsizetype open = sql.indexOf('{'); open >= 0; open = sql.indexOf('{', copied)) {
        const qsizetype close = sql.indexOf('}', open);
        if (close < 0)
            throw std::logic_error("an unclosed brace in a statement");
        out.append(sql.sliced(copied, open - copied));
        QByteArrayView inner = sql.sliced(open + 1, close - open - 1);
        QByteArrayView absent = "NULL";
        if (const qsizetype bar = inner.indexOf('|'); bar >= 0) {
            absent = inner.sliced(bar + 1);
            inner = inner.first(bar);
        }
        QByteArrayView alias;
        QByteArrayView column = inner;
        if (const qsizetype dot = inner.indexOf('.'); dot >= 0) {
            alias = inner.first(dot);
            column = inner.sliced(dot + 1);
        }
        const Alias *found = std::find_if(tables.begin(), tables.end(),
                                          [&](const Alias &a) { return alias == QByteArrayView(a.alias); });
        if (found == tables.end())
            throw std::logic_error("a statement names an alias it does not declare");
        const bool present = has(QString::fromLatin1(found->table), QString::fromLatin1(column.data(), column.size()));
        out.append(present ? inner : absent);
        copied = close + 1;
    }
    out.append(sql.sliced(copied));
    return out;
}

QDateTime referenceDate()
{
    return QDateTime::fromSecsSinceEpoch(kReferenceEpoch, Qt::UTC);
}

QDateTime fromReferenceSeconds(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLimitSeconds)
        seconds = 0;
    const double ms = std::round((double(kReferenceEpoch) + seconds) * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

double referenceSeconds(const QDateTime &instant)
{
    return double(instant.toMSecsSinceEpoch()) / 1000.0 - double(kReferenceEpoch);
}

} // namespace Corvick::SourceDatabase

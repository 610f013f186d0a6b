// Read-only connections to other applications' databases, and their 2001-based times.
#include "Corvick/Readers/SourceDatabase.hpp"

#include "CorvickCore/Process/Runner.hpp"

#include <QFileInfo>

#include <cmath>

Q_LOGGING_CATEGORY(readersLog, "corvick.readers")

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

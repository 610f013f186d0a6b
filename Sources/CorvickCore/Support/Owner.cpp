// The owner's name from the account database.
#include "CorvickCore/Support/Owner.hpp"

#include <QStringList>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace Corvick::Owner {

QString fullUserName()
{
    struct passwd entry
    {
    };
    struct passwd *result = nullptr;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr ||
        result->pw_gecos == nullptr)
        return {};
    // GECOS holds comma-separated fields; the first is the full name.
    return QString::fromUtf8(result->pw_gecos).section(QLatin1Char(','), 0, 0);
}

QString firstOf(const QString &fullName)
{
    const QString trimmed = fullName.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("the user");
    return trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts).first();
}

QString fullName()
{
    const QString trimmed = fullUserName().trimmed();
    return trimmed.isEmpty() ? QStringLiteral("the user") : trimmed;
}

QString first()
{
    return firstOf(fullUserName());
}

} // namespace Corvick::Owner

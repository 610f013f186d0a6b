// The owner's name from the account database.
#include "CorvickCore/Support/Owner.hpp"

#include <QStringList>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace Corvick::Owner {

namespace {

// One field of the logged-in account's entry, as `field` reads it; empty when the account has none.
template <typename Field> QString accountField(Field field)
{
    struct passwd entry
    {
    };
    struct passwd *result = nullptr;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr)
        return {};
    const char *value = field(*result);
    return value ? QString::fromUtf8(value) : QString();
}

} // namespace

QString fullUserName()
{
    // GECOS holds comma-separated fields; the first is the full name.
    return accountField([](const passwd &entry) { return entry.pw_gecos; }).section(QLatin1Char(','), 0, 0);
}

QString loginName()
{
    return accountField([](const passwd &entry) { return entry.pw_name; });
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

// The owner's name from the account database.
#include "CorvickCore/Support/Owner.hpp"

#include "Foundation/UserAccount.hpp"

#include <QStringList>

namespace Corvick::Owner {

QString fullUserName()
{
    // GECOS holds comma-separated fields; the first is the full name.
    return Foundation::UserAccount::gecos().section(QLatin1Char(','), 0, 0);
}

QString loginName()
{
    return Foundation::UserAccount::loginName();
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

// Search text matches names, businesses, roles, addresses and job titles; three or more digits
// also find a phone number whatever its punctuation.
#include "CorvickCore/People/PeopleQuery.hpp"

#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick {

namespace {

// Decides whether a person's row passes the chosen filters and the search text, and words the
// count shown for a list of rows. In matches, the business, role, channel and open-jobs filters
// must all pass before the text is tried, and an empty filter lets every row through. The text is
// first looked for in the row's own fields, and only if that fails are its digits compared with
// phone endpoints.
QString asciiDigits(const QString &text)
{
    QString digits;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    return digits;
}

bool textMatches(const PersonRow &row, const QString &needle)
{
    if (Text::containsFolded(row.person.name, needle))
        return true;
    for (const QString &name : row.businessNames)
        if (Text::containsFolded(name, needle))
            return true;
    for (const QString &role : row.roles)
        if (Text::containsFolded(role, needle))
            return true;
    for (const Endpoint &endpoint : row.person.endpoints)
        if (Text::containsFolded(endpoint.value, needle))
            return true;
    for (const Loop &loop : row.openJobs)
        if (Text::containsFolded(loop.title, needle))
            return true;
    return false;
}

} // namespace

bool PeopleQuery::matches(const PersonRow &row) const
{
    if (!business.isEmpty() && !row.businessIDs.contains(business))
        return false;
    if (!role.isEmpty() && !row.roles.contains(role))
        return false;
    if (!channel.isEmpty() && !row.channels.contains(channel))
        return false;
    // The filter has three states: empty takes any row, "yes" needs at least one open job, and any
    // other value needs none.
    if (openJobs == QLatin1String("yes") && row.openJobs.isEmpty())
        return false;
    if (!openJobs.isEmpty() && openJobs != QLatin1String("yes") && !row.openJobs.isEmpty())
        return false;

    const QString needle = Text::trimWhiteSpace(text);
    if (needle.isEmpty() || textMatches(row, needle))
        return true;
    const QString digits = asciiDigits(needle);
    // Searching "555-12" leaves 55512, which is found in "(555) 123-4" read as 5551234, while "no
    // 12" leaves two digits and stops here.
    if (digits.size() <= 2)
        return false;
    for (const Endpoint &endpoint : row.person.endpoints)
        if (endpoint.kind == Endpoint::Kind::phone && asciiDigits(endpoint.value).contains(digits))
            return true;
    return false;
}

QString PeopleQuery::summary(const QList<PersonRow> &rows)
{
    qsizetype withJobs = 0;
    for (const PersonRow &row : rows)
        if (!row.openJobs.isEmpty())
            ++withJobs;
    // One row without open jobs reads "1 person · 0 with open jobs"; an empty list says "0
    // people".
    return QString::number(rows.size()) + (rows.size() == 1 ? QStringLiteral(" person") : QStringLiteral(" people")) +
           QStringLiteral(" · ") + QString::number(withJobs) + QStringLiteral(" with open jobs");
}

} // namespace Corvick

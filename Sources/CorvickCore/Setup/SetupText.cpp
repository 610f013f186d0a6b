// Setup's words.
#include "CorvickCore/Setup/SetupText.hpp"


#include <algorithm>

namespace Corvick::SetupText {

QString title(SetupStep step)
{
    switch (step) {
    case SetupStep::welcome:
        return QStringLiteral("Welcome");
    case SetupStep::access:
        return QStringLiteral("Local databases");
    case SetupStep::accounts:
        return QStringLiteral("Your accounts");
    case SetupStep::notes:
        return QStringLiteral("Your notes");
    case SetupStep::agents:
        return QStringLiteral("Agents");
    case SetupStep::notifications:
        return QStringLiteral("Notifications");
    case SetupStep::ready:
        return QStringLiteral("Ready");
    }
    Q_UNREACHABLE();
    return QString();
}

const QList<SetupStep> &steps()
{
    static const QList<SetupStep> all{SetupStep::welcome, SetupStep::access,        SetupStep::accounts,
                                      SetupStep::notes,   SetupStep::agents,        SetupStep::notifications,
                                      SetupStep::ready};
    return all;
}

QString name(const QString &source)
{
    static const QMap<QString, QString> names{
        {QStringLiteral("contacts"), QStringLiteral("Contacts")}, {QStringLiteral("imessage"), QStringLiteral("Messages")},
        {QStringLiteral("calendar"), QStringLiteral("Calendar")}, {QStringLiteral("mail"), QStringLiteral("Mail")},
        {QStringLiteral("slack"), QStringLiteral("Slack")},       {QStringLiteral("basecamp"), QStringLiteral("Basecamp")},
    };
    return names.value(source, QStringLiteral("Quo"));
}

QString mailAccountLabel(int count)
{
    if (count < 1)
        return QStringLiteral("Mail");
    return QStringLiteral("Mail · ") + QString::number(count) +
           (count == 1 ? QStringLiteral(" account") : QStringLiteral(" accounts"));
}

QString primaryLabel(SetupStep step, bool completedBefore)
{
    if (step == SetupStep::welcome)
        return QStringLiteral("Start setup");
    if (step == SetupStep::ready)
        return completedBefore ? QStringLiteral("Done") : QStringLiteral("Start the first check");
    return QStringLiteral("Continue");
}

QString lastComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString notesSummary(const QSet<QString> &vaultOn)
{
    if (vaultOn.isEmpty())
        return QStringLiteral("Not connected. You can add a vault later.");
    QStringList names;
    for (const QString &root : vaultOn)
        names.append(lastComponent(root));
    std::sort(names.begin(), names.end());
    return names.join(QStringLiteral(", "));
}

QString agentsSummary(const QStringList &found)
{
    if (found.isEmpty())
        return QStringLiteral("None found. You can install one later.");
    QStringList sorted = found;
    std::sort(sorted.begin(), sorted.end());
    QStringList names;
    for (const QString &tool : sorted)
        names.append(tool == QLatin1String("claude") ? QStringLiteral("Claude Code") : QStringLiteral("Codex"));
    return names.join(QStringLiteral(", "));
}

QStringList rulesFolderChoices(const QSet<QString> &vaultOn, const QMap<QString, QStringList> &vaultFolders)
{
    QStringList names;
    for (const QString &root : vaultOn) {
        for (const QString &name : vaultFolders.value(root)) {
            if (!names.contains(name))
                names.append(name);
        }
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int order = naturalCompare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

int naturalCompare(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a.at(endA).isDigit())
                ++endA;
            while (endB < b.size() && b.at(endB).isDigit())
                ++endB;
            // Compare by value without converting: strip leading zeros, then length, then digits.
            QStringView digitsA = QStringView(a).mid(i, endA - i);
            QStringView digitsB = QStringView(b).mid(j, endB - j);
            while (digitsA.size() > 1 && digitsA.front() == QLatin1Char('0'))
                digitsA = digitsA.mid(1);
            while (digitsB.size() > 1 && digitsB.front() == QLatin1Char('0'))
                digitsB = digitsB.mid(1);
            if (digitsA.size() != digitsB.size())
                return digitsA.size() < digitsB.size() ? -1 : 1;
            if (const int order = digitsA.compare(digitsB); order != 0)
                return order < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        const QString left = a.at(i).toCaseFolded();
        const QString right = b.at(j).toCaseFolded();
        if (const int order = left.localeAwareCompare(right); order != 0)
            return order < 0 ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

QString shownPath(const QString &path, const QString &home)
{
    if (!home.isEmpty() && (path == home || path.startsWith(home + QLatin1Char('/'))))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

} // namespace Corvick::SetupText

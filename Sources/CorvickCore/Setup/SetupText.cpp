// Setup's words.
#include "CorvickCore/Setup/SetupText.hpp"

#include "CorvickCore/Agent/AgentBinaries.hpp"
#include "CorvickCore/Domain/Source.hpp"

#include <algorithm>

namespace Corvick::SetupText {

// Turns setup state into the short texts that the setup screen shows: step titles, button labels,
// source names, card summaries and display paths. Each function works from its arguments alone;
// the only lasting data is one constant list of steps. The summaries and folder choices sort their
// input before it is shown, so a set's arbitrary iteration order does not reach the screen.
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
    // The switch has no default, so a compiler that warns about unhandled enumerators can flag a
    // step added without a title. Getting here in a release build is undefined behaviour, not an
    // empty title.
    Q_UNREACHABLE();
    return QString();
}

const QList<SetupStep> &steps()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const QList<SetupStep> all{SetupStep::welcome, SetupStep::access, SetupStep::accounts,
                                      SetupStep::notes,   SetupStep::agents, SetupStep::notifications,
                                      SetupStep::ready};
    return all;
}

QString name(const QString &source)
{
    // Contacts is read for names, never for conversations, so it has no row of its own.
    if (source == QLatin1String("contacts"))
        return QStringLiteral("Contacts");
    return QString::fromUtf16(traits(sourceFromWord(source).value_or(Source::quo)).name);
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
    // Without this, "/a/Notes/" would yield an empty name instead of "Notes". The size check
    // leaves a lone "/" alone, and that path yields an empty name.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString notesSummary(const QSet<QString> &vaultOn)
{
    if (vaultOn.isEmpty())
        return QStringLiteral("Not connected. You can add a vault later.");
    QStringList names;
    // Two roots that end alike are both listed: "/a/Notes" and "/b/Notes" give "Notes, Notes".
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
    // Sorts the raw tool names, before they are worded, so "claude" comes ahead of "codex".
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
            // The match is exact, so "Work" and "work" both stay in the list.
            if (!names.contains(name))
                names.append(name);
        }
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int order = naturalCompare(a, b);
        // naturalCompare gives 0 for names that differ only in case. The plain comparison then
        // settles their order, which would otherwise depend on the set's iteration.
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

int naturalCompare(const QString &a, const QString &b)
{
    return AgentBinaries::compareNumeric(a.toCaseFolded(), b.toCaseFolded());
}

QString shownPath(const QString &path, const QString &home)
{
    // The added slash keeps "/home/annex" from matching a home of "/home/ann", while
    // "/home/ann/Notes" becomes "~/Notes". With an empty home, each absolute path would pass the
    // prefix test and gain a "~".
    if (!home.isEmpty() && (path == home || path.startsWith(home + QLatin1Char('/'))))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

} // namespace Corvick::SetupText

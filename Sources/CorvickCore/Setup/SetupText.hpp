// The setup screen's words and small derived texts, kept apart from the screen so they are checked
// without one.
#pragma once

#include "CorvickCore/Domain/SetupState.hpp"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace Corvick::SetupText {

// The rail's and header's title of a step ("Local databases" for access: the sources' files are
// read straight from the home folder here).
[[nodiscard]] QString title(SetupStep step);
// All steps in order.
[[nodiscard]] const QList<SetupStep> &steps();
// The screen name of the source with this word ("Messages" for "imessage"), "Contacts" for
// "contacts"; "Quo" for any other word.
[[nodiscard]] QString name(const QString &source);
// "Mail", "Mail · 1 account", "Mail · 4 accounts".
[[nodiscard]] QString mailAccountLabel(int count);
// "Start setup", "Continue", "Start the first check" (first run) or "Done" (re-run).
[[nodiscard]] QString primaryLabel(SetupStep step, bool completedBefore);
// The Ready page's Notes card: the chosen folders' last components, sorted, joined with ", ".
[[nodiscard]] QString notesSummary(const QSet<QString> &vaultOn);
// The Ready page's Agents card: "Claude Code, Codex" for the found tool names.
[[nodiscard]] QString agentsSummary(const QStringList &found);
// The notes page's rules-folder choices: the top folders of the switched-on roots, once each, in
// the file manager's order (case-insensitive, digit runs by value).
[[nodiscard]] QStringList rulesFolderChoices(const QSet<QString> &vaultOn,
                                             const QMap<QString, QStringList> &vaultFolders);
// The file manager's order: letters without regard to case, digit runs by their value ("V9"
// before "V10"); the same regardless of the process locale.
[[nodiscard]] int naturalCompare(const QString &a, const QString &b);
// `path` with the home folder written "~".
[[nodiscard]] QString shownPath(const QString &path, const QString &home);
// The last component of a folder path.
[[nodiscard]] QString lastComponent(const QString &path);

} // namespace Corvick::SetupText

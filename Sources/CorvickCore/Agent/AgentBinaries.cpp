// Locating the agent tools on disk and through the login shell.
#include "CorvickCore/Agent/AgentBinaries.hpp"

#include "Foundation/FileSystem.hpp"
#include "Foundation/PathTrust.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace Corvick {

namespace AgentBinaries {

bool isSet(const std::optional<QString> &configured)
{
    return configured && !configured->trimmed().isEmpty();
}

bool isExecutableFile(const QString &path)
{
    return Foundation::FileSystem::isExecutableFile(path);
}

int compareNumeric(const QString &a, const QString &b)
{
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            qsizetype endA = i, endB = j;
            while (endA < a.size() && isDigit(a[endA]))
                ++endA;
            while (endB < b.size() && isDigit(b[endB]))
                ++endB;
            // Leading zeros carry no value; then the longer run is the larger number.
            qsizetype startA = i, startB = j;
            while (startA + 1 < endA && a[startA] == u'0')
                ++startA;
            while (startB + 1 < endB && b[startB] == u'0')
                ++startB;
            const qsizetype lengthA = endA - startA, lengthB = endB - startB;
            if (lengthA != lengthB)
                return lengthA < lengthB ? -1 : 1;
            const int digits = QStringView(a).sliced(startA, lengthA).compare(QStringView(b).sliced(startB, lengthB));
            if (digits != 0)
                return digits < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return a[i].unicode() < b[j].unicode() ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

QStringList folders(const QString &home, const QString &searchPath)
{
    QStringList list = {home + QStringLiteral("/.local/bin"),      QStringLiteral("/opt/homebrew/bin"),
                        QStringLiteral("/usr/local/bin"),          home + QStringLiteral("/.claude/local"),
                        home + QStringLiteral("/.npm-global/bin"), home + QStringLiteral("/.volta/bin"),
                        home + QStringLiteral("/.bun/bin")};

    const QString nvm = home + QStringLiteral("/.nvm/versions/node");
    QStringList versions =
        QDir(nvm).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    versions.removeIf([](const QString &name) { return name.startsWith(u'.'); });
    std::stable_sort(versions.begin(), versions.end(),
                     [](const QString &a, const QString &b) { return compareNumeric(a, b) > 0; });
    for (const QString &version : versions)
        list.append(nvm + u'/' + version + QStringLiteral("/bin"));

    // A login profile may reset PATH, so the shell cannot be relied on to know what this process
    // was started with. Relative entries would make the answer depend on the working folder.
    for (const QString &entry : searchPath.split(u':', Qt::SkipEmptyParts)) {
        if (entry.startsWith(u'/'))
            list.append(entry);
    }
    return list;
}

std::optional<QString> path(const QString &name, const std::optional<QString> &configured, const QString &home,
                            const ShellLookup &shell)
{
    // A path the owner set is the only one tried: running another claude found elsewhere would
    // put the owner's prompt in a program they did not choose.
    if (isSet(configured))
        return isExecutableFile(*configured) ? configured : std::nullopt;
    for (const QString &folder : folders(home, qEnvironmentVariable("PATH"))) {
        const QString candidate = folder + u'/' + name;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return shell ? shell(name) : LoginShell::shared().lookup(name);
}

QString missingSentence(const QString &name, const std::optional<QString> &configured)
{
    if (isSet(configured)) {
        const QString key = name + QStringLiteral("Path");
        const QString why = Foundation::FileSystem::exists(*configured)
                                ? QStringLiteral("which isn't a program this user can run")
                                : QStringLiteral("where there is no file");
        return QStringLiteral("%1 in config.json is %2, %3, so no %4 was run. Correct the path, or remove %1 to "
                              "use the %4 Corvick finds itself.")
            .arg(key, *configured, why, name);
    }
    if (name == u"claude")
        return QStringLiteral("Claude Code isn't installed. Install it with npm install -g @anthropic-ai/claude-code.");
    if (name == u"codex")
        return QStringLiteral("Codex isn't installed. Install it with npm install -g @openai/codex.");
    return name + QStringLiteral(" isn't installed.");
}

std::optional<QString> forRun(const QString &name, const std::optional<QString> &configured, const QString &home,
                              const ShellLookup &shell)
{
    std::optional<QString> found = path(name, configured, home, shell);
    if (!found)
        throw ToolMissing(missingSentence(name, configured));
    return found;
}

} // namespace AgentBinaries

LoginShell::LoginShell(std::optional<QString> shell, QString home, const Clock &clock, Runner runner, double timeout)
    : m_shell(std::move(shell))
    , m_home(std::move(home))
    , m_clock(clock)
    , m_runner(runner)
    , m_timeout(timeout)
{
}

LoginShell &LoginShell::shared()
{
    static LoginShell instance(std::nullopt, Runner::homeFolder());
    return instance;
}

QString LoginShell::defaultShell()
{
    const QString shell = qEnvironmentVariable("SHELL");
    if (!shell.isEmpty())
        return shell;
    // Linux installs rarely carry zsh; sh is always there.
    return QFileInfo::exists(QStringLiteral("/bin/zsh")) ? QStringLiteral("/bin/zsh") : QStringLiteral("/bin/sh");
}

std::optional<QString> LoginShell::lookup(const QString &name)
{
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_cache.constFind(name);
        if (found != m_cache.cend() && found->second.msecsTo(m_clock.now()) < 60 * 1000)
            return found->first;
    }
    std::optional<QString> answer = ask(name);
    std::lock_guard lock(m_mutex);
    m_cache.insert(name, {answer, m_clock.now()});
    return answer;
}

bool LoginShell::othersCanChangeProfile(const QString &home)
{
    // Each walk passes through the home folder: a link on the way, the folder's owner and who may
    // write it are judged with each file, missing files included.
    QStringList paths;
    for (const char *profile : {".profile", ".bash_profile", ".bash_login", ".bashrc", ".zshenv", ".zprofile", ".zshrc",
                                ".zlogin", ".kshrc", ".config/fish/config.fish"})
        paths.append(home + u'/' + QLatin1String(profile));
    // zsh reads its files from ZDOTDIR when it is set, and an interactive sh runs the file ENV names.
    if (const QString folder = qEnvironmentVariable("ZDOTDIR"); !folder.isEmpty()) {
        for (const char *profile : {".zshenv", ".zprofile", ".zshrc", ".zlogin"})
            paths.append(folder + u'/' + QLatin1String(profile));
    }
    if (const QString file = qEnvironmentVariable("ENV"); !file.isEmpty())
        paths.append(file);
    return std::any_of(paths.cbegin(), paths.cend(),
                       [](const QString &path) { return Foundation::PathTrust::othersCanChange(path).has_value(); });
}

std::optional<QString> LoginShell::ask(const QString &name) const
{
    // The shell runs its profile as this user: one that another user owns or can write (or a home
    // folder reached through their link) would run their commands here, so it is not asked.
    if (othersCanChangeProfile(m_home))
        return std::nullopt;
    Runner::Output output;
    try {
        output = m_runner.run(m_shell.value_or(defaultShell()),
                              {QStringLiteral("-lic"), QStringLiteral("command -v ") + name}, {}, m_home, m_timeout);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (output.status != 0)
        return std::nullopt;
    // Profiles may print greetings around the answer; the path is the last line that is one.
    const QStringList lines = QString::fromUtf8(output.standardOutput).split(u'\n', Qt::SkipEmptyParts);
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (line->startsWith(u'/') && AgentBinaries::isExecutableFile(*line))
            return *line;
    }
    return std::nullopt;
}

} // namespace Corvick

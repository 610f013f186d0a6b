// The vault scanner: locating, glob matching, the single-file test and the folder walk.
#include "VaultKit/Scanner.hpp"

#include "VaultKit/Paths.hpp"

#include <algorithm>
#include <cerrno>

namespace VaultKit {

namespace {

QString relativeTo(const QString &path, const QString &root)
{
    QStringView rest = QStringView(path).mid(root.size());
    while (rest.startsWith(QLatin1Char('/')))
        rest = rest.mid(1);
    while (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    return rest.toString();
}

bool isUnder(const QString &path, const QString &root)
{
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == root ||
           (path.startsWith(root) && path.size() > root.size() && path[root.size()] == QLatin1Char('/'));
}

// Files that vanish while a folder is walked are not errors.
bool isVanished(int code)
{
    return code == ENOENT || code == ENOTDIR;
}

} // namespace

VaultScanner::VaultScanner(VaultConfig config)
    : m_config(std::move(config))
{
    for (const QString &pattern : m_config.include)
        m_include.append(globExpression(pattern));
    for (const QString &pattern : m_config.exclude)
        m_exclude.append(globExpression(pattern));
}

QRegularExpression VaultScanner::globExpression(const QString &pattern)
{
    QString expression;
    QString literal;
    const auto flushLiteral = [&] {
        expression += QRegularExpression::escape(literal);
        literal.clear();
    };
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('*') && i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('*')) {
            flushLiteral();
            ++i;
            if (i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('/')) {
                ++i;
                expression += QStringLiteral("(?:.*/)?");
            } else {
                expression += QStringLiteral(".*");
            }
        } else if (c == QLatin1Char('*')) {
            flushLiteral();
            expression += QStringLiteral("[^/]*");
        } else if (c == QLatin1Char('?')) {
            flushLiteral();
            expression += QStringLiteral("[^/]");
        } else {
            literal += c;
        }
    }
    flushLiteral();
    return QRegularExpression(QRegularExpression::anchoredPattern(expression),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::UseUnicodePropertiesOption);
}

bool VaultScanner::matches(const QString &relative, const QString &pattern)
{
    return globExpression(pattern).match(relative).hasMatch();
}

bool VaultScanner::anyMatches(const QList<QRegularExpression> &patterns, const QString &relative) const
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const QRegularExpression &re) { return re.match(relative).hasMatch(); });
}

std::optional<Location> VaultScanner::claim(const QString &lexical, const QString &real) const
{
    for (const QString &root : m_config.roots) {
        if (isUnder(lexical, root) && isUnder(real, root))
            return Location{root, relativeTo(lexical, root)};
    }
    return std::nullopt;
}

std::optional<Location> VaultScanner::location(const QString &path) const
{
    return claim(Paths::standardised(path), Paths::resolved(path));
}

std::optional<ScannedFile> VaultScanner::file(const QString &path) const
{
    return admit(Paths::standardised(path), Paths::resolved(path), nullptr);
}

std::optional<ScannedFile> VaultScanner::admit(const QString &lexical, const QString &real,
                                               const Foundation::FileSystem::Status *known) const
{
    // Most notes are reached by their real path: the lexical path's answers then serve for both.
    const bool direct = lexical == real;
    if (!Paths::hasNoteExtension(lexical) || (!direct && !Paths::hasNoteExtension(real)))
        return std::nullopt;
    const auto where = claim(lexical, real);
    if (!where)
        return std::nullopt;
    if (!anyMatches(m_include, where->relative) || anyMatches(m_exclude, where->relative))
        return std::nullopt;
    const QString realRelative = direct ? where->relative : relativeTo(real, where->root);
    if (!direct && anyMatches(m_exclude, realRelative))
        return std::nullopt;
    Foundation::FileSystem::Status info;
    if (known)
        info = *known;
    else if (Foundation::FileSystem::status(real, info) != 0)
        return std::nullopt;
    if (info.kind != Foundation::FileSystem::Status::Kind::file)
        return std::nullopt;
    // One source of times everywhere: nanosecond stat times, so stored and scanned texts agree.
    const double mtime = double(info.modifiedSeconds) + double(info.modifiedNanoseconds) / 1e9;
    return ScannedFile{real, where->root, realRelative, mtime, info.size};
}

void VaultScanner::walk(const QString &folder, QHash<QString, ScannedFile> &found,
                        QList<VaultFileError> *unreadable) const
{
    // An entry that is not a link resolves to its folder's real path and its own name, so only
    // links need resolving: each folder is kept with its real path.
    const auto inside = [](const QString &realFolder, const QString &name) {
        return (realFolder == QLatin1String("/") ? QString() : realFolder) + QLatin1Char('/') + name;
    };
    // An explicit stack instead of recursion: vault folders can nest deeply.
    QList<std::pair<QString, QString>> folders{{folder, Paths::resolved(folder)}};
    while (!folders.isEmpty()) {
        const auto [current, currentReal] = folders.takeLast();
        QList<Paths::Entry> entries;
        if (const int code = Paths::entries(current, entries)) {
            if (current != folder && isVanished(code))
                continue;
            // One folder the owner cannot list must not keep every other note out of the index.
            if (current != folder && unreadable) {
                unreadable->append(VaultFileError(code, current));
                continue;
            }
            throw VaultFileError(code, current);
        }
        // Below a standardised folder other than "/", folder + "/" + name is already standardised,
        // and in a folder reached without links it is the real path too: one text serves all three.
        const bool atTop = current == QLatin1String("/");
        const bool sameReal = !atTop && current == currentReal;
        for (const Paths::Entry &entry : std::as_const(entries)) {
            const QString path = current + QLatin1Char('/') + entry.name;
            const QString lexical = atTop ? Paths::standardised(path) : path;
            const Foundation::FileSystem::Status &info = entry.status;
            if (info.kind == Foundation::FileSystem::Status::Kind::folder) {
                const QString real = sameReal ? path : inside(currentReal, entry.name);
                const auto where = claim(lexical, real);
                if (where && anyMatches(m_exclude, where->relative + QLatin1Char('/')))
                    continue;
                folders.append({path, real});
                continue;
            }
            auto scanned = info.kind == Foundation::FileSystem::Status::Kind::file
                               ? admit(lexical, sameReal ? path : inside(currentReal, entry.name), &info)
                               : file(path);
            if (!scanned)
                continue;
            // A note reached twice (through a link, or through overlapping roots) is listed once,
            // and the entry reached directly wins over one reached through a link.
            if (path != scanned->url && found.contains(scanned->url))
                continue;
            found.insert(scanned->url, *scanned);
        }
    }
}

QList<ScannedFile> VaultScanner::scan(const std::optional<QString> &target, QList<VaultFileError> *unreadable) const
{
    const QStringList starts = target ? QStringList{*target} : m_config.roots;
    QHash<QString, ScannedFile> found;
    for (const QString &start : starts) {
        if (!location(start))
            continue;
        Foundation::FileSystem::Status info;
        if (Foundation::FileSystem::status(start, info) != 0) {
            if (target)
                continue;
            throw VaultFileError(ENOENT, start);
        }
        if (info.kind == Foundation::FileSystem::Status::Kind::folder) {
            walk(Paths::standardised(start), found, unreadable);
        } else if (auto scanned = file(start)) {
            found.insert(scanned->url, *scanned);
        }
    }
    QList<std::pair<QByteArray, ScannedFile>> keyed;
    keyed.reserve(found.size());
    for (const ScannedFile &scanned : std::as_const(found))
        keyed.append({scanned.url.normalized(QString::NormalizationForm_C).toUtf8(), scanned});
    // Two names the same but for their Unicode form are kept in the order of their own texts.
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first < b.first : a.second.url < b.second.url;
    });
    QList<ScannedFile> result;
    result.reserve(keyed.size());
    for (auto &entry : keyed)
        result.append(std::move(entry.second));
    return result;
}

} // namespace VaultKit

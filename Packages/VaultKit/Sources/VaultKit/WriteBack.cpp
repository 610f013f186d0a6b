// Append-only write-back: a proposal with its unified diff, and applying it to the note on disk.
#include "VaultKit/Paths.hpp"
#include "VaultKit/Text.hpp"
#include "VaultKit/VaultIndex.hpp"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <mutex>

namespace VaultKit {

namespace {

QStringList splitLines(const QString &text)
{
    QString unified = text;
    unified.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return unified.split(QLatin1Char('\n'));
}

// Where the appended lines go, or nothing when the heading is missing and must be created.
std::optional<qsizetype> placement(const QStringList &lines, const QString &heading)
{
    static const QRegularExpression headingPattern(QStringLiteral("^ {0,3}#{1,6}\\s+"),
                                                   QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression closingPattern(QStringLiteral("\\s+#+\\s*$"),
                                                   QRegularExpression::UseUnicodePropertiesOption);
    const QString wanted = heading.trimmed().toLower();
    bool inFrontmatter = !lines.isEmpty() && lines.first() == QLatin1String("---");
    bool inFence = false;
    bool found = false;
    int targetLevel = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (inFrontmatter) {
            if (i > 0 && (line == QLatin1String("---") || line == QLatin1String("...")))
                inFrontmatter = false;
            continue;
        }
        const QString trimmed = Text::trimSpaces(line);
        if (trimmed.startsWith(QLatin1String("```")) || trimmed.startsWith(QLatin1String("~~~"))) {
            inFence = !inFence;
            continue;
        }
        if (inFence)
            continue;
        const QRegularExpressionMatch match = headingPattern.match(line);
        if (!match.hasMatch())
            continue;
        const int level = int(match.captured(0).count(QLatin1Char('#')));
        if (!found) {
            QString title = line.mid(match.capturedEnd(0));
            title.remove(closingPattern);
            if (title.trimmed().toLower() == wanted) {
                found = true;
                targetLevel = level;
            }
        } else if (level <= targetLevel) {
            return i;
        }
    }
    if (found)
        return lines.size();
    return std::nullopt;
}

struct DiffLine
{
    QString text;
    bool noNewline = false;
    friend bool operator==(const DiffLine &a, const DiffLine &b)
    {
        return a.text == b.text && a.noNewline == b.noNewline;
    }
};

QList<DiffLine> diffLines(const QString &text)
{
    QList<DiffLine> lines;
    if (text.isEmpty())
        return lines;
    const QStringList pieces = text.split(QLatin1Char('\n'));
    for (const QString &piece : pieces)
        lines.append(DiffLine{piece, false});
    if (lines.last().text.isEmpty())
        lines.removeLast();
    else
        lines.last().noNewline = true;
    return lines;
}

} // namespace

QString appendDiff(const QString &original, const QString &updated, const QString &relative)
{
    const QList<DiffLine> a = diffLines(original);
    const QList<DiffLine> b = diffLines(updated);
    const qsizetype shorter = std::min(a.size(), b.size());
    qsizetype prefix = 0;
    while (prefix < shorter && a[prefix] == b[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    const qsizetype startA = std::max<qsizetype>(prefix - 3, 0);
    const qsizetype endA = std::min(a.size() - suffix + 3, a.size());
    const qsizetype endB = std::min(b.size() - suffix + 3, b.size());
    const qsizetype countA = endA - startA;
    const qsizetype countB = endB - startA;
    QStringList out{QStringLiteral("--- a/") + relative, QStringLiteral("+++ b/") + relative,
                    QStringLiteral("@@ -%1,%2 +%3,%4 @@")
                        .arg(countA == 0 ? startA : startA + 1)
                        .arg(countA)
                        .arg(countB == 0 ? startA : startA + 1)
                        .arg(countB)};
    const auto put = [&](QChar sign, const DiffLine &line) {
        out.append(sign + line.text);
        if (line.noNewline)
            out.append(QStringLiteral("\\ No newline at end of file"));
    };
    for (qsizetype i = startA; i < prefix; ++i)
        put(QLatin1Char(' '), a[i]);
    for (qsizetype i = prefix; i < a.size() - suffix; ++i)
        put(QLatin1Char('-'), a[i]);
    for (qsizetype i = prefix; i < b.size() - suffix; ++i)
        put(QLatin1Char('+'), b[i]);
    for (qsizetype i = a.size() - suffix; i < endA; ++i)
        put(QLatin1Char(' '), a[i]);
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

VaultDiff VaultIndex::proposeAppend(const QString &to, const std::optional<QString> &heading, const QString &text)
{
    std::lock_guard guard(m_lock);
    const auto target = note(to);
    if (!target)
        throw VaultError(VaultError::Kind::NoteNotFound);
    if (!m_scanner.file(target->path))
        throw VaultError(VaultError::Kind::OutsideVault);
    QByteArray bytes;
    if (const int code = Paths::readAll(target->path, bytes))
        throw VaultFileError(code, target->path);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString original = decoder(bytes);
    if (decoder.hasError())
        throw VaultError(VaultError::Kind::InvalidUTF8);

    const QString newline = original.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QStringList lines = splitLines(original);
    QStringList insert = splitLines(text);
    qsizetype at = lines.size();
    if (heading) {
        if (const auto found = placement(lines, *heading)) {
            at = *found;
        } else {
            insert.prepend(QString());
            insert.prepend(QStringLiteral("## ") + *heading);
        }
    }
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
        at = std::min(at, lines.size());
    }
    while (!insert.isEmpty() && insert.last().isEmpty())
        insert.removeLast();
    if (at > 0 && !lines[at - 1].isEmpty())
        insert.prepend(QString());
    if (at < lines.size())
        insert.append(QString());
    for (qsizetype i = 0; i < insert.size(); ++i)
        lines.insert(at + i, insert[i]);

    VaultDiff diff;
    diff.path = target->path;
    diff.newContent = lines.join(newline) + newline;
    const auto where = m_scanner.location(target->path);
    diff.unifiedDiff = appendDiff(original, diff.newContent, where ? where->relative : QString());
    diff.originalHash = digest(bytes);
    return diff;
}

AppliedDiff VaultIndex::apply(const VaultDiff &diff)
{
    std::lock_guard guard(m_lock);
    if (!Paths::hasNoteExtension(diff.path))
        throw VaultError(VaultError::Kind::NotMarkdown);
    if (!m_scanner.file(diff.path))
        throw VaultError(VaultError::Kind::OutsideVault);
    const QString real = Paths::resolved(diff.path);
    QByteArray bytes;
    if (const int code = Paths::readAll(real, bytes))
        throw VaultFileError(code, real);
    if (digest(bytes) != diff.originalHash)
        throw VaultError(VaultError::Kind::ChangedSinceProposed);

    Foundation::FileSystem::Status original;
    if (const int code = Foundation::FileSystem::status(real, original))
        throw VaultFileError(code, real);
    const qsizetype slash = real.lastIndexOf(QLatin1Char('/'));
    const QString folder = real.left(slash);
    Foundation::FileSystem::TemporaryFile temporary(folder, real.mid(slash + 1), original.mode);
    if (temporary.error())
        throw VaultFileError(temporary.error(), folder);
    if (const int code = temporary.write(diff.newContent.toUtf8()))
        throw VaultFileError(code, real);
    // The note may have been swapped for a link out of the vault while we wrote: check again
    // just before the rename, which then replaces the real file and never follows a link.
    const auto again = m_scanner.file(diff.path);
    if (!again || again->url != real)
        throw VaultError(VaultError::Kind::OutsideVault);
    if (const int code = temporary.replace(real))
        throw VaultFileError(code, real);

    AppliedDiff result;
    try {
        reindex(QStringList{diff.path});
    } catch (...) {
        result.reindexError = std::current_exception();
    }
    return result;
}

} // namespace VaultKit

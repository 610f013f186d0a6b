// The note parser: a YAML-like front matter, ATX headings, fences, code spans, wiki links, hash tags.
#include "VaultKit/MarkdownParser.hpp"

#include "VaultKit/MarkdownScan.hpp"
#include "VaultKit/Text.hpp"

#include <QRegularExpression>

#include <algorithm>

namespace VaultKit {

namespace {

// With this option `\s` also matches Unicode spaces such as the no-break space, not just the ASCII
// ones.
constexpr auto patternOptions = QRegularExpression::UseUnicodePropertiesOption;

// White space after the hashes is required, so "#tag" stays body text, as does a run of seven
// hashes.
const QRegularExpression &headingPattern()
{
    static const QRegularExpression re(QStringLiteral("^ {0,3}#{1,6}\\s+"), patternOptions);
    return re;
}
// The hashes must follow white space: "Title ##" is cut to "Title", but "About C#" keeps its
// ending.
const QRegularExpression &closingHashesPattern()
{
    static const QRegularExpression re(QStringLiteral("\\s+#+\\s*$"), patternOptions);
    return re;
}
// The back-reference makes a span end with as many backticks as opened it, so "``a`b``" is removed
// whole despite the single backtick inside.
const QRegularExpression &codeSpanPattern()
{
    static const QRegularExpression re(QStringLiteral("(`+).*?\\1"), patternOptions);
    return re;
}

// Tells numbers from tags: "2024/05" is rejected while "v2" is kept, because a single other
// character is enough.
bool isDigitsOrSlashes(const QString &capture)
{
    // Surrogate pairs are walked as whole code points: numeric characters outside the BMP exist.
    const QList<uint> points = capture.toUcs4();
    return std::all_of(points.begin(), points.end(), [](uint c) {
        const QChar::Category category = QChar::category(char32_t(c));
        return c == '/' || category == QChar::Number_DecimalDigit || category == QChar::Number_Letter ||
               category == QChar::Number_Other;
    });
}

QString titleOf(const QString &filename)
{
    QString name = filename.mid(filename.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place is not taken for an extension, so ".hidden" keeps its name, while
    // "notes/a.b.md" becomes "a.b".
    if (dot > 0)
        name.truncate(dot);
    return name;
}

// State carried from line to line. `buffer` collects the text below the current `heading`, and
// `fenceRun` is the length of the run that opened the current fence, with 0 meaning outside a
// fence.
struct Walk
{
    ParsedNote note;
    QStringList buffer;
    std::optional<QString> heading;
    int level = 0;
    QChar fenceChar;
    qsizetype fenceRun = 0;
    QStringList bodyTags;

    // Files the buffer under the current heading and level, so it has to run before either
    // changes. A heading with no text below it leaves no passage.
    void flush()
    {
        const QString text = Text::trimWhiteSpace(buffer.join(QLatin1Char('\n')));
        if (!text.isEmpty())
            note.passages.append(ParsedPassage{heading, level, text});
        buffer.clear();
    }

    // Works on its own copy of the line and strips it in stages: code spans first, then links,
    // then tags. Code therefore yields neither links nor tags, and the hash in "[[Note#Part]]" is
    // not read as a tag.
    void readLinksAndTags(QString line)
    {
        if (line.contains(QLatin1Char('`')))
            line.remove(codeSpanPattern());
        if (line.contains(QLatin1String("[["))) {
            for (const QString &inner : MarkdownScan::wikiLinkInners(line)) {
                WikiLink link;
                QString before = inner;
                // The alias is split off before the heading, so a hash inside the alias is left
                // alone: "Note#Part|see #1" gives target "Note", heading "Part" and alias "see
                // #1".
                const qsizetype bar = inner.indexOf(QLatin1Char('|'));
                if (bar >= 0) {
                    link.alias = inner.mid(bar + 1);
                    before = inner.left(bar);
                }
                const qsizetype hash = before.indexOf(QLatin1Char('#'));
                if (hash >= 0) {
                    link.heading = before.mid(hash + 1);
                    before.truncate(hash);
                }
                link.target = before;
                note.links.append(link);
            }
            line = MarkdownScan::removeWikiLinks(line);
        }
        if (!line.contains(QLatin1Char('#')))
            return;
        for (const QString &capture : MarkdownScan::tagCaptures(line))
            if (!isDigitsOrSlashes(capture))
                bodyTags.append(capture);
    }

    void bodyLine(const QString &line)
    {
        const QString trimmed = Text::trimSpaces(line);
        if (!trimmed.isEmpty()) {
            const QChar c = trimmed[0];
            if (c == QLatin1Char('`') || c == QLatin1Char('~')) {
                qsizetype run = 0;
                while (run < trimmed.size() && trimmed[run] == c)
                    ++run;
                // A fence closes only on the same character in a run at least as long as the
                // opening one, so three backticks inside a four-backtick fence are content. Fence
                // lines stay in the passage text, and a fence that never closes runs to the end of
                // the note.
                if (run >= 3) {
                    if (fenceRun == 0) {
                        fenceChar = c;
                        fenceRun = run;
                    } else if (c == fenceChar && run >= fenceRun) {
                        fenceRun = 0;
                    }
                    buffer.append(line);
                    return;
                }
            }
        }
        // Fenced lines go no further, so a "# comment" in a code sample starts no passage and adds
        // no tag.
        if (fenceRun > 0) {
            buffer.append(line);
            return;
        }
        // The cheap prefix test spares most lines the regular expression. The pattern then runs on
        // the untrimmed line, since an indent of four spaces must not count as a heading.
        const QRegularExpressionMatch match =
            trimmed.startsWith(QLatin1Char('#')) ? headingPattern().match(line) : QRegularExpressionMatch();
        if (match.hasMatch()) {
            // Must come before `level` and `heading` are replaced, or the text above would be
            // filed under the new heading.
            flush();
            level = int(match.captured(0).count(QLatin1Char('#')));
            QString rest = line.mid(match.capturedEnd(0));
            rest.remove(closingHashesPattern());
            heading = rest;
        } else {
            buffer.append(line);
        }
        // Heading lines are scanned too, so links and tags in a heading count for the note.
        readLinksAndTags(line);
    }
};

// Reads the lines between the delimiters into the front-matter map.
Frontmatter readFrontmatter(const QStringList &lines, qsizetype begin, qsizetype end)
{
    Frontmatter frontmatter;
    std::optional<QString> currentKey;
    for (qsizetype i = begin; i < end; ++i) {
        const QString &line = lines[i];
        const QString trimmed = Text::trimSpaces(line);
        // A dash item belongs to the key read last, whatever its indent. If that key held plain
        // text, the value becomes a list with just this item.
        if (trimmed.startsWith(QLatin1String("- ")) && currentKey) {
            const QString item = MarkdownParser::scalar(trimmed.mid(2));
            FrontmatterValue &value = frontmatter[*currentKey];
            if (value.isString())
                value = FrontmatterValue::list({item});
            else
                value.append(item);
            continue;
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Skipped lines leave `currentKey` as it was, so dash items after a blank line still join
        // their key.
        if (colon < 0 || line.startsWith(QLatin1Char(' ')))
            continue;
        const QString key = line.left(colon);
        const QString rest = Text::trimSpaces(line.mid(colon + 1));
        if (rest.startsWith(QLatin1Char('[')) && rest.endsWith(QLatin1Char(']')) && rest.size() >= 2)
            frontmatter.insert(key, FrontmatterValue::list(MarkdownParser::list(rest.mid(1, rest.size() - 2))));
        else if (!rest.isEmpty())
            frontmatter.insert(key, FrontmatterValue::string(MarkdownParser::scalar(rest)));
        else
            frontmatter.insert(key, FrontmatterValue::list({}));
        // A key with nothing after its colon was stored as an empty list just above, ready for the
        // dash items that may follow.
        currentKey = key;
    }
    return frontmatter;
}

} // namespace

QString MarkdownParser::scalar(const QString &text)
{
    const QString trimmed = Text::trimSpaces(text);
    // The length test keeps a lone quote character from being taken as both the opening and the
    // closing one.
    if (trimmed.size() >= 2) {
        const QChar first = trimmed.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && trimmed.back() == first)
            return trimmed.mid(1, trimmed.size() - 2);
    }
    return trimmed;
}

// A null `quote` means outside quotes. Quote characters stay in the piece so that `scalar` can
// strip the pair afterwards: `"a, b", c` gives "a, b" and "c". A comma at the very end adds no
// empty item.
QStringList MarkdownParser::list(const QString &text)
{
    QStringList result;
    QString piece;
    QChar quote;
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            if (quote.isNull())
                quote = c;
            else if (quote == c)
                quote = QChar();
            piece.append(c);
        } else if (c == QLatin1Char(',') && quote.isNull()) {
            result.append(scalar(piece));
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    if (!piece.isEmpty())
        result.append(scalar(piece));
    return result;
}

QStringList MarkdownParser::values(const Frontmatter &frontmatter, const QString &key)
{
    const auto it = frontmatter.constFind(key);
    if (it == frontmatter.cend())
        return {};
    if (!it->isString())
        return it->items();
    // Tags written as plain text also split at white space, so "work home" is two tags; under
    // other keys only commas separate, and an alias "Big Plan" stays whole.
    if (key == QLatin1String("tags")) {
        QStringList pieces;
        QString piece;
        for (const QChar c : it->text()) {
            if (c == QLatin1Char(',') || Text::isSpace(c)) {
                if (!piece.isEmpty())
                    pieces.append(piece);
                piece.clear();
            } else {
                piece.append(c);
            }
        }
        if (!piece.isEmpty())
            pieces.append(piece);
        return pieces;
    }
    return list(it->text());
}

ParsedNote MarkdownParser::parse(const QString &input, const QString &filename)
{
    QString text = input.normalized(QString::NormalizationForm_C);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList lines = text.split(QLatin1Char('\n'));

    Walk walk;
    qsizetype bodyStart = 0;
    // Splitting gives at least one line even for empty input, so `first()` is valid.
    if (lines.first() == QLatin1String("---")) {
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Front matter counts only once its closing line is found. Without one `bodyStart`
            // stays 0 and the opening "---" is read as body text.
            if (lines[i] == QLatin1String("---") || lines[i] == QLatin1String("...")) {
                walk.note.frontmatter = readFrontmatter(lines, 1, i);
                bodyStart = i + 1;
                break;
            }
        }
    }
    for (qsizetype i = bodyStart; i < lines.size(); ++i)
        walk.bodyLine(lines[i]);
    // No heading follows the last passage, so it has to be flushed here.
    walk.flush();

    ParsedNote &note = walk.note;
    note.title = titleOf(filename);
    QStringList tags;
    for (const QString &tag : values(note.frontmatter, QStringLiteral("tags")))
        tags.append(Text::trimCharacter(tag, QLatin1Char('#')));
    tags.append(walk.bodyTags);
    QStringList normalised;
    normalised.reserve(tags.size());
    // Normalised again because lower-casing can leave text that is no longer in composed form;
    // "Work" and "work " then both become "work".
    for (const QString &tag : tags)
        normalised.append(Text::trimWhiteSpace(tag).toLower().normalized(QString::NormalizationForm_C));
    std::sort(normalised.begin(), normalised.end(), Text::lessUtf8);
    // `std::unique` drops only neighbouring duplicates, so it depends on the sort before it.
    normalised.erase(std::unique(normalised.begin(), normalised.end()), normalised.end());
    note.tags = normalised;
    note.aliases = values(note.frontmatter, QStringLiteral("aliases"));
    return std::move(walk.note);
}

} // namespace VaultKit

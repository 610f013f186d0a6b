// Feeds arbitrary bytes to the note parser and checks the promises its callers rely on, and that
// the hand-written line scanners agree with the regular expressions they stand for.
#include "VaultKit/MarkdownParser.hpp"
#include "VaultKit/MarkdownScan.hpp"

#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

namespace {

QStringList captures(const QRegularExpression &re, const QString &line)
{
    QStringList found;
    auto matches = re.globalMatch(line);
    while (matches.hasNext())
        found.append(matches.next().captured(1));
    return found;
}

void checkScanners(const QString &line)
{
    static const QRegularExpression wikiLink(QStringLiteral("\\[\\[([^\\]]+)\\]\\]"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression wikiLinkRemoval(QStringLiteral("\\[\\[.*?\\]\\]"),
                                                    QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression tag(QStringLiteral("(?<![\\p{L}\\p{N}_/:#])#([\\p{L}\\p{N}_/-]+)"),
                                        QRegularExpression::UseUnicodePropertiesOption);
    if (VaultKit::MarkdownScan::wikiLinkInners(line) != captures(wikiLink, line))
        std::abort();
    QString removed = line;
    removed.remove(wikiLinkRemoval);
    if (VaultKit::MarkdownScan::removeWikiLinks(line) != removed)
        std::abort();
    if (VaultKit::MarkdownScan::tagCaptures(line) != captures(tag, line))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &line : text.split(QLatin1Char('\n')))
        checkScanners(line);
    const VaultKit::ParsedNote note = VaultKit::MarkdownParser::parse(text, QStringLiteral("Folder/Fuzz.md"));
    if (note.title != QLatin1String("Fuzz"))
        std::abort();
    for (const VaultKit::ParsedPassage &passage : note.passages) {
        // Never empty, trimmed, and a heading exactly when the level says so.
        if (passage.text.isEmpty() || passage.text != passage.text.trimmed())
            std::abort();
        if (passage.level < 0 || passage.level > 6 || passage.heading.has_value() != (passage.level > 0))
            std::abort();
    }
    for (qsizetype i = 0; i < note.tags.size(); ++i) {
        if (note.tags[i] != note.tags[i].toLower() || (i > 0 && note.tags[i - 1].toUtf8() >= note.tags[i].toUtf8()))
            std::abort();
    }
    for (const VaultKit::WikiLink &link : note.links) {
        if (link.target.contains(QLatin1Char('|')) || link.target.contains(QLatin1Char('#')) ||
            link.target.contains(QLatin1Char(']')))
            std::abort();
    }
    return 0;
}

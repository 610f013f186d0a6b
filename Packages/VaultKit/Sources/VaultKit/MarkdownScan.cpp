// The parser's hand-written scanners.
#include "VaultKit/MarkdownScan.hpp"

#include "VaultKit/Text.hpp"

namespace VaultKit::MarkdownScan {

namespace {

// The code point that ends just before `index`, or 0 at the start.
char32_t pointBefore(const QString &text, qsizetype index)
{
    if (index <= 0)
        return 0;
    const QChar last = text[index - 1];
    if (last.isLowSurrogate() && index >= 2 && text[index - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[index - 2], last);
    return last.unicode();
}

// The code point at `index` and its length in UTF-16 units.
char32_t pointAt(const QString &text, qsizetype index, int &length)
{
    const QChar first = text[index];
    if (first.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
        length = 2;
        return QChar::surrogateToUcs4(first, text[index + 1]);
    }
    length = 1;
    return first.unicode();
}

} // namespace

QStringList wikiLinkInners(const QString &line)
{
    QStringList inners;
    const qsizetype size = line.size();
    qsizetype start = 0;
    while ((start = line.indexOf(QLatin1String("[["), start)) >= 0) {
        qsizetype end = start + 2;
        while (end < size && line[end] != QLatin1Char(']'))
            ++end;
        if (end > start + 2 && end + 1 < size && line[end + 1] == QLatin1Char(']')) {
            inners.append(line.mid(start + 2, end - start - 2));
            start = end + 2;
        } else {
            ++start;
        }
    }
    return inners;
}

QString removeWikiLinks(const QString &line)
{
    QString result;
    qsizetype copied = 0;
    qsizetype start = 0;
    while ((start = line.indexOf(QLatin1String("[["), start)) >= 0) {
        const qsizetype close = line.indexOf(QLatin1String("]]"), start + 2);
        if (close < 0)
            break;
        result += QStringView(line).mid(copied, start - copied);
        copied = start = close + 2;
    }
    if (copied == 0)
        return line;
    result += QStringView(line).mid(copied);
    return result;
}

QStringList tagCaptures(const QString &line)
{
    QStringList captures;
    const qsizetype size = line.size();
    qsizetype index = 0;
    while ((index = line.indexOf(QLatin1Char('#'), index)) >= 0) {
        const char32_t before = pointBefore(line, index);
        if (before == '_' || before == '/' || before == ':' || before == '#' || Text::isLetterOrNumber(before)) {
            ++index;
            continue;
        }
        qsizetype end = index + 1;
        while (end < size) {
            int length = 1;
            const char32_t c = pointAt(line, end, length);
            if (!(c == '_' || c == '/' || c == '-' || Text::isLetterOrNumber(c)))
                break;
            end += length;
        }
        if (end == index + 1) {
            ++index;
            continue;
        }
        captures.append(line.mid(index + 1, end - index - 1));
        index = end;
    }
    return captures;
}

} // namespace VaultKit::MarkdownScan

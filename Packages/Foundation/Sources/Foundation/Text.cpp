// Text rules shared by every module of the core.
#include "Foundation/Text.hpp"

#include <QCryptographicHash>
#include <QList>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <charconv>
#include <cmath>
#include <cstring>

#include <unicode/uchar.h>

namespace Foundation::Text {

int graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QStringList numericCharacters(const QString &text)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype end = 0;
    while ((end = finder.toNextBoundary()) != -1) {
        const QStringView cluster = QStringView(text).mid(start, end - start);
        start = end;
        const char32_t first = cluster.size() >= 2 && cluster[0].isHighSurrogate() && cluster[1].isLowSurrogate()
                                   ? QChar::surrogateToUcs4(cluster[0], cluster[1])
                                   : cluster[0].unicode();
        // ICU answers the numeric-type question exactly; QChar::isNumber misses Han numerals.
        if (u_getIntPropertyValue(UChar32(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE)
            out.append(cluster.toString());
    }
    return out;
}

QString graphemePrefix(const QString &text, int count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        position = next;
        ++seen;
    }
    return text.left(position);
}

QString folded(const QString &text)
{
    return text.toCaseFolded().normalized(QString::NormalizationForm_C);
}

bool containsFolded(const QString &haystack, const QString &needle)
{
    if (needle.isEmpty())
        return false;
    const QString foldedNeedle = folded(needle);
    if (foldedNeedle.isEmpty())
        return false;
    return folded(haystack).contains(foldedNeedle);
}

bool equalFolded(const QString &a, const QString &b)
{
    return folded(a) == folded(b);
}

QString trimWhiteSpace(const QString &text)
{
    return text.trimmed();
}

namespace {
bool isSpaceOrTab(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}
} // namespace

QString trimSpacesAndTabs(const QString &text)
{
    // Every space separator is in the BMP and no surrogate is one, so UTF-16 units can be tested
    // one by one without splitting a character.
    const auto space = [](QChar c) { return isSpaceOrTab(c.unicode()); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && space(text[begin]))
        ++begin;
    while (end > begin && space(text[end - 1]))
        --end;
    return (begin == 0 && end == text.size()) ? text : text.mid(begin, end - begin);
}

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

int compareUtf8(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    const int common = std::memcmp(x.constData(), y.constData(), size_t(std::min(x.size(), y.size())));
    if (common != 0)
        return common < 0 ? -1 : 1;
    if (x.size() == y.size())
        return 0;
    return x.size() < y.size() ? -1 : 1;
}

QString numberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    char buffer[400];
    const double magnitude = std::fabs(value);
    const bool fixed = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      fixed ? std::chars_format::fixed : std::chars_format::scientific);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (fixed && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString newIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace Foundation::Text

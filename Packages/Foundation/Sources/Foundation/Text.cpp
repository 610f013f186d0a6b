// Text rules shared by every module of the core.
#include "Foundation/Text.hpp"

#include <QCryptographicHash>
#include <QList>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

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

QString visibleControls(const QString &text, Lines lines)
{
    const auto isControl = [lines](char16_t c) {
        if (lines == Lines::keep && (c == u'\n' || c == u'\t'))
            return false;
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
               c == 0x200E || c == 0x200F || c == 0x061C;
    };
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString visible;
    visible.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (!isControl(c.unicode()))
            visible += c;
        else if (c.unicode() <= 0xFF)
            visible += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
        else
            visible += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
    }
    return visible;
}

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
    // What trimming would leave nothing of, without making the trimmed copy: asked of every job on
    // every check.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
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

namespace {

// Room for the longest fixed form of a double (about 310 digits) and ".0".
struct NumberChars
{
    char buffer[400];
    qsizetype size = 0;
};

void appendText(NumberChars &out, std::string_view text)
{
    std::memcpy(out.buffer + out.size, text.data(), text.size());
    out.size += qsizetype(text.size());
}

void appendDigits(NumberChars &out, double value, std::optional<std::chars_format> format)
{
    char *end = out.buffer + sizeof out.buffer - 2;
    const auto result = format ? std::to_chars(out.buffer + out.size, end, value, *format)
                               : std::to_chars(out.buffer + out.size, end, value);
    out.size = result.ptr - out.buffer;
}

void appendFraction(NumberChars &out)
{
    if (std::string_view(out.buffer, size_t(out.size)).find('.') == std::string_view::npos)
        appendText(out, ".0");
}

NumberChars layOut(double value, NumberForm form)
{
    NumberChars out;
    switch (form) {
    case NumberForm::Readable: {
        if (std::isnan(value)) {
            appendText(out, "nan");
            break;
        }
        if (std::isinf(value)) {
            appendText(out, value < 0 ? "-inf" : "inf");
            break;
        }
        const double magnitude = std::fabs(value);
        const bool fixed = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
        appendDigits(out, value, fixed ? std::chars_format::fixed : std::chars_format::scientific);
        if (fixed)
            appendFraction(out);
        break;
    }
    case NumberForm::Whole: {
        const bool whole = std::isfinite(value) && std::trunc(value) == value;
        appendDigits(out, value, whole ? std::optional(std::chars_format::fixed) : std::nullopt);
        break;
    }
    case NumberForm::Fixed:
        appendDigits(out, value, std::chars_format::fixed);
        appendFraction(out);
        break;
    }
    return out;
}

} // namespace

QString numberText(double value, NumberForm form)
{
    const NumberChars chars = layOut(value, form);
    return QString::fromLatin1(chars.buffer, chars.size);
}

QByteArray numberBytes(double value, NumberForm form)
{
    const NumberChars chars = layOut(value, form);
    return QByteArray(chars.buffer, chars.size);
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

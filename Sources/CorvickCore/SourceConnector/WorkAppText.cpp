#include "CorvickCore/SourceConnector/WorkAppText.hpp"

#include <string_view>

namespace Corvick::WorkAppText {

namespace {
// What starts at an "&": the end of the reference (past its ";"), or -1 when none starts there,
// and the character it stands for when it is usable.
struct Reference
{
    qsizetype end = -1;
    bool usable = false;
    char32_t scalar = 0;
};

int digitValue(char16_t c, bool hex)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (hex && c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (hex && c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// "&#x" hex digits ";", "&#" decimal digits ";", or one of the names followed by ";".
Reference referenceAt(QStringView text, qsizetype at)
{
    const qsizetype n = text.size();
    qsizetype i = at + 1;
    if (i < n && text[i] == u'#') {
        const bool hex = i + 1 < n && text[i + 1] == u'x';
        i += hex ? 2 : 1;
        const qsizetype digits = i;
        quint64 value = 0;
        bool overflow = false;
        for (; i < n; ++i) {
            const int digit = digitValue(text[i].unicode(), hex);
            if (digit < 0)
                break;
            // Read as 32 bits: anything longer is not a character.
            if (!overflow) {
                value = value * (hex ? 16 : 10) + quint64(digit);
                overflow = value > 0xFFFFFFFFull;
            }
        }
        if (i == digits || i == n || text[i] != u';')
            return {};
        Reference reference{i + 1, false, 0};
        reference.usable = !overflow && value < 0x110000 && (value < 0xD800 || value > 0xDFFF);
        reference.scalar = value == 0 ? U'\uFFFD' : char32_t(value);
        return reference;
    }
    static constexpr struct
    {
        std::u16string_view name;
        char16_t character;
    } names[] = {{u"amp;", u'&'},  {u"lt;", u'<'},    {u"gt;", u'>'},
                 {u"quot;", u'"'}, {u"apos;", u'\''}, {u"nbsp;", u' '}};
    const QStringView rest = text.mid(i);
    for (const auto &[name, character] : names)
        if (rest.startsWith(QStringView(name)))
            return {i + qsizetype(name.size()), true, character};
    return {};
}

bool pairedSurrogates(QStringView text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate())
            continue;
        if (c.isLowSurrogate() || i + 1 == n || !text[i + 1].isLowSurrogate())
            return false;
        ++i;
    }
    return true;
}
} // namespace

QString decode(const QString &text)
{
    const qsizetype first = text.indexOf(QLatin1Char('&'));
    // Text that is not well-formed UTF-16 (a surrogate without its other half) is left as it is.
    if (first < 0 || !pairedSurrogates(text))
        return text;
    const QStringView view(text);
    QString result;
    qsizetype copied = 0;
    for (qsizetype at = first; at >= 0; at = text.indexOf(QLatin1Char('&'), at + 1)) {
        const Reference reference = referenceAt(view, at);
        // An unusable number stays as written; the next "&" can only come after it.
        if (!reference.usable)
            continue;
        if (result.isNull())
            result.reserve(text.size());
        result.append(view.mid(copied, at - copied));
        if (QChar::requiresSurrogates(reference.scalar)) {
            result.append(QChar(QChar::highSurrogate(reference.scalar)));
            result.append(QChar(QChar::lowSurrogate(reference.scalar)));
        } else {
            result.append(QChar(char16_t(reference.scalar)));
        }
        copied = reference.end;
        at = reference.end - 1;
    }
    if (copied == 0)
        return text;
    result.append(view.mid(copied));
    return result;
}

} // namespace Corvick::WorkAppText

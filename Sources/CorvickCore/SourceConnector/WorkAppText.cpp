#include "CorvickCore/SourceConnector/WorkAppText.hpp"

#include <QRegularExpression>

#include <optional>

namespace Corvick::WorkAppText {

namespace {
std::optional<quint32> parseNumber(QStringView digits, int base)
{
    if (digits.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : digits) {
        const int digit = c.isDigit() ? c.unicode() - u'0' : (c.toLower().unicode() - u'a' + 10);
        value = value * quint64(base) + quint64(digit);
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return quint32(value);
}

QString replacementFor(QStringView inner)
{
    if (inner == u"amp")
        return QStringLiteral("&");
    if (inner == u"lt")
        return QStringLiteral("<");
    if (inner == u"gt")
        return QStringLiteral(">");
    if (inner == u"quot")
        return QStringLiteral("\"");
    if (inner == u"apos")
        return QStringLiteral("'");
    if (inner == u"nbsp")
        return QStringLiteral(" ");
    const bool hex = inner.startsWith(u"#x");
    const auto number = parseNumber(inner.mid(hex ? 2 : 1), hex ? 16 : 10);
    if (!number || *number >= 0x110000 || (*number >= 0xD800 && *number <= 0xDFFF))
        return {};
    const char32_t scalar = *number == 0 ? U'\uFFFD' : char32_t(*number);
    return QString::fromUcs4(&scalar, 1);
}
} // namespace

QString decode(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    static const QRegularExpression reference(QStringLiteral("&(#x[0-9a-fA-F]+|#[0-9]+|amp|lt|gt|quot|apos|nbsp);"));
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    auto it = reference.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        const QString replacement = replacementFor(match.capturedView(1));
        // An unusable number keeps its match as written.
        if (replacement.isEmpty())
            continue;
        result.append(QStringView(text).mid(copied, match.capturedStart(0) - copied));
        result.append(replacement);
        copied = match.capturedEnd(0);
    }
    result.append(QStringView(text).mid(copied));
    return result;
}

} // namespace Corvick::WorkAppText

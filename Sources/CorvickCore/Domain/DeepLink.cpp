// The deep-link form, parsed by hand: QUrl lower-cases hosts and re-normalises escapes, and a link
// from outside must be refused unless it is exactly of our form.
#include "CorvickCore/Domain/DeepLink.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <QList>
#include <QStringDecoder>

namespace Corvick {

namespace {
constexpr std::array<const char16_t *, 5> hostWords{u"loop", u"person", u"project", u"routine", u"run"};

bool isAsciiAlpha(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

int hexValue(QChar c)
{
    if (isAsciiDigit(c))
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

bool isKept(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// A character that may stand unescaped in the path: RFC 3986 pchar and "/", plus the non-ASCII
// letters, marks and numbers that `url()` leaves as they are.
bool isPathCharacter(char32_t c)
{
    if (c >= 0x80)
        return isKept(c);
    const QChar q{char16_t(c)};
    return isAsciiAlpha(q) || isAsciiDigit(q) || QStringView(u"-._~!$&'()*+,;=:@/").contains(q);
}

// Decodes %XX escapes; nothing on a malformed escape or bytes that are not UTF-8.
std::optional<QString> decode(QStringView encoded)
{
    QByteArray bytes;
    qsizetype i = 0;
    while (i < encoded.size()) {
        if (encoded[i] != u'%') {
            qsizetype end = i;
            while (end < encoded.size() && encoded[end] != u'%')
                ++end;
            bytes.append(encoded.mid(i, end - i).toUtf8());
            i = end;
            continue;
        }
        if (i + 2 >= encoded.size())
            return std::nullopt;
        const int high = hexValue(encoded[i + 1]);
        const int low = hexValue(encoded[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char(high * 16 + low));
        i += 3;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
} // namespace

std::optional<DeepLink> DeepLink::parse(const QString &url)
{
    const qsizetype colon = url.indexOf(u':');
    if (colon <= 0 || !isAsciiAlpha(url[0]))
        return std::nullopt;
    for (qsizetype i = 1; i < colon; ++i)
        if (!isAsciiAlpha(url[i]) && !isAsciiDigit(url[i]) && !QStringView(u"+-.").contains(url[i]))
            return std::nullopt;
    if (QStringView(url).left(colon).compare(u"corvick", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QStringView rest = QStringView(url).mid(colon + 1);
    // A bare "?" or "#" counts as a query or fragment.
    if (rest.contains(u'?') || rest.contains(u'#') || !rest.startsWith(u"//"))
        return std::nullopt;
    const QStringView afterSlashes = rest.mid(2);
    const qsizetype slash = afterSlashes.indexOf(u'/');
    const QStringView host = slash < 0 ? afterSlashes : afterSlashes.left(slash);
    if (host.contains(u'@') || host.contains(u':'))
        return std::nullopt; // a user, a password or a port
    if (slash < 0)
        return std::nullopt; // no path
    const QStringView encoded = afterSlashes.mid(slash + 1);
    const QList<uint> points = encoded.toUcs4();
    for (uint c : points)
        if (c != u'%' && !isPathCharacter(c))
            return std::nullopt;
    const auto id = decode(encoded);
    if (!id || id->isEmpty())
        return std::nullopt;
    const auto kind = Words::find<Kind>(hostWords, host);
    if (!kind)
        return std::nullopt;
    return DeepLink{*kind, *id};
}

QString DeepLink::url() const
{
    QString encoded;
    for (char32_t c : id.toUcs4()) {
        if (isKept(c)) {
            encoded.append(QString::fromUcs4(&c, 1));
            continue;
        }
        for (const char byte : QString::fromUcs4(&c, 1).toUtf8())
            encoded.append(QStringLiteral("%%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0')).toUpper());
    }
    return QStringLiteral("corvick://") + Words::word(hostWords, kind) + QLatin1Char('/') + encoded;
}

} // namespace Corvick

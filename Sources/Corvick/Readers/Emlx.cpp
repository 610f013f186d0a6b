// Reading Mail's message files. Everything here is outside input: every step gives nothing, the
// bytes unchanged or replacement characters rather than failing, and recursion is bounded.
#include "Corvick/Readers/Emlx.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <QRegularExpression>

#include <cerrno>
#include <iconv.h>
#include <limits>

namespace Corvick::Emlx {

namespace {

// A whole decimal number with an optional sign, in 64 bits; nothing for anything else.
std::optional<qint64> wholeNumber(QStringView text)
{
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    if (at == text.size())
        return std::nullopt;
    // Accumulated as a negative number so that the lowest value fits too.
    qint64 value = 0;
    constexpr qint64 kLowest = std::numeric_limits<qint64>::min();
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = int(c - u'0');
        if (value < (kLowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == kLowest)
            return std::nullopt;
        return -value;
    }
    return value;
}

bool isBase64Character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QByteArray decodeBase64(QByteArrayView body)
{
    QByteArray kept;
    kept.reserve(body.size());
    for (const char c : body) {
        if (isBase64Character(c))
            kept.append(c);
    }
    // Strict from here: a length that is not a multiple of four, or "=" inside, is not base64.
    if (kept.size() % 4 != 0)
        return body.toByteArray();
    auto decoded =
        QByteArray::fromBase64Encoding(kept, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return body.toByteArray();
    return std::move(decoded.decoded);
}

QByteArray decodeQuotedPrintable(QByteArrayView body)
{
    QByteArray out;
    out.reserve(body.size());
    const qsizetype size = body.size();
    for (qsizetype i = 0; i < size;) {
        const char c = body[i];
        if (c == '=') {
            if (i + 1 < size && body[i + 1] == '\n') {
                i += 2;
                continue;
            }
            if (i + 2 < size && body[i + 1] == '\r' && body[i + 2] == '\n') {
                i += 3;
                continue;
            }
            if (i + 2 < size) {
                const int high = hexValue(body[i + 1]);
                const int low = hexValue(body[i + 2]);
                if (high >= 0 && low >= 0) {
                    out.append(char(high * 16 + low));
                    i += 3;
                    continue;
                }
            }
        }
        out.append(c);
        ++i;
    }
    return out;
}

// A charset name iconv may be asked about. The name comes from the message, so a name that could
// add iconv's "//IGNORE" or "//TRANSLIT" suffixes (and with them a lenient decoding) is refused.
bool plausibleCharsetName(const QByteArray &name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                             c == '_' || c == '.' || c == ':' || c == '+' || c == '(' || c == ')';
        if (!allowed)
            return false;
    }
    return true;
}

// Strict conversion to UTF-8; none when the name is unknown or the bytes do not decode. A
// descriptor per call: an iconv_t keeps conversion state and must not be shared between threads.
std::optional<QByteArray> iconvToUtf8(QByteArrayView bytes, const QByteArray &name)
{
    iconv_t descriptor = iconv_open("UTF-8", name.constData());
    if (descriptor == iconv_t(-1))
        return std::nullopt;
    QByteArray out(bytes.size() * 2 + 16, Qt::Uninitialized);
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    size_t written = 0;
    bool ok = true;
    bool flushing = false;
    for (;;) {
        char *target = out.data() + written;
        size_t outLeft = size_t(out.size()) - written;
        // The final call with no input writes any closing sequence of a stateful encoding.
        const size_t rc = flushing ? iconv(descriptor, nullptr, nullptr, &target, &outLeft)
                                   : iconv(descriptor, &in, &inLeft, &target, &outLeft);
        written = size_t(out.size()) - outLeft;
        if (rc != size_t(-1)) {
            if (flushing)
                break;
            flushing = true;
            continue;
        }
        if (errno != E2BIG) {
            ok = false;
            break;
        }
        out.resize(out.size() * 2);
    }
    iconv_close(descriptor);
    if (!ok)
        return std::nullopt;
    out.truncate(qsizetype(written));
    return out;
}

// The same as removing every match of `(?is)<(style|script|head)[^>]*>.*?</\1>` from left to
// right, in linear time. Through the regular expression, every "<style" without a closing tag
// searched to the end of the text again: a megabyte of unclosed tags took half a minute.
QString withoutHiddenElements(const QString &text)
{
    static const QLatin1String kNames[] = {QLatin1String("style"), QLatin1String("script"), QLatin1String("head")};
    constexpr qsizetype kNever = std::numeric_limits<qsizetype>::max();
    // A search for the closing tag of kNames[k] that starts here or later finds nothing.
    qsizetype noClosingFrom[3] = {kNever, kNever, kNever};
    // The last '>' found and where that search started: every start in between finds the same one.
    qsizetype greaterFrom = kNever;
    qsizetype greaterAt = -1;
    const auto nextGreater = [&](qsizetype from) -> qsizetype {
        if (from >= greaterFrom && from <= greaterAt)
            return greaterAt;
        if (greaterAt < 0 && from >= greaterFrom)
            return -1;
        greaterFrom = from;
        greaterAt = text.indexOf(u'>', from);
        return greaterAt;
    };

    QString out;
    qsizetype copied = 0;
    qsizetype at = text.indexOf(u'<');
    while (at >= 0) {
        qsizetype next = at + 1;
        for (int k = 0; k < 3; ++k) {
            const QLatin1String name = kNames[k];
            if (!QStringView(text).sliced(at + 1).startsWith(name, Qt::CaseInsensitive))
                continue;
            const qsizetype greater = nextGreater(at + 1 + name.size());
            if (greater < 0)
                continue;
            const qsizetype contents = greater + 1;
            if (contents >= noClosingFrom[k])
                continue;
            const QString closing = QStringLiteral("</") + text.mid(at + 1, name.size()) + u'>';
            const qsizetype close = text.indexOf(closing, contents, Qt::CaseInsensitive);
            if (close < 0) {
                noClosingFrom[k] = contents;
                continue;
            }
            out += QStringView(text).sliced(copied, at - copied);
            copied = close + closing.size();
            next = copied;
            break;
        }
        at = text.indexOf(u'<', next);
    }
    if (copied == 0)
        return text;
    out += QStringView(text).sliced(copied);
    return out;
}

QString lower(const QString &text)
{
    return text.toLower();
}

std::optional<QString> partAt(QByteArrayView bytes, int depth);

std::optional<QString> multipartText(const Split &message, const QString &type, int depth)
{
    if (depth >= kMaxNesting)
        return std::nullopt;
    const auto boundary = param(message.headers.value(QStringLiteral("content-type")), QStringLiteral("boundary"));
    if (!boundary)
        return std::nullopt;
    const QList<QByteArray> parts = multipart(message.body, *boundary);
    if (type.startsWith(QLatin1String("multipart/alternative"))) {
        for (const QByteArray &block : parts) {
            const Split inner = split(block);
            const auto contentType = inner.headers.constFind(QStringLiteral("content-type"));
            if (contentType != inner.headers.cend() && !lower(*contentType).startsWith(QLatin1String("text/plain")))
                continue;
            if (auto text = partAt(block, depth + 1); text && !text->isEmpty())
                return text;
        }
    }
    for (const QByteArray &block : parts) {
        const Split inner = split(block);
        if (lower(inner.headers.value(QStringLiteral("content-disposition"))).startsWith(QLatin1String("attachment")))
            continue;
        if (auto text = partAt(block, depth + 1); text && !text->isEmpty())
            return text;
    }
    return std::nullopt;
}

std::optional<QString> partAt(QByteArrayView bytes, int depth)
{
    const Split message = split(bytes);
    const QString contentType = message.headers.value(QStringLiteral("content-type"), QStringLiteral("text/plain"));
    const QString type = lower(contentType);
    if (type.startsWith(QLatin1String("multipart/")))
        return multipartText(message, type, depth);
    if (!type.startsWith(QLatin1String("text/")))
        return std::nullopt;
    const QByteArray decoded =
        decode(message.body, lower(message.headers.value(QStringLiteral("content-transfer-encoding"))));
    const QString text =
        decodeCharset(decoded, param(contentType, QStringLiteral("charset")).value_or(QStringLiteral("utf-8")));
    if (type.startsWith(QLatin1String("text/html")))
        return html(text);
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return plain;
}

} // namespace

std::optional<QByteArray> message(QByteArrayView file)
{
    const qsizetype lineFeed = file.indexOf('\n');
    if (lineFeed < 0)
        return std::nullopt;
    const QString countLine = Text::trimSpacesAndTabs(QString::fromUtf8(file.first(lineFeed)));
    const auto count = wholeNumber(countLine);
    if (!count || *count < 0)
        return std::nullopt;
    const qsizetype start = lineFeed + 1;
    const qint64 remaining = file.size() - start;
    return file.sliced(start, qsizetype(std::min(*count, remaining))).toByteArray();
}

Split split(QByteArrayView bytes)
{
    const qsizetype crlf = bytes.indexOf(QByteArrayView("\r\n\r\n"));
    const qsizetype lf = bytes.indexOf(QByteArrayView("\n\n"));
    qsizetype end = -1;
    qsizetype bodyStart = 0;
    if (crlf >= 0 && (lf < 0 || crlf < lf)) {
        end = crlf;
        bodyStart = crlf + 4;
    } else if (lf >= 0) {
        end = lf;
        bodyStart = lf + 2;
    }
    Split out;
    if (end < 0) {
        out.body = bytes.toByteArray();
        return out;
    }
    QString head = QString::fromUtf8(bytes.first(end));
    head.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList lines = head.split(u'\n', Qt::SkipEmptyParts);
    std::optional<QString> last;
    for (const QString &line : lines) {
        if ((line.startsWith(u' ') || line.startsWith(u'\t')) && last) {
            QString &value = out.headers[*last];
            value += u' ';
            value += Text::trimSpacesAndTabs(line);
            continue;
        }
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        QString name = line.left(colon).toLower();
        out.headers.insert(name, Text::trimSpacesAndTabs(line.mid(colon + 1)));
        last = std::move(name);
    }
    out.body = bytes.sliced(bodyStart).toByteArray();
    return out;
}

std::optional<QString> param(const QString &value, const QString &name)
{
    const QStringList pieces = value.split(u';', Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QString &piece = pieces[i];
        // Two parts at the first "=" that follows something, empty parts left out: leading "="
        // give nothing, and a value keeps every later "=" ("----=_Part_1").
        qsizetype start = 0;
        while (start < piece.size() && piece[start] == u'=')
            ++start;
        const qsizetype equals = piece.indexOf(u'=', start);
        if (start == piece.size() || equals < 0 || equals + 1 == piece.size())
            continue;
        if (Text::trimSpacesAndTabs(piece.mid(start, equals - start)).toLower() != name)
            continue;
        QStringView result = QStringView(piece).sliced(equals + 1);
        const auto trimmed = [](QChar c) { return c == u' ' || c == u'"' || c == u'\''; };
        while (!result.isEmpty() && trimmed(result.front()))
            result = result.sliced(1);
        while (!result.isEmpty() && trimmed(result.back()))
            result.chop(1);
        return result.toString();
    }
    return std::nullopt;
}

QList<QByteArray> multipart(QByteArrayView body, const QString &boundary)
{
    const QByteArray delimiter = QByteArrayLiteral("--") + boundary.toUtf8();
    QList<QByteArray> parts;
    qsizetype search = 0;
    std::optional<qsizetype> open;
    for (;;) {
        const qsizetype found = body.indexOf(delimiter, search);
        if (found < 0)
            break;
        if (open)
            parts.append(body.sliced(*open, found - *open).toByteArray());
        qsizetype after = found + delimiter.size();
        if (after + 1 < body.size() && body[after] == '-' && body[after + 1] == '-')
            break;
        while (after < body.size() && (body[after] == '\r' || body[after] == '\n'))
            ++after;
        open = after;
        search = after;
    }
    return parts;
}

QByteArray decode(QByteArrayView body, const QString &encoding)
{
    if (encoding == QLatin1String("base64"))
        return decodeBase64(body);
    if (encoding == QLatin1String("quoted-printable"))
        return decodeQuotedPrintable(body);
    return body.toByteArray();
}

QString decodeCharset(QByteArrayView bytes, const QString &charset)
{
    const QByteArray name = charset.toLatin1();
    if (name.compare("utf-8", Qt::CaseInsensitive) == 0 || !plausibleCharsetName(name))
        return QString::fromUtf8(bytes);
    if (const auto converted = iconvToUtf8(bytes, name))
        return QString::fromUtf8(*converted);
    return QString::fromUtf8(bytes);
}

QString html(const QString &text)
{
    static const QRegularExpression breaks(QStringLiteral("(?i)<br\\s*/?>|</(p|div|tr|li|h[1-6])>"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]+>"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression blankLines(QStringLiteral("\\n\\s*\\n(\\s*\\n)+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    struct Entity
    {
        const char16_t *entity;
        const char16_t *replacement;
    };
    // One after another in this order, so "&amp;lt;" ends as "<".
    static constexpr Entity kEntities[] = {
        {u"&nbsp;", u" "}, {u"&amp;", u"&"},   {u"&lt;", u"<"},     {u"&gt;", u">"},     {u"&quot;", u"\""},
        {u"&#39;", u"'"},  {u"&rsquo;", u"'"}, {u"&ldquo;", u"\""}, {u"&rdquo;", u"\""},
    };
    QString out = withoutHiddenElements(text);
    out.replace(breaks, QStringLiteral("\n"));
    out.replace(tags, QString());
    for (const Entity &entity : kEntities)
        out.replace(QString::fromUtf16(entity.entity), QString::fromUtf16(entity.replacement));
    out.replace(blanks, QStringLiteral(" "));
    out.replace(blankLines, QStringLiteral("\n\n"));
    return out;
}

std::optional<QString> part(QByteArrayView bytes)
{
    return partAt(bytes, 0);
}

} // namespace Corvick::Emlx

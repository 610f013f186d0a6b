// Reading Mail's message files. Everything here is outside input: every step gives nothing, the
// bytes unchanged or replacement characters rather than failing, and recursion is bounded.
#include "Corvick/Readers/Emlx.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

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

// The labels the WHATWG Encoding Standard maps to windows-1252 and to GBK.
const QSet<QByteArray> &windows1252Labels()
{
    static const QSet<QByteArray> labels{"ansi_x3.4-1968", "ascii",           "cp1252",     "cp819",     "csisolatin1",
                                         "ibm819",         "iso-8859-1",      "iso-ir-100", "iso8859-1", "iso88591",
                                         "iso_8859-1",     "iso_8859-1:1987", "l1",         "latin1",    "us-ascii",
                                         "windows-1252",   "x-cp1252"};
    return labels;
}

const QSet<QByteArray> &gbkLabels()
{
    static const QSet<QByteArray> labels{"chinese",    "csgb2312", "csiso58gb231280", "gb2312", "gb_2312",
                                         "gb_2312-80", "gbk",      "iso-ir-58",       "x-gbk"};
    return labels;
}

// windows-1252 as the standard decodes it: Latin-1, but 0x80 to 0x9F hold punctuation (the five
// bytes it leaves unassigned stand for themselves), so every byte decodes.
QString windows1252(QByteArrayView bytes)
{
    static constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *to = out.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *to++ = QChar(byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char16_t(byte));
    }
    return out;
}

// HTML's character references: numeric ones, and the named ones mail is written with (HTML 4's
// Latin-1 set, whose names follow U+00A0 to U+00FF in order, and its punctuation and symbols).
// One pass, so "&amp;lt;" reads "&lt;" as a browser shows it.
const QHash<QString, char32_t> &namedReferences()
{
    static const QHash<QString, char32_t> names = [] {
        QHash<QString, char32_t> table;
        static const char *const kLatin1[96] = {
            "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
            "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
            "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
            "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
            "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
            "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
            "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
            "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
            "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
            "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
        for (int i = 0; i < 96; ++i)
            table.insert(QString::fromLatin1(kLatin1[i]), char32_t(0xA0 + i));
        static const struct
        {
            const char *name;
            char32_t code;
        } kOthers[] = {
            {"quot", 0x22},     {"amp", 0x26},      {"apos", 0x27},     {"lt", 0x3C},       {"gt", 0x3E},
            {"OElig", 0x152},   {"oelig", 0x153},   {"Scaron", 0x160},  {"scaron", 0x161},  {"Yuml", 0x178},
            {"fnof", 0x192},    {"circ", 0x2C6},    {"tilde", 0x2DC},   {"ensp", 0x2002},   {"emsp", 0x2003},
            {"thinsp", 0x2009}, {"zwnj", 0x200C},   {"zwj", 0x200D},    {"lrm", 0x200E},    {"rlm", 0x200F},
            {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"sbquo", 0x201A},
            {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"bdquo", 0x201E},  {"dagger", 0x2020}, {"Dagger", 0x2021},
            {"bull", 0x2022},   {"hellip", 0x2026}, {"permil", 0x2030}, {"prime", 0x2032},  {"Prime", 0x2033},
            {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"euro", 0x20AC},   {"trade", 0x2122},  {"larr", 0x2190},
            {"rarr", 0x2192},   {"minus", 0x2212}};
        for (const auto &other : kOthers)
            table.insert(QString::fromLatin1(other.name), other.code);
        // These few read as plain keyboard characters, as they always have here.
        table.insert(QStringLiteral("nbsp"), u' ');
        table.insert(QStringLiteral("rsquo"), u'\'');
        table.insert(QStringLiteral("ldquo"), u'"');
        table.insert(QStringLiteral("rdquo"), u'"');
        return table;
    }();
    return names;
}

QString withCharacterReferences(const QString &text)
{
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(u'&'); at >= 0; at = text.indexOf(u'&', at + 1)) {
        const qsizetype semicolon = text.indexOf(u';', at + 1);
        if (semicolon < 0)
            break;
        if (semicolon - at > 12)
            continue;
        const QStringView name = QStringView(text).sliced(at + 1, semicolon - at - 1);
        std::optional<char32_t> code;
        if (name.size() > 1 && name.front() == u'#') {
            const bool hex = name.size() > 2 && (name[1] == u'x' || name[1] == u'X');
            bool ok = false;
            const uint value = name.sliced(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            if (ok)
                // The standard reads a reference to nothing, a surrogate or 0x80 to 0x9F as
                // windows-1252 would, or as the replacement character.
                code = value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ? char32_t(0xFFFD)
                       : value >= 0x80 && value < 0xA0
                           ? char32_t(windows1252(QByteArray(1, char(value))).front().unicode())
                           : char32_t(value);
        } else if (const auto found = namedReferences().constFind(name.toString());
                   found != namedReferences().constEnd()) {
            code = *found;
        }
        if (!code)
            continue;
        out.append(QStringView(text).sliced(copied, at - copied));
        out.append(QString::fromUcs4(&*code, 1));
        copied = semicolon + 1;
        at = semicolon;
    }
    out.append(QStringView(text).sliced(copied));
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

// Where a picture was: "[image: IMG_0412.jpeg]" by the name its disposition or its type gives,
// "[image]" without one.
QString imageMark(const Split &part)
{
    const QString name =
        param(part.headers.value(QStringLiteral("content-disposition")), QStringLiteral("filename"))
            .value_or(
                param(part.headers.value(QStringLiteral("content-type")), QStringLiteral("name")).value_or(QString()))
            .trimmed();
    return name.isEmpty() ? QStringLiteral("[image]") : QStringLiteral("[image: ") + name + u']';
}

// Text sent as format=flowed (RFC 3676) with its soft line breaks joined: a line that ends in a
// space goes on in the next line of the same quote depth, less that space when DelSp is yes. Quoted
// lines come back with one "> " per level, space-stuffing undone, and the signature separator "-- "
// is never joined.
QString unflowed(const QString &text, bool deleteSpace)
{
    QStringList out;
    std::optional<std::pair<int, QString>> open;
    const auto close = [&] {
        if (!open)
            return;
        out.append(open->first == 0 ? open->second : QString(open->first, u'>') + u' ' + open->second);
        open.reset();
    };
    for (const QString &line : text.split(u'\n')) {
        int depth = 0;
        while (depth < line.size() && line.at(depth) == u'>')
            ++depth;
        QString content = line.mid(depth);
        if (content.startsWith(u' '))
            content.remove(0, 1);
        const bool flowed = content.endsWith(u' ') && content != QLatin1String("-- ");
        if (flowed && deleteSpace)
            content.chop(1);
        if (open && open->first == depth)
            open->second += content;
        else {
            close();
            open.emplace(depth, content);
        }
        if (!flowed)
            close();
    }
    close();
    return out.join(u'\n');
}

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
    // A mixed body is read whole, in order: iPhone Mail writes text, a photo and more text as
    // three parts, and the words after the photo are the sender's as much as those before it. A
    // photo leaves its name where it was.
    const bool mixed = type.startsWith(QLatin1String("multipart/mixed"));
    std::optional<QString> read;
    for (const QByteArray &block : parts) {
        const Split inner = split(block);
        std::optional<QString> text;
        if (mixed && lower(inner.headers.value(QStringLiteral("content-type"))).startsWith(QLatin1String("image/")))
            text = imageMark(inner);
        else if (lower(inner.headers.value(QStringLiteral("content-disposition")))
                     .startsWith(QLatin1String("attachment")))
            continue;
        else
            text = partAt(block, depth + 1);
        if (!text || text->isEmpty())
            continue;
        if (!mixed)
            return text;
        if (!read) {
            read = std::move(text);
            continue;
        }
        while (read->endsWith(u'\n') || read->endsWith(u'\r'))
            read->chop(1);
        *read += u'\n';
        *read += *text;
    }
    return read;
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
    if (param(contentType, QStringLiteral("format"))
            .value_or(QString())
            .compare(QLatin1String("flowed"), Qt::CaseInsensitive) == 0)
        return unflowed(plain, param(contentType, QStringLiteral("delsp"))
                                       .value_or(QString())
                                       .compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0);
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
    const QByteArray name = charset.trimmed().toLatin1().toLower();
    if (name == "utf-8" || name == "utf8" || name == "unicode-1-1-utf-8" || !plausibleCharsetName(name))
        return QString::fromUtf8(bytes);
    // Mail readers decode a label as the WHATWG Encoding Standard says: Latin-1 and ASCII labels
    // mean windows-1252 (senders label Windows text so, curly quotes and dashes included), and
    // GB2312 labels mean GBK, whose decoder is GB18030's.
    if (windows1252Labels().contains(name))
        return windows1252(bytes);
    const QByteArray iconvName = gbkLabels().contains(name) ? QByteArrayLiteral("GB18030") : name;
    if (const auto converted = iconvToUtf8(bytes, iconvName))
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
    QString out = withoutHiddenElements(text);
    out.replace(breaks, QStringLiteral("\n"));
    out.replace(tags, QString());
    out = withCharacterReferences(out);
    out.replace(blanks, QStringLiteral(" "));
    out.replace(blankLines, QStringLiteral("\n\n"));
    return out;
}

std::optional<QString> part(QByteArrayView bytes)
{
    return partAt(bytes, 0);
}

} // namespace Corvick::Emlx

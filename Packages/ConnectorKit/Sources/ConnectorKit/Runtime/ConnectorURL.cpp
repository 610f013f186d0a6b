/*
 * Wraps libcurl's URL parser: parse, resolve and withQuery each take a fresh handle, give it at
 * once to a ConnectorURL that will free it, and change it through url_set before the object is
 * returned. Reads go through part, which copies libcurl's string into a QString. Copies of a
 * ConnectorURL share one handle, which works because no method alters it once the object has been
 * handed out. The free functions at the end work on text alone: a decoder used for query items and
 * two encoders that differ in what they leave as it is.
 */
#include "ConnectorKit/Runtime/ConnectorURL.hpp"

#include "ConnectorKit/Runtime/LibcurlOnFirstUse.hpp"

#include <QStringDecoder>

namespace ConnectorKit {

namespace {
// Strings from url_get come from libcurl's allocator, so they go back through its own free rather
// than delete.
struct CurlFree
{
    void operator()(char *p) const { libcurl().free(p); }
};
} // namespace

// Takes ownership: the handle is cleaned up when the last copy of this object goes.
ConnectorURL::ConnectorURL(CURLU *handle)
    : handle_(handle, [](CURLU *h) { libcurl().url_cleanup(h); })
{
}

std::optional<ConnectorURL> ConnectorURL::parse(const QString &text)
{
    CURLU *h = libcurl().url();
    if (!h)
        return std::nullopt;
    // Made before the checks, so that each early return below frees the handle.
    ConnectorURL url(h);
    const QByteArray utf8 = text.toUtf8();
    // url_set reads a C string, so text with a NUL inside would be cut there and only its front
    // part parsed; it is refused instead.
    if (utf8.contains('\0') || libcurl().url_set(h, CURLUPART_URL, utf8.constData(), 0) != CURLUE_OK)
        return std::nullopt;
    return url;
}

std::optional<ConnectorURL> ConnectorURL::resolve(const QString &reference) const
{
    // A URL set on a handle that already holds one is resolved against it, so the work is done on
    // a duplicate and this object stays as it was.
    CURLU *h = libcurl().url_dup(handle_.get());
    if (!h)
        return std::nullopt;
    ConnectorURL url(h);
    const QByteArray utf8 = reference.toUtf8();
    if (utf8.contains('\0') || libcurl().url_set(h, CURLUPART_URL, utf8.constData(), 0) != CURLUE_OK)
        return std::nullopt;
    return url;
}

std::optional<ConnectorURL> ConnectorURL::withQuery(const std::optional<QByteArray> &encodedQuery) const
{
    // The vetted handle itself gets the query (already encoded by us, so no CURLU_URLENCODE):
    // parsing the text again could read the host differently from the one that was checked.
    CURLU *h = libcurl().url_dup(handle_.get());
    if (!h)
        return std::nullopt;
    ConnectorURL url(h);
    if (encodedQuery && encodedQuery->contains('\0'))
        return std::nullopt;
    // A null pointer tells libcurl to drop the query.
    if (libcurl().url_set(h, CURLUPART_QUERY, encodedQuery ? encodedQuery->constData() : nullptr, 0) != CURLUE_OK)
        return std::nullopt;
    auto text = url.part(CURLUPART_URL);
    if (!text)
        return std::nullopt;
    // Keeps the text just read, so text() need not ask libcurl again.
    url.text_ = std::move(*text);
    return url;
}

std::optional<QString> ConnectorURL::part(CURLUPart which) const
{
    char *raw = nullptr;
    // A part the URL does not have, such as a missing port, is an error code here and becomes
    // none.
    if (libcurl().url_get(handle_.get(), which, &raw, 0) != CURLUE_OK || !raw)
        return std::nullopt;
    std::unique_ptr<char, CurlFree> owned(raw);
    return QString::fromUtf8(raw);
}

QString ConnectorURL::text() const
{
    // Null for URLs made by parse or resolve, which are read from the handle at each call.
    if (!text_.isNull())
        return text_;
    return part(CURLUPART_URL).value_or(QString());
}

QList<QPair<QString, QString>> ConnectorURL::queryItems() const
{
    QList<QPair<QString, QString>> items;
    const auto q = query();
    if (!q)
        return items;
    // Only the first "=" splits and empty pieces are skipped: "a=1&&b&c=x=y" gives (a, 1), (b,
    // empty) and (c, "x=y").
    for (const QString &piece : q->split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? piece : piece.left(eq);
        const QString value = eq < 0 ? QString() : piece.mid(eq + 1);
        // A stray "%" that is not an escape is kept as it stands.
        items.append({percentDecode(name).value_or(name), percentDecode(value).value_or(value)});
    }
    return items;
}

// The caller owns the result and must free it with url_cleanup; it is null when libcurl cannot
// make the copy.
CURLU *ConnectorURL::duplicateHandle() const
{
    return libcurl().url_dup(handle_.get());
}

// Collects bytes first and decodes them as UTF-8 at the end, because one character may span
// several escapes: "%C3%A9" is two bytes but one letter.
std::optional<QString> percentDecode(const QString &encoded)
{
    const QByteArray in = encoded.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Two digits must follow the "%": in "ab%4" it stands at 2, and 2 + 2 reaches the size 4,
        // so the text is refused.
        if (i + 2 >= in.size())
            return std::nullopt;
        const int hi = hexValue(in[i + 1]);
        const int lo = hexValue(in[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += char(hi * 16 + lo);
        i += 2;
    }
    // Stateless makes a sequence cut off at the end count as an error rather than wait for more
    // input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(out);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// ASCII passes unchanged, "%" included, so escapes already in the text are not escaped twice.
QString escapeNonAscii(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    for (const char ch : text.toUtf8()) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += QLatin1Char(ch);
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 0xf]);
        }
    }
    return out;
}

// Expects raw text: "%" is encoded too, so "a b%" becomes "a%20b%25" and text already encoded
// would be encoded again.
QByteArray encodeQueryComponent(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char ch : text.toUtf8()) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    return out;
}

} // namespace ConnectorKit

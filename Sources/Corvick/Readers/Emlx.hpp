// Mail's message files: the RFC 822 message inside one, its headers and MIME parts, transfer
// encodings, character sets and HTML, down to the readable text of the message.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace Corvick::Emlx {

// Nested multiparts followed at most; deeper ones give nothing, so the summary stands in.
inline constexpr int kMaxNesting = 20;

struct Split
{
    // Lower-cased names (not trimmed); the last value of a repeated header wins.
    QHash<QString, QString> headers;
    QByteArray body;
};

// The message after the file's count line, at most that many bytes. Nothing without a line feed,
// or when the count line is not one whole number that fits 64 bits and is not negative.
[[nodiscard]] std::optional<QByteArray> message(QByteArrayView file);

// Headers and body. Without a blank line there are no headers and everything is the body.
[[nodiscard]] Split split(QByteArrayView bytes);

// One parameter of a header value ("charset", "boundary"), looked up by its lower-case name. The
// value keeps its case; quotes around it are dropped.
[[nodiscard]] std::optional<QString> param(const QString &value, const QString &name);

// The parts between the delimiters "--" + boundary, wherever the delimiter occurs. The preamble and
// an unclosed last part are dropped.
[[nodiscard]] QList<QByteArray> multipart(QByteArrayView body, const QString &boundary);

// The body with its transfer encoding ("base64", "quoted-printable", lower-case) undone; any other
// name, and base64 that does not decode, gives the bytes unchanged.
[[nodiscard]] QByteArray decode(QByteArrayView body, const QString &encoding);

// Text in the named character set. A name iconv does not know, or bytes that do not decode in it,
// are read as UTF-8 with invalid sequences replaced.
[[nodiscard]] QString decodeCharset(QByteArrayView bytes, const QString &charset);

// HTML reduced to plain text: no style, script or head elements, a line break per paragraph-like
// end, no tags, the common entities replaced, runs of blanks and blank lines collapsed. Not trimmed.
[[nodiscard]] QString html(const QString &text);

// The readable text of a message or body part: the plain alternative before HTML, never an
// attachment. Present but empty for an empty text part; nothing for other types.
[[nodiscard]] std::optional<QString> part(QByteArrayView bytes);

} // namespace Corvick::Emlx

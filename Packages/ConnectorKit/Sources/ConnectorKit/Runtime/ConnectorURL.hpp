// ConnectorURL: an immutable URL held in libcurl's own URL handle. The request builder vets the
// very handle the transport later hands to libcurl, so no second parser can read the URL
// differently from the one that checked it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

#include <curl/curl.h>

namespace ConnectorKit {

class ConnectorURL
{
public:
    // Parses an absolute URL (libcurl's default flags: RFC 3986, literal dot segments removed,
    // percent-escapes left as written). None when libcurl refuses it; throws ConnectorError::invalid
    // when libcurl cannot be loaded (LibcurlOnFirstUse).
    static std::optional<ConnectorURL> parse(const QString &text);
    // Resolves a reference (absolute or relative) against this URL; none when it fails.
    [[nodiscard]] std::optional<ConnectorURL> resolve(const QString &reference) const;
    // A copy with the query replaced by `encodedQuery` (none removes it); libcurl keeps the
    // escapes but writes their hex digits in lower case.
    [[nodiscard]] std::optional<ConnectorURL> withQuery(const std::optional<QByteArray> &encodedQuery) const;

    [[nodiscard]] QString text() const;
    [[nodiscard]] std::optional<QString> scheme() const { return part(CURLUPART_SCHEME); }
    [[nodiscard]] std::optional<QString> host() const { return part(CURLUPART_HOST); }
    [[nodiscard]] std::optional<QString> port() const { return part(CURLUPART_PORT); }
    [[nodiscard]] std::optional<QString> user() const { return part(CURLUPART_USER); }
    [[nodiscard]] std::optional<QString> password() const { return part(CURLUPART_PASSWORD); }
    // The path as written (still percent-encoded).
    [[nodiscard]] QString encodedPath() const { return part(CURLUPART_PATH).value_or(QString()); }
    [[nodiscard]] std::optional<QString> query() const { return part(CURLUPART_QUERY); }
    [[nodiscard]] std::optional<QString> fragment() const { return part(CURLUPART_FRAGMENT); }
    // The query split into (name, value) pairs, percent-decoded ("+" stays "+"); an item without
    // "=" has the empty value.
    [[nodiscard]] QList<QPair<QString, QString>> queryItems() const;

    // A private duplicate for one transfer (libcurl reads it, never changes it).
    [[nodiscard]] CURLU *duplicateHandle() const;

private:
    explicit ConnectorURL(CURLU *handle);
    [[nodiscard]] std::optional<QString> part(CURLUPart which) const;
    std::shared_ptr<CURLU> handle_;
    // The whole URL's text where it was read when the URL was made (a request's URL is read
    // once to check it and again to tell its pages apart).
    QString text_;
};

// Strict percent-decoding to UTF-8 text; none for a bad escape or bytes that are not UTF-8.
std::optional<QString> percentDecode(const QString &encoded);
// Percent-encodes every non-ASCII character as UTF-8 bytes: a request line carries ASCII only.
QString escapeNonAscii(const QString &text);
// Percent-encodes everything outside the RFC 3986 unreserved set (letters, digits, "-._~").
QByteArray encodeQueryComponent(const QString &text);

} // namespace ConnectorKit

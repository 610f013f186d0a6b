/*
 * Turns a recipe step, or a given next URL, into a GET request, throwing a ConnectorError at the
 * first check that fails. `build` runs `prepare`, which forms the base URL, renders the step's
 * path and pins the target under that base; it then awaits `readSecrets`, and `finish` adds the
 * credentials and query and pins the final URL again. `Prepared` carries the target, decoded
 * parameters and pinned base between those halves. `direct` makes a request from a plain URL, with
 * no recipe and no pin. `GetRequest::description` prints a request with the values named in
 * `redactedKeys` hidden.
 */
#include "ConnectorKit/Runtime/RequestBuilder.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace ConnectorKit {

namespace {
// Does not return, so code after a failed check may dereference the optional that was tested.
[[noreturn]] void refuse(const char *message)
{
    throw ConnectorError::invalid(QString::fromLatin1(message));
}

bool fullMatch(const char *pattern, const QString &text)
{
    // Patterns are few and fixed; each is compiled once per call site through this cache.
    static thread_local QMap<const char *, QRegularExpression> cache;
    // The key is the pattern's address, not its text, so callers pass the shared constants below;
    // one cache per thread needs no lock.
    auto it = cache.find(pattern);
    if (it == cache.end())
        it = cache.insert(
            pattern, QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::UseUnicodePropertiesOption));
    return it->match(text).hasMatch();
}

constexpr const char *variableNamePattern = "^[A-Za-z][A-Za-z0-9_]*$";
constexpr const char *variableValuePattern = "^[A-Za-z0-9-]+$";
constexpr const char *headerNamePattern = "^[A-Za-z0-9_-]+$";

bool hasControlCharacter(const QString &value)
{
    return std::any_of(value.begin(), value.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// An absent port counts as 443, the HTTPS default.
bool portIs443(const std::optional<QString> &port)
{
    return !port || *port == QLatin1String("443");
}

// Text that cannot be decoded becomes empty, which `pin` then refuses because a base path holds at
// least "/".
QString decodedOrEmpty(const QString &encoded)
{
    return percentDecode(encoded).value_or(QString());
}

// Sorted by the UTF-8 bytes of the names.
QList<QPair<QString, QString>> sortedByName(const QMap<QString, QString> &map)
{
    QList<QPair<QString, QString>> items;
    for (auto it = map.begin(); it != map.end(); ++it)
        items.append({it.key(), it.value()});
    // The map's own order compares UTF-16 units, which differs outside the basic plane: U+1F600
    // (D83D DE00) sorts before U+FF5E there, but after it in UTF-8 (F0... against EF...).
    std::stable_sort(items.begin(), items.end(),
                     [](const auto &a, const auto &b) { return a.first.toUtf8() < b.first.toUtf8(); });
    return items;
}
} // namespace

// The name is lowered first, as header names ignore case: "Host" is reserved too.
bool RequestBuilder::isReservedHeaderName(const QString &name)
{
    static const QSet<QString> reserved{"host", "cookie",  "connection", "content-length",     "transfer-encoding",
                                        "te",   "upgrade", "expect",     "proxy-authorization"};
    return reserved.contains(name.toLower());
}

// Fills the recipe's variables into its base URL and checks the result twice, as raw text and then
// as parsed. Each listed variable needs a value, even one the URL does not mention.
ConnectorURL RequestBuilder::baseURL(const Recipe &recipe, const TextMap &variables)
{
    if (QSet<QString>(recipe.variables.begin(), recipe.variables.end()).size() != recipe.variables.size())
        refuse("Duplicate variables");
    QString text = recipe.baseURL;
    for (const QString &name : recipe.variables) {
        const auto it = variables.constFind(name);
        if (!fullMatch(variableNamePattern, name) || it == variables.constEnd() ||
            !fullMatch(variableValuePattern, *it))
            refuse("Invalid account variable");
        // Both spellings name the variable: "{name}" and the template form "{vars.name}".
        text.replace(QLatin1Char('{') + name + QLatin1Char('}'), *it);
        text.replace(QStringLiteral("{vars.") + name + QLatin1Char('}'), *it);
    }
    // A brace still here belongs to a placeholder that names no listed variable, or is stray.
    if (text.contains(QLatin1Char('{')) || text.contains(QLatin1Char('}')))
        refuse("Invalid HTTPS base URL");
    // The scheme is tested as written: libcurl lower-cases it. ".." is refused in the raw text
    // because libcurl would fold it away before the path could be looked at.
    if (!text.startsWith(QLatin1String("https://")) || text.contains(QLatin1String("..")) ||
        text.mid(8).startsWith(QLatin1Char('/')) || !text.mid(8).contains(QLatin1Char('/')))
        refuse("Invalid HTTPS base URL");
    const auto url = ConnectorURL::parse(text);
    // A host name is letters, digits, dots and hyphens (or a bracketed IPv6 address): libcurl
    // re-escapes a "%" in a host each time it reads the URL text, so such a host would not
    // stay the one that was checked.
    static const QRegularExpression hostPattern(QStringLiteral("^([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:.]+\\])$"));
    if (!url || url->scheme() != QLatin1String("https") ||
        !hostPattern.match(url->host().value_or(QString())).hasMatch() || url->user() || url->password() ||
        url->query() || url->fragment() || !portIs443(url->port()))
        refuse("Invalid HTTPS base URL");
    // The path is judged decoded, so an escaped ".." or backslash is seen as well. A "%" left
    // after decoding means double escaping: "%252e" decodes to "%2e".
    const auto path = percentDecode(url->encodedPath());
    if (!path || !path->endsWith(QLatin1Char('/')) || path->contains(QLatin1String("..")) ||
        path->contains(QLatin1Char('%')) || path->contains(QLatin1Char('\\')))
        refuse("Invalid HTTPS base URL");
    return *url;
}

// Checks a path relative to the base. `prepare` calls it on the step's template and again on the
// decoded target, since rendered values can bring in text the template did not show.
void RequestBuilder::validatePath(const QString &path)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{[^{}]+\\}"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    const QString lowered = path.toLower();
    // Placeholders are masked for the colon and write-word checks only, so a colon inside braces
    // passes. The forbidden strings and spaces are looked for in the unmasked path, braces
    // included.
    QString sanitized = lowered;
    sanitized.replace(placeholder, QStringLiteral("example"));
    bool safe = !path.isEmpty() && !path.startsWith(QLatin1Char('/')) && !sanitized.contains(QLatin1Char(':'));
    for (const char *forbidden : {"..", "\\", "%", "@", "?", "#", "//"}) {
        if (lowered.contains(QLatin1String(forbidden)))
            safe = false;
    }
    if (std::any_of(lowered.begin(), lowered.end(), [](QChar c) { return c.isSpace(); }))
        safe = false;
    if (!safe)
        refuse("Unsafe relative path");
    static const QSet<QString> writeWords{"send", "upload",   "create",     "update",  "delete", "cancel",
                                          "post", "activate", "deactivate", "approve", "void",   "remove"};
    // Words match whole pieces between slashes and hyphens: "items/bulk-update" gives "items",
    // "bulk", "update" and is refused, while "updates" passes.
    for (const QString &segment : sanitized.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        for (const QString &piece : segment.split(QLatin1Char('-'), Qt::SkipEmptyParts)) {
            if (writeWords.contains(piece))
                refuse("Write path forbidden");
        }
    }
}

RequestBuilder::PinBase RequestBuilder::pinBase(const ConnectorURL &base)
{
    PinBase pinned{base.host().value_or(QString()).toLower(), base.port().value_or(QStringLiteral("443")),
                   decodedOrEmpty(base.encodedPath())};
    if (!pinned.path.endsWith(QLatin1Char('/')))
        pinned.path += QLatin1Char('/');
    return pinned;
}

void RequestBuilder::pin(const ConnectorURL &url, const ConnectorURL &base)
{
    pin(url, pinBase(base));
}

// Compares scheme, host, port and path with the base, and refuses user info and fragments. The
// query is not examined, so it may change between two pins.
void RequestBuilder::pin(const ConnectorURL &url, const PinBase &base)
{
    const bool inside =
        url.scheme() == QLatin1String("https") && url.host().value_or(QString()).toLower() == base.host &&
        url.port().value_or(QStringLiteral("443")) == base.port && !url.user() && !url.password() && !url.fragment();
    const QString decoded = decodedOrEmpty(url.encodedPath());
    if (!inside || !decoded.startsWith(base.path))
        refuse("URL outside connector base");
    // The prefix test alone would let "/v1/../admin" through, as it does start with "/v1/".
    const QStringList segments = decoded.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (decoded.contains(QLatin1Char('\\')) || segments.contains(QStringLiteral("..")))
        refuse("Unsafe next URL");
    // An escaped slash hides a segment border: "/v1/a%2Fb" decodes to three segments but is sent
    // as two. "%25" would leave a second layer of escapes undecoded. Lowering covers "%2F" and
    // "%2f".
    const QString encodedLower = url.encodedPath().toLower();
    if (encodedLower.contains(QLatin1String("%2f")) || encodedLower.contains(QLatin1String("%25")))
        refuse("Unsafe next URL");
}

RequestBuilder::Prepared RequestBuilder::prepare(const Recipe &recipe, const RecipeStep &step, const TextMap &variables,
                                                 const TextMap &input, const StepValues &steps, const TextMap &query,
                                                 const std::optional<ConnectorURL> &nextURL)
{
    const ConnectorURL base = baseURL(recipe, variables);
    validatePath(step.path);
    // The step's path is rendered and resolved even when `nextURL` replaces it, so a broken
    // template fails on later pages too.
    const QString rendered = Template::render(step.path, variables, input, steps, true, false);
    const auto resolved = base.resolve(escapeNonAscii(rendered));
    if (!resolved)
        refuse("Invalid path");
    const ConnectorURL target = nextURL ? *nextURL : *resolved;
    PinBase pinned = pinBase(base);
    pin(target, pinned);
    // Drops the base path before checking: with base "/v1/", four characters, "/v1/invoices"
    // leaves "invoices". A target equal to the base leaves nothing and is refused as empty.
    validatePath(decodedOrEmpty(target.encodedPath()).mid(pinned.path.size()));

    // Later inserts replace earlier ones of the same name: the target's own query first, then the
    // step's, then the caller's `query`. A repeated name in the URL keeps its last value.
    QMap<QString, QString> parameters;
    for (const auto &[name, value] : target.queryItems())
        parameters.insert(name, value);
    // A next URL keeps just its own query; neither the step's parameters nor the caller's are laid
    // over it.
    if (!nextURL) {
        for (const auto &[name, valueTemplate] : step.query)
            parameters.insert(name, Template::render(valueTemplate, variables, input, steps, false, false));
        for (auto it = query.begin(); it != query.end(); ++it)
            parameters.insert(it.key(), it.value());
    }
    return {target, parameters, base, std::move(pinned)};
}

// Takes `prepared` by value because it may add the key to its parameters.
GetRequest RequestBuilder::finish(const Recipe &recipe, Prepared prepared, const Secrets &secrets, double timeout)
{
    QMap<QString, QString> headers{{QStringLiteral("Accept"), QStringLiteral("application/json")}};
    // Names go in lower case, the form `description` looks them up in.
    QSet<QString> redacted{QStringLiteral("authorization")};
    const Authentication &auth = recipe.auth;
    switch (auth.type) {
    case Authentication::Kind::basic:
        if (!auth.secretSlot || !secrets.secret)
            refuse("Missing secret slot");
        headers.insert(QStringLiteral("Authorization"),
                       QStringLiteral("Basic ") +
                           QString::fromLatin1((secrets.key + QLatin1Char(':') + *secrets.secret).toUtf8().toBase64()));
        break;
    case Authentication::Kind::bearer:
        headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + secrets.key);
        break;
    case Authentication::Kind::apiKeyHeader:
        if (!auth.name || !fullMatch(headerNamePattern, *auth.name) || isReservedHeaderName(*auth.name))
            refuse("Invalid auth header");
        headers.insert(*auth.name, secrets.key);
        redacted.insert(auth.name->toLower());
        break;
    case Authentication::Kind::apiKeyQuery:
        if (!auth.name)
            refuse("Missing auth query name");
        // Replaces a parameter of the same name, so a next URL that already carries the key does
        // not send it twice.
        prepared.parameters.insert(*auth.name, secrets.key);
        redacted.insert(auth.name->toLower());
        break;
    }
    // Any control character, not only CR and LF, can end or corrupt a header line.
    for (const QString &value : headers) {
        if (hasControlCharacter(value))
            refuse("Invalid header value");
    }
    // Stays unset when there are no parameters, rather than becoming an empty query.
    std::optional<QByteArray> encodedQuery;
    if (!prepared.parameters.isEmpty()) {
        QByteArrayList pairs;
        for (const auto &[name, value] : sortedByName(prepared.parameters))
            pairs.append(encodeQueryComponent(name) + '=' + encodeQueryComponent(value));
        encodedQuery = pairs.join('&');
    }
    const auto url = prepared.target.withQuery(encodedQuery);
    if (!url)
        refuse("Invalid request");
    // The URL handed to the transport is the one pinned, checked once more after the query.
    pin(*url, prepared.pinned);
    // NaN is not `<= 0`, so the finite test is what stops it.
    if (!std::isfinite(timeout) || timeout <= 0)
        refuse("Invalid request");
    return GetRequest{*url, headers, timeout, redacted};
}

// Parameters are taken by value because the coroutine's frame must own them across the await.
// `secrets` is a bare pointer and has to outlive the task.
QCoro::Task<GetRequest> RequestBuilder::build(Recipe recipe, RecipeStep step, TextMap variables, TextMap input,
                                              StepValues steps, TextMap query, std::optional<ConnectorURL> nextURL,
                                              SecretProvider *secrets, double timeout)
{
    // Runs before any secret is read, so a refused step never asks the provider.
    Prepared prepared = prepare(recipe, step, variables, input, steps, query, nextURL);
    const Secrets values = co_await readSecrets(recipe.auth, secrets);
    co_return finish(recipe, std::move(prepared), values, timeout);
}

QCoro::Task<RequestBuilder::Secrets> RequestBuilder::readSecrets(Authentication auth, SecretProvider *secrets)
{
    Secrets values;
    values.key = co_await secrets->secret(auth.keySlot);
    // A basic recipe without a second slot leaves `secret` unset, and `finish` refuses it.
    if (auth.type == Authentication::Kind::basic && auth.secretSlot)
        values.secret = co_await secrets->secret(*auth.secretSlot);
    co_return values;
}

// Every failed check, of URL, timeout or header, ends in the same message. The port must be 443 or
// absent, and the scheme must be written in lower case.
GetRequest RequestBuilder::direct(const QString &url, const QMap<QString, QString> &headers, double timeout)
{
    const auto parsed = url.startsWith(QLatin1String("https://")) ? ConnectorURL::parse(url) : std::nullopt;
    bool ok = parsed && parsed->scheme() == QLatin1String("https") && !parsed->host().value_or(QString()).isEmpty() &&
              !parsed->user() && !parsed->password() && !parsed->fragment() && portIs443(parsed->port()) &&
              std::isfinite(timeout) && timeout > 0;
    for (auto it = headers.begin(); ok && it != headers.end(); ++it) {
        if (!fullMatch(headerNamePattern, it.key()) || hasControlCharacter(it.value()))
            ok = false;
    }
    if (!ok)
        refuse("Invalid HTTPS request");
    return GetRequest{*parsed,
                      headers,
                      timeout,
                      {QStringLiteral("authorization"), QStringLiteral("token"), QStringLiteral("access_token")}};
}

QString GetRequest::description() const
{
    QString text = url.text();
    if (const auto q = url.query()) {
        const qsizetype mark = text.indexOf(QLatin1Char('?'));
        QStringList items;
        for (const QString &piece : q->split(QLatin1Char('&'))) {
            const qsizetype eq = piece.indexOf(QLatin1Char('='));
            const QString name = eq < 0 ? piece : piece.left(eq);
            // The decoded name is compared, so "access%5Ftoken=x" is hidden when "access_token" is
            // listed; a name that cannot be decoded is compared as written. The printed name keeps
            // its escapes.
            const QString decodedName = percentDecode(name).value_or(name).toLower();
            items.append(redactedKeys.contains(decodedName) ? name + QStringLiteral("=<redacted>") : piece);
        }
        if (mark >= 0)
            text = text.left(mark + 1) + items.join(QLatin1Char('&'));
    }
    QStringList entries;
    for (const auto &[name, value] : sortedByName(headers)) {
        const QString lowered = name.toLower();
        // Authorization is hidden even when `redactedKeys` does not list it.
        const bool secret = lowered == QLatin1String("authorization") || redactedKeys.contains(lowered);
        entries.append(name + QStringLiteral(": ") + (secret ? QStringLiteral("<redacted>") : value));
    }
    return QStringLiteral("GET ") + text + QStringLiteral(" [") + entries.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace ConnectorKit

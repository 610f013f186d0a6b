// RequestBuilder: the only place a GetRequest is made. It turns a recipe step into an HTTPS GET
// under the recipe's base URL, fills templates and secrets, and refuses anything that could reach
// another host, climb out of the base path, smuggle a header or name a write operation.
#pragma once

#include "ConnectorKit/JSON/Template.hpp"
#include "ConnectorKit/Recipe/Recipe.hpp"
#include "ConnectorKit/Runtime/ConnectorURL.hpp"
#include "ConnectorKit/Runtime/Services.hpp"

#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace ConnectorKit {

struct GetRequest
{
    ConnectorURL url;
    QMap<QString, QString> headers;
    double timeout = 30;
    QSet<QString> redactedKeys;

    // "GET <url> [Name: value, ...]" with secret query values and headers shown as "<redacted>".
    [[nodiscard]] QString description() const;
    [[nodiscard]] QString debugDescription() const { return description(); }
};

namespace RequestBuilder {

// Header names an API-key header may not take: the framing, hop-by-hop and routing names whose
// value would change how the request is sent or where it goes.
bool isReservedHeaderName(const QString &name);

ConnectorURL baseURL(const Recipe &recipe, const TextMap &variables);
void validatePath(const QString &path);
// Refuses `url` unless it lies under `base`: "URL outside connector base", "Unsafe next URL".
void pin(const ConnectorURL &url, const ConnectorURL &base);
// The base URL's side of `pin`, worked out once for the requests that share a base.
struct PinBase
{
    QString host; // lower case
    QString port;
    QString path; // decoded, ending in "/"
};
PinBase pinBase(const ConnectorURL &base);
void pin(const ConnectorURL &url, const PinBase &base);
GetRequest direct(const QString &url, const QMap<QString, QString> &headers, double timeout);

// Everything of `build` that needs no secret, in the order `build` checks it; `finish` applies the
// secrets. `build` runs prepare, reads the secrets, then finish.
struct Prepared
{
    ConnectorURL target;
    QMap<QString, QString> parameters; // query name -> decoded value
    ConnectorURL base;
    PinBase pinned; // of `base`
};
Prepared prepare(const Recipe &recipe, const RecipeStep &step, const TextMap &variables, const TextMap &input,
                 const StepValues &steps, const TextMap &query, const std::optional<ConnectorURL> &nextURL);
struct Secrets
{
    QString key;
    std::optional<QString> secret; // the second slot, read for basic authentication
};
GetRequest finish(const Recipe &recipe, Prepared prepared, const Secrets &secrets, double timeout);
// The secrets `finish` needs for `auth`, read from `secrets` in the order `build` reads them.
QCoro::Task<Secrets> readSecrets(Authentication auth, SecretProvider *secrets);

QCoro::Task<GetRequest> build(Recipe recipe, RecipeStep step, TextMap variables, TextMap input, StepValues steps,
                              TextMap query, std::optional<ConnectorURL> nextURL, SecretProvider *secrets,
                              double timeout);

} // namespace RequestBuilder
} // namespace ConnectorKit

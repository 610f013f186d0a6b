// Fuzzes the request builder. Lines of the input: base URL, step path template, an input value,
// a query value, a next URL, an auth kind digit and name, a secret. Whatever is built must stay
// pinned under the base and keep its secret out of the description.
#include "ConnectorKit/JSON/ConnectorError.hpp"
#include "ConnectorKit/Runtime/RequestBuilder.hpp"

#include <cstdint>
#include <cstdlib>

using namespace ConnectorKit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> lines = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\n');
    auto line = [&](int i) { return QString::fromUtf8(lines.value(i)); };
    Recipe recipe;
    recipe.baseURL = line(0);
    recipe.variables = {QStringLiteral("site")};
    const QString kind = line(5);
    recipe.auth.type = Authentication::Kind(kind.isEmpty() ? 1 : (kind[0].unicode() % 4));
    recipe.auth.name = kind.mid(1);
    recipe.auth.keySlot = QStringLiteral("k");
    recipe.auth.secretSlot = QStringLiteral("s");
    RecipeStep step;
    step.path = line(1);
    step.query = {{QStringLiteral("q"), line(3)}, {QStringLiteral("i"), QStringLiteral("{input.v}")}};
    const TextMap variables{{QStringLiteral("site"), QStringLiteral("acme")}};
    const TextMap input{{QStringLiteral("v"), line(2)}};
    const QString secret = QStringLiteral("S3cr3t") + line(6);
    try {
        const ConnectorURL base = RequestBuilder::baseURL(recipe, variables);
        std::optional<ConnectorURL> next;
        if (!line(4).isEmpty())
            next = base.resolve(escapeNonAscii(line(4)));
        auto prepared = RequestBuilder::prepare(recipe, step, variables, input, {}, {}, next);
        const GetRequest request = RequestBuilder::finish(recipe, prepared, {secret, secret}, 30);
        // Whatever was built stays under the base: same scheme, host and port, inside its path.
        try {
            RequestBuilder::pin(request.url, base);
        } catch (const ConnectorError &) {
            abort();
        }
        if (request.url.scheme() != QLatin1String("https") ||
            request.url.host().value_or(QString()).toLower() != base.host().value_or(QString()).toLower())
            abort();
        if (request.description().contains(secret) && recipe.auth.type != Authentication::Kind::basic)
            abort();
    } catch (const ConnectorError &) {
    }
    try {
        const GetRequest direct = RequestBuilder::direct(line(0), {{line(1), line(2)}}, 10);
        (void)direct.description();
    } catch (const ConnectorError &) {
    }
    try {
        RequestBuilder::validatePath(line(1));
    } catch (const ConnectorError &) {
    }
    return 0;
}

#include "CorvickCore/BasecampAuth/OAuthCallback.hpp"

#include "CorvickCore/SourceConnector/SourceConnector.hpp"
#include "CorvickCore/Support/Error.hpp"

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace Corvick::OAuthCallback {

namespace {
CorvickError loginError()
{
    return CorvickError(QStringLiteral("Basecamp login couldn't be verified. Connect again."));
}

// The values of every item named `name`.
QStringList valuesOf(const QList<QPair<QString, QString>> &items, QLatin1String name)
{
    QStringList values;
    for (const auto &[key, value] : items)
        if (key == name)
            values.append(value);
    return values;
}
} // namespace

QString parse(const QString &requestLine, const QString &expectedState)
{
    // Runs of spaces count as one separator; no other white space separates.
    const QStringList pieces = requestLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() != 3 || pieces[0] != QLatin1String("GET"))
        throw SourceConnectorError::invalidResponse();
    const QUrl target(pieces[1], QUrl::StrictMode);
    if (!target.isValid() || target.path(QUrl::FullyDecoded) != QStringView(callbackPath))
        throw SourceConnectorError::invalidResponse();
    const QList<QPair<QString, QString>> items =
        target.hasQuery() ? QUrlQuery(target).queryItems(QUrl::FullyDecoded) : QList<QPair<QString, QString>>();
    if (items.isEmpty())
        throw loginError();
    const QStringList states = valuesOf(items, QLatin1String("state"));
    if (states.size() != 1 || states.first() != expectedState)
        throw loginError();
    const QStringList codes = valuesOf(items, QLatin1String("code"));
    if (codes.size() != 1 || codes.first().isEmpty())
        throw loginError();
    return codes.first();
}

} // namespace Corvick::OAuthCallback

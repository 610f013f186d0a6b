#include "CorvickCore/SourceConnector/SourceConnector.hpp"

#include "CorvickCore/SourceConnector/ReadOnlyAPI.hpp"

#include <QRegularExpression>

namespace Corvick {

namespace {
QString descriptionOf(SourceConnectorError::Kind kind, const QString &app)
{
    using Kind = SourceConnectorError::Kind;
    switch (kind) {
    case Kind::reconnect:
        return QStringLiteral("Reconnect ") + app;
    case Kind::rateLimited:
        return QStringLiteral("Rate limit reached. Corvick will try again later.");
    case Kind::invalidResponse:
        return QStringLiteral("Couldn't read the app's response.");
    case Kind::forbidden:
        return QStringLiteral("API method not allowed.");
    case Kind::deferred:
        return QStringLiteral("Collecting recent activity. Continuing next check.");
    case Kind::inaccessible:
        return QStringLiteral("This activity is no longer accessible.");
    }
    Q_UNREACHABLE();
    return {};
}
} // namespace

SourceConnectorError::SourceConnectorError(Kind kind, QString app, QDateTime notBefore)
    : Error(descriptionOf(kind, app))
    , m_kind(kind)
    , m_app(std::move(app))
    , m_notBefore(std::move(notBefore))
{
}

SourceConnectorError::SourceConnectorError(Kind kind, QString app, QDateTime notBefore, const QString &description)
    : Error(description)
    , m_kind(kind)
    , m_app(std::move(app))
    , m_notBefore(std::move(notBefore))
{
}

SourceConnectorError SourceConnectorError::missingScope(const QString &app, const QString &scopes)
{
    // The scope names come from the app's reply: only the shape of a scope list is shown.
    static const QRegularExpression shape(
        QStringLiteral("^[a-z][a-z0-9_.]*(:[a-z0-9_.]+)*(,[a-z][a-z0-9_.]*(:[a-z0-9_.]+)*)*$"));
    if (scopes.size() > 200 || !shape.match(scopes).hasMatch())
        return invalidResponse();
    const QStringList names = scopes.split(QLatin1Char(','));
    return {Kind::invalidResponse,
            app,
            {},
            QStringLiteral("The ") + app + QStringLiteral(" token lacks the ") + names.join(QStringLiteral(", ")) +
                (names.size() == 1 ? QStringLiteral(" scope. Add it") : QStringLiteral(" scopes. Add them")) +
                QStringLiteral(" to the app's user token scopes and reinstall the app.")};
}

SourceConnectorError SourceConnectorError::accountInactive(const QString &app)
{
    return {Kind::invalidResponse,
            app,
            {},
            QStringLiteral("This ") + app +
                QStringLiteral(" account is inactive: its trial ended or it was suspended.")};
}

SourceConnectorError SourceConnectorError::unavailable(const QString &app, const QString &what)
{
    return {Kind::invalidResponse,
            app,
            {},
            app + QStringLiteral(" couldn't answer (") + what + QStringLiteral("); the next check tries again.")};
}

SourceConnectorError SourceConnectorError::reconnect(const QString &app)
{
    return {Kind::reconnect, app, {}};
}
SourceConnectorError SourceConnectorError::rateLimited(const QDateTime &notBefore)
{
    return {Kind::rateLimited, {}, notBefore};
}
SourceConnectorError SourceConnectorError::invalidResponse()
{
    return {Kind::invalidResponse, {}, {}};
}
SourceConnectorError SourceConnectorError::forbidden()
{
    return {Kind::forbidden, {}, {}};
}
SourceConnectorError SourceConnectorError::deferred()
{
    return {Kind::deferred, {}, {}};
}
SourceConnectorError SourceConnectorError::inaccessible()
{
    return {Kind::inaccessible, {}, {}};
}

std::optional<QUrl> SourceConnector::openURL(const ThreadCtx &thread) const
{
    const QUrl url(thread.openURL, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    const QString scheme = url.scheme();
    // Basecamp's address is server text: only the two schemes the work apps build may be opened.
    if (scheme != QLatin1String("https") && scheme != QLatin1String("slack"))
        return std::nullopt;
    return url;
}

bool SourceConnector::endPass(ReadOnlyAPI &api, ConnectorStatus &status, const std::exception_ptr &thrown,
                              Deferral deferral)
{
    api.finishCollection();
    if (!thrown)
        return false;
    try {
        std::rethrow_exception(thrown);
    } catch (const SourceConnectorError &error) {
        if (error.kind() == SourceConnectorError::Kind::deferred && deferral == Deferral::endsPass)
            return true;
        if (error.kind() == SourceConnectorError::Kind::reconnect)
            status = ConnectorStatus::needsReconnect;
        throw;
    }
}

} // namespace Corvick

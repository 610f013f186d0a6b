// Whether a service's answer is a web page (a proxy's or a load balancer's error page, a login
// portal) rather than the data its API sends: such an answer says the service could not be
// reached as an API, not that it sent bad data.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace Corvick {

[[nodiscard]] inline bool isWebPage(const QByteArray &body, const std::optional<QString> &contentType)
{
    if (contentType && contentType->trimmed().startsWith(QLatin1String("text/html"), Qt::CaseInsensitive))
        return true;
    const QByteArray start = body.trimmed().left(16).toLower();
    return start.startsWith("<!doctype html") || start.startsWith("<html");
}

} // namespace Corvick

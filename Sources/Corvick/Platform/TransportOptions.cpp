#include "Corvick/Platform/TransportOptions.hpp"

#include <QString>
#include <QStringList>

namespace Corvick::TransportOptions {

ConnectorKit::URLSessionTransport::Options parse(const QByteArray &connectTo, const QByteArray &caFile)
{
    ConnectorKit::URLSessionTransport::Options options;
    for (const QString &entry : QString::fromUtf8(connectTo).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString trimmed = entry.trimmed();
        if (!trimmed.isEmpty())
            options.connectTo.append(trimmed);
    }
    options.caFile = QString::fromUtf8(caFile).trimmed();
    return options;
}

const ConnectorKit::URLSessionTransport::Options &program()
{
    static const ConnectorKit::URLSessionTransport::Options options =
        parse(qgetenv("CORVICK_CONNECT_TO"), qgetenv("CORVICK_CA_FILE"));
    return options;
}

} // namespace Corvick::TransportOptions

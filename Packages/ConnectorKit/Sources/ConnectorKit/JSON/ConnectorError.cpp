/*
 * Builds the owner-facing text once, when an error is constructed, and hands that stored text out
 * through description() and errorText().
 */
#include "ConnectorKit/JSON/ConnectorError.hpp"

namespace ConnectorKit {

// The base class is initialised before the members, so describe() reads `message` before it is
// moved into `message_`.
ConnectorError::ConnectorError(Kind kind, QString message, int status)
    : Foundation::Error(describe(kind, message, status))
    , kind_(kind)
    , message_(std::move(message))
    , status_(status)
{
}

QString ConnectorError::describe(Kind kind, const QString &message, int status)
{
    switch (kind) {
    case Kind::Invalid:
        return message;
    case Kind::Http:
        return QStringLiteral("HTTP %1").arg(status);
    case Kind::Timeout:
        return QStringLiteral("Request timed out");
    }
    return message;
}

QString ConnectorError::description() const
{
    return Foundation::Error::message();
}

Cancelled::Cancelled()
    : Foundation::Error(QStringLiteral("Cancelled"))
{
}

QString errorText(const std::exception &error)
{
    if (const auto *connector = dynamic_cast<const ConnectorError *>(&error))
        return connector->description();
    return QString::fromUtf8(error.what());
}

} // namespace ConnectorKit

#include "ConnectorKit/JSON/ConnectorError.hpp"

namespace ConnectorKit {

ConnectorError::ConnectorError(Kind kind, QString message, int status)
    : kind_(kind)
    , message_(std::move(message))
    , status_(status)
    , utf8_(description().toUtf8())
{
}

QString ConnectorError::description() const
{
    switch (kind_) {
    case Kind::Invalid:
        return message_;
    case Kind::Http:
        return QStringLiteral("HTTP %1").arg(status_);
    case Kind::Timeout:
        return QStringLiteral("Request timed out");
    }
    return message_;
}

QString errorText(const std::exception &error)
{
    if (const auto *connector = dynamic_cast<const ConnectorError *>(&error))
        return connector->description();
    return QString::fromUtf8(error.what());
}

} // namespace ConnectorKit

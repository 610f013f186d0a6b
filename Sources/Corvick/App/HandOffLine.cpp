// Reading and writing the hand-off line.
#include "Corvick/App/HandOffLine.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Corvick {

std::optional<HandOffRequest> HandOff::parse(const QByteArray &line)
{
    if (line.size() > maximumBytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue arguments = object.value(QStringLiteral("arguments"));
    const QJsonValue token = object.value(QStringLiteral("token"));
    if (!arguments.isArray() || !token.isString())
        return std::nullopt;
    HandOffRequest request;
    for (const QJsonValue &value : arguments.toArray()) {
        // A lone surrogate is no text any launcher sends.
        if (!value.isString() || !value.toString().isValidUtf16())
            return std::nullopt;
        request.arguments.append(value.toString());
    }
    request.activationToken = token.toString();
    if (!request.activationToken.isValidUtf16())
        return std::nullopt;
    return request;
}

QByteArray HandOff::encode(const HandOffRequest &request)
{
    const QJsonObject object{{QStringLiteral("arguments"), QJsonArray::fromStringList(request.arguments)},
                             {QStringLiteral("token"), request.activationToken}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace Corvick

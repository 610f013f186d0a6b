// The store's JSON coding for the shapes that are not records.
#include "CorvickCore/Support/StoreJson.hpp"

#include <QJsonParseError>

namespace Corvick::StoreJson {

QJsonValue toValue(const QSet<QString> &texts)
{
    QJsonArray array;
    for (const QString &text : texts)
        array.append(text);
    return array;
}

QJsonValue parse(const QByteArray &text)
{
    // Qt parses only objects and arrays at the top level; a lone string or number is wrapped.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        throw Json::JsonError(error.error != QJsonParseError::NoError ? error.errorString()
                                                                      : QStringLiteral("Not one JSON value."));
    return document.array().at(0);
}

QMap<QString, QString> Decoder<QMap<QString, QString>>::decode(const QJsonValue &value)
{
    return Coding::readStringMap(Json::asObject(value, u"value"), u"value");
}

QSet<QString> Decoder<QSet<QString>>::decode(const QJsonValue &value)
{
    if (!value.isArray())
        throw Json::JsonError(QStringLiteral("Expected an array."));
    QSet<QString> texts;
    for (const QJsonValue &element : value.toArray())
        texts.insert(Json::asString(element, u"value"));
    return texts;
}

} // namespace Corvick::StoreJson

// The store's JSON coding: one canonical text per value (keys sorted, compact, "/" escaped, dates
// to the whole second in UTC), so equal values give byte-identical text and callers may compare
// texts instead of values.
#pragma once

#include "CorvickCore/Support/Coding.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

namespace Corvick::StoreJson {

// The JSON value of anything the store keeps: records (their `toJson()`), lists of records, text
// maps, sets of texts and single dates.
template <typename T> [[nodiscard]] QJsonValue toValue(const T &record)
{
    return record.toJson();
}
template <typename T> [[nodiscard]] QJsonValue toValue(const QList<T> &records)
{
    return Coding::toArray(records);
}
[[nodiscard]] inline QJsonValue toValue(const QMap<QString, QString> &map)
{
    return Coding::stringMap(map);
}
[[nodiscard]] QJsonValue toValue(const QSet<QString> &texts);
[[nodiscard]] inline QJsonValue toValue(const QDateTime &instant)
{
    return Fmt::dateValue(instant);
}
[[nodiscard]] inline QJsonValue toValue(const QString &text)
{
    return text;
}

// The stored text of a value. Throws Json::JsonError for what JSON cannot hold (NaN, infinity).
template <typename T> [[nodiscard]] QByteArray bytes(const T &value)
{
    return Json::store(toValue(value));
}
template <typename T> [[nodiscard]] QString json(const T &value)
{
    return QString::fromUtf8(bytes(value));
}

// Parses stored text as a JSON document of any shape; throws Json::JsonError.
[[nodiscard]] QJsonValue parse(const QByteArray &text);

// Readers, one per shape; each throws Json::JsonError when the text does not fit.
template <typename T> struct Decoder
{
    static T decode(const QJsonValue &value) { return T::fromJson(Json::asObject(value, u"value")); }
};
template <typename T> struct Decoder<QList<T>>
{
    static QList<T> decode(const QJsonValue &value)
    {
        if (!value.isArray())
            throw Json::JsonError(QStringLiteral("Expected an array."));
        return Coding::fromArray<T>(value.toArray(), u"value");
    }
};
template <> struct Decoder<QMap<QString, QString>>
{
    static QMap<QString, QString> decode(const QJsonValue &value);
};
template <> struct Decoder<QSet<QString>>
{
    static QSet<QString> decode(const QJsonValue &value);
};
template <> struct Decoder<QDateTime>
{
    static QDateTime decode(const QJsonValue &value) { return Fmt::asDate(value, u"value"); }
};

template <typename T> [[nodiscard]] T decode(const QByteArray &text)
{
    if constexpr (requires { T::fromJson(QJsonObject()); })
        return T::fromJson(Json::parseObject(text)); // the common case, without re-wrapping the text
    else
        return Decoder<T>::decode(parse(text));
}
template <typename T> [[nodiscard]] T decode(const QString &text)
{
    return decode<T>(text.toUtf8());
}

} // namespace Corvick::StoreJson

// Small building blocks for records' JSON forms: lists of records and maps keyed by text.
#pragma once

#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>
#include <optional>

namespace Corvick::Coding {

// A list of records, each written by its `toJson()`.
template <typename T> [[nodiscard]] QJsonArray toArray(const QList<T> &records)
{
    QJsonArray array;
    for (const T &record : records)
        array.append(record.toJson());
    return array;
}

// A list of records, each read by `T::fromJson(QJsonObject)`; one bad element rejects the list.
template <typename T> [[nodiscard]] QList<T> fromArray(const QJsonArray &array, QStringView what)
{
    QList<T> records;
    records.reserve(array.size());
    for (const QJsonValue &element : array)
        records.append(T::fromJson(Json::asObject(element, what)));
    return records;
}

template <typename T> [[nodiscard]] QList<T> requireList(const QJsonObject &object, QStringView key)
{
    return fromArray<T>(Json::requireArray(object, key), key);
}

template <typename T> [[nodiscard]] std::optional<QList<T>> optionalList(const QJsonObject &object, QStringView key)
{
    if (auto array = Json::optionalArray(object, key))
        return fromArray<T>(*array, key);
    return std::nullopt;
}

[[nodiscard]] QJsonArray stringArray(const QStringList &strings);

// Maps keyed by text, written as objects (the writers sort the keys).
[[nodiscard]] QJsonObject stringMap(const QMap<QString, QString> &map);
[[nodiscard]] QJsonObject intMap(const QMap<QString, qint64> &map);
[[nodiscard]] QJsonObject boolMap(const QMap<QString, bool> &map);
[[nodiscard]] QJsonObject dateMap(const QMap<QString, QDateTime> &map);

// Readers of those maps; any value of the wrong type rejects the whole map.
[[nodiscard]] QMap<QString, QString> readStringMap(const QJsonObject &object, QStringView what);
[[nodiscard]] QMap<QString, qint64> readIntMap(const QJsonObject &object, QStringView what);
[[nodiscard]] QMap<QString, bool> readBoolMap(const QJsonObject &object, QStringView what);
[[nodiscard]] QMap<QString, QDateTime> readDateMap(const QJsonObject &object, QStringView what);

// Optional map under `key`: missing or null is absent.
template <typename Reader>
[[nodiscard]] auto optionalMap(const QJsonObject &object, QStringView key, Reader reader)
    -> std::optional<decltype(reader(QJsonObject(), key))>
{
    if (auto inner = Json::optionalObject(object, key))
        return reader(*inner, key);
    return std::nullopt;
}

} // namespace Corvick::Coding

// Map and list coding shared by the records.
#include "CorvickCore/Support/Coding.hpp"

namespace Corvick::Coding {

QJsonArray stringArray(const QStringList &strings)
{
    return QJsonArray::fromStringList(strings);
}

namespace {

template <typename V, typename Convert> QJsonObject writeMap(const QMap<QString, V> &map, Convert convert)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), convert(it.value()));
    return object;
}

template <typename V, typename Convert> QMap<QString, V> readMap(const QJsonObject &object, Convert convert)
{
    QMap<QString, V> map;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        map.insert(it.key(), convert(it.value()));
    return map;
}

} // namespace

QJsonObject stringMap(const QMap<QString, QString> &map)
{
    return writeMap(map, [](const QString &v) { return QJsonValue(v); });
}

QJsonObject intMap(const QMap<QString, qint64> &map)
{
    return writeMap(map, [](qint64 v) { return QJsonValue(v); });
}

QJsonObject boolMap(const QMap<QString, bool> &map)
{
    return writeMap(map, [](bool v) { return QJsonValue(v); });
}

QJsonObject dateMap(const QMap<QString, QDateTime> &map)
{
    return writeMap(map, Fmt::dateValue);
}

QMap<QString, QString> readStringMap(const QJsonObject &object, QStringView what)
{
    return readMap<QString>(object, [what](const QJsonValue &v) { return Json::asString(v, what); });
}

QMap<QString, qint64> readIntMap(const QJsonObject &object, QStringView what)
{
    return readMap<qint64>(object, [what](const QJsonValue &v) { return Json::asInt(v, what); });
}

QMap<QString, bool> readBoolMap(const QJsonObject &object, QStringView what)
{
    return readMap<bool>(object, [what](const QJsonValue &v) {
        if (!v.isBool())
            throw Json::JsonError(QStringLiteral("\"%1\" must hold truth values.").arg(what.toString()));
        return v.toBool();
    });
}

QMap<QString, QDateTime> readDateMap(const QJsonObject &object, QStringView what)
{
    return readMap<QDateTime>(object, [what](const QJsonValue &v) { return Fmt::asDate(v, what); });
}

} // namespace Corvick::Coding

#include "CorvickCore/BasecampConnector/BasecampCursor.hpp"

#include "CorvickCore/BasecampAuth/ReferenceDate.hpp"
#include "CorvickCore/Support/Coding.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QJsonObject>

#include <algorithm>

namespace Corvick {

namespace {
QDateTime dateOf(double seconds, QStringView what)
{
    const auto date = ReferenceDate::date(seconds);
    if (!date)
        throw Json::JsonError(QStringLiteral("\"%1\" is out of range.").arg(what));
    return *date;
}

QJsonArray sortedArray(QStringList strings)
{
    std::sort(strings.begin(), strings.end(), Text::lessUtf8);
    return Coding::stringArray(strings);
}
} // namespace

BasecampCursor BasecampCursor::decode(const QByteArray &text)
{
    const QJsonObject object = Json::parseObject(text);
    BasecampCursor cursor;
    cursor.checkedAt = dateOf(Json::requireDouble(object, u"checkedAt"), u"checkedAt");
    cursor.assignments = Json::requireStrings(object, u"assignments");
    cursor.completed = Json::optionalStrings(object, u"completed");
    cursor.pages = Coding::optionalMap(object, u"pages", Coding::readIntMap);
    if (const auto started = Json::optionalDouble(object, u"started"))
        cursor.started = dateOf(*started, u"started");
    cursor.deferredChecks = Json::optionalInt(object, u"deferredChecks");
    cursor.participatedParents = Json::optionalStrings(object, u"participatedParents");
    cursor.assignmentsBaseline = Json::optionalBool(object, u"assignmentsBaseline");
    return cursor;
}

QByteArray BasecampCursor::encode() const
{
    QJsonObject object;
    object.insert(QStringLiteral("checkedAt"), ReferenceDate::seconds(checkedAt));
    object.insert(QStringLiteral("assignments"), Coding::stringArray(assignments));
    if (completed)
        object.insert(QStringLiteral("completed"), sortedArray(*completed));
    if (pages)
        object.insert(QStringLiteral("pages"), Coding::intMap(*pages));
    if (started)
        object.insert(QStringLiteral("started"), ReferenceDate::seconds(*started));
    Json::putOptional(object, QStringLiteral("deferredChecks"), deferredChecks);
    if (participatedParents)
        object.insert(QStringLiteral("participatedParents"), sortedArray(*participatedParents));
    Json::putOptional(object, QStringLiteral("assignmentsBaseline"), assignmentsBaseline);
    return Json::compact(object);
}

} // namespace Corvick

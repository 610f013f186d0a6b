// The earlier design's import inside the migration and the message backfill's decoding.
#include "CorvickCore/MigrationSteps.hpp"

#include "CorvickCore/Json.hpp"

namespace Corvick {

struct LegacyImport
{
};

void LegacyImportDeleter::operator()(LegacyImport *import) const
{
    delete import;
}

MessageColumns messageColumns(const QString &json)
{
    const QJsonObject object = Json::parseObject(json.toUtf8());
    const QString atText = Json::requireString(object, u"at");
    QDateTime at = QDateTime::fromString(atText, Qt::ISODate);
    if (!at.isValid())
        throw Json::JsonError(QStringLiteral("Bad date for \"at\"."));
    return {Json::requireString(object, u"conversationID"), at.toUTC()};
}

LegacyImportPtr readLegacyTables(SQLite &)
{
    throw CorvickError(QStringLiteral("This database of the earlier design can't be imported by this build."));
}

void insertLegacyRecords(SQLite &, const LegacyImport &, const QDateTime &) {}

} // namespace Corvick

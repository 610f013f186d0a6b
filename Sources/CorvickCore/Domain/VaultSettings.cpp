#include "CorvickCore/Domain/VaultSettings.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace Corvick {

VaultSettings::VaultSettings(QStringList folders_)
    : folders(std::move(folders_))
    , include(defaultInclude())
    , exclude(defaultExclude())
{
}

QStringList VaultSettings::defaultInclude()
{
    return {QStringLiteral("**/*.md")};
}

QStringList VaultSettings::defaultExclude()
{
    return {QStringLiteral(".obsidian/**"), QStringLiteral(".trash/**"), QStringLiteral("templates/**")};
}

VaultSettings VaultSettings::fromJson(const QByteArray &bytes)
{
    const QJsonObject object = Json::parseObject(bytes);
    VaultSettings settings(Json::requireStrings(object, u"folders"));
    if (auto include = Json::optionalStrings(object, u"include"))
        settings.include = *include;
    if (auto exclude = Json::optionalStrings(object, u"exclude"))
        settings.exclude = *exclude;
    if (auto rules = Json::optionalStrings(object, u"rulesFolders"))
        settings.rulesFolders = QSet<QString>(rules->begin(), rules->end());
    if (auto mappings = Json::optionalObject(object, u"mappings")) {
        for (auto it = mappings->begin(); it != mappings->end(); ++it)
            settings.mappings.insert(it.key(), Json::asString(it.value(), it.key()));
    }
    if (auto writeBack = Json::optionalBool(object, u"writeBack"))
        settings.writeBack = *writeBack;
    return settings;
}

QByteArray VaultSettings::toJson() const
{
    QStringList rules(rulesFolders.begin(), rulesFolders.end());
    std::sort(rules.begin(), rules.end(), Text::lessUtf8);
    QJsonObject mappingObject;
    for (auto it = mappings.cbegin(); it != mappings.cend(); ++it)
        mappingObject.insert(it.key(), it.value());
    const QJsonObject object{
        {QStringLiteral("folders"), QJsonArray::fromStringList(folders)},
        {QStringLiteral("include"), QJsonArray::fromStringList(include)},
        {QStringLiteral("exclude"), QJsonArray::fromStringList(exclude)},
        {QStringLiteral("rulesFolders"), QJsonArray::fromStringList(rules)},
        {QStringLiteral("mappings"), mappingObject},
        {QStringLiteral("writeBack"), writeBack},
    };
    return Json::pretty(object);
}

} // namespace Corvick

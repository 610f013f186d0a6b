// Merging a configuration into config.json's present contents.
#include "CorvickCore/Persistence/ConfigMerge.hpp"

#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include "Foundation/BoundedFile.hpp"

#include <QFileInfo>
#include <QJsonObject>

#include <array>

namespace Corvick::ConfigMerge {

namespace {

[[noreturn]] void unreadable(const QString &reason)
{
    throw CorvickError(QString::fromUtf16(unreadablePrefix) + reason);
}

struct Current
{
    QJsonObject raw;
    QJsonObject old;
};

Current parse(const QByteArray &bytes)
{
    try {
        Current current;
        current.raw = Json::parseObject(bytes);
        current.old = Config::fromJson(current.raw).toJson();
        return current;
    } catch (const Error &error) {
        unreadable(error.message());
    }
}

} // namespace

Config decode(const std::optional<QByteArray> &current)
{
    if (!current)
        return Config();
    try {
        return Config::fromJson(Json::parseObject(*current));
    } catch (const Error &error) {
        unreadable(error.message());
    }
}

QByteArray merge(const std::optional<QByteArray> &current, const Config &config)
{
    Current present;
    if (current)
        present = parse(*current);
    QJsonObject &raw = present.raw;
    const QJsonObject written = config.toJson();

    // A cleared key, tool path, model or work-app list leaves the file.
    static const std::array<QString, 5> optionalKeys{QStringLiteral("quoApiKey"), QStringLiteral("claudePath"),
                                                     QStringLiteral("codexPath"), QStringLiteral("agentModel"),
                                                     QStringLiteral("workApps")};
    for (const QString &key : optionalKeys) {
        if (!written.contains(key))
            raw.remove(key);
    }
    for (auto it = written.begin(); it != written.end(); ++it) {
        if (raw.contains(it.key()))
            raw.insert(it.key(), it.value());
        else if (!(present.old.contains(it.key()) && present.old.value(it.key()) == it.value()))
            raw.insert(it.key(), it.value());
    }
    return Json::pretty(raw);
}

std::optional<QByteArray> readCurrent(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    try {
        return Foundation::BoundedFile::read(path);
    } catch (const Error &error) {
        unreadable(error.message());
    }
}

} // namespace Corvick::ConfigMerge

// The phone line's key between config.json and the secret store.
#include "CorvickCore/Platform/QuoKey.hpp"

#include "CorvickCore/Persistence/AtomicFile.hpp"
#include "CorvickCore/Platform/PlatformLog.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QFileInfo>
#include <QJsonObject>

#include <atomic>

namespace Corvick::QuoKey {

namespace {

std::atomic<bool> warnedUnavailable{false};

void warnOnce(const char *what, const std::exception &error)
{
    if (!warnedUnavailable.exchange(true))
        qCWarning(platformLog) << "Quo key:" << what << "- the secret store is unavailable:" << error.what();
}

// The configuration file as an object; none when it is missing or does not read as one.
std::optional<QJsonObject> configObject(const QString &path)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    try {
        return Json::parseObject(AtomicFile::read(path));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<QString> keyIn(const QJsonObject &object)
{
    const QJsonValue value = object.value(QLatin1String("quoApiKey"));
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// Takes the key out of the file, keeping everything else; read again so a change made meanwhile
// is not undone.
void removeFromConfig(const QString &path)
{
    std::optional<QJsonObject> object = configObject(path);
    if (!object || !object->contains(QLatin1String("quoApiKey")))
        return;
    object->remove(QLatin1String("quoApiKey"));
    AtomicFile::write(path, Json::pretty(*object));
}

} // namespace

QCoro::Task<std::optional<QString>> current(QString configPath, std::shared_ptr<SecretStore> secrets)
{
    const std::optional<QJsonObject> config = configObject(configPath);
    const std::optional<QString> fileKey = config ? keyIn(*config) : std::nullopt;
    if (fileKey) {
        try {
            QCoro::Task<void> write = secrets->write(account, *fileKey);
            co_await std::move(write);
        } catch (const std::exception &error) {
            warnOnce("kept in config.json", error);
            co_return fileKey;
        }
        try {
            removeFromConfig(configPath);
            qInfo(platformLog) << "Quo key moved from config.json into the secret store";
        } catch (const std::exception &error) {
            // The secret store holds it now; the next start tries the removal again.
            qWarning(platformLog) << "Quo key: config.json could not be rewritten:" << error.what();
        }
        co_return fileKey;
    }
    try {
        QCoro::Task<std::optional<QString>> read = secrets->read(account);
        std::optional<QString> stored = co_await std::move(read);
        if (stored && stored->isEmpty())
            stored.reset();
        co_return stored;
    } catch (const std::exception &error) {
        warnOnce("not read", error);
        co_return std::nullopt;
    }
}

std::optional<QString> plainTextNotice(const QString &configPath)
{
    const std::optional<QJsonObject> config = configObject(configPath);
    if (!config || !keyIn(*config))
        return std::nullopt;
    return QStringLiteral("Your phone-line key is still in plain text in ") + configPath +
           QStringLiteral(": no keyring answered to keep it. Once one runs, Corvick moves the key there.");
}

} // namespace Corvick::QuoKey

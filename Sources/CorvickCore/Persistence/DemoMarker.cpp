// The demo marker file and its test.
#include "CorvickCore/Persistence/DemoMarker.hpp"

#include "CorvickCore/Persistence/AtomicFile.hpp"
#include "CorvickCore/Support/Error.hpp"

#include "Foundation/BoundedFile.hpp"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <sys/stat.h>

namespace Corvick::DemoMarker {

namespace {
// A marker is one short object; anything far larger is not one.
constexpr qint64 markerLimit = 64 * 1024;
} // namespace

QString fileName()
{
    return QStringLiteral("demo-seed.json");
}

QString kind()
{
    return QStringLiteral("corvick-synthetic-preview-v1");
}

QByteArray bytes()
{
    return QByteArrayLiteral(R"({"kind":"corvick-synthetic-preview-v1"})");
}

bool matches(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return false;
    }
    const QJsonValue value = object.value(QLatin1String("kind"));
    return value.isString() && value.toString() == kind();
}

bool isDemo(const QString &folder)
{
    try {
        return matches(Foundation::BoundedFile::read(folder + QLatin1Char('/') + fileName(), markerLimit));
    } catch (const std::exception &) {
        return false;
    }
}

Reading inspect(const QString &folder)
{
    const QString path = folder + QLatin1Char('/') + fileName();
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return {};
    QString what;
    try {
        if (matches(Foundation::BoundedFile::read(path, markerLimit)))
            return {true, std::nullopt};
        what = path + QStringLiteral(" holds no demo marker");
    } catch (const std::exception &error) {
        what = QString::fromUtf8(error.what()); // names the file and the reason
    }
    return {true, what + QStringLiteral(", so this folder stays demo data: nothing is checked, polled or sent "
                                        "here until the file is mended or removed.")};
}

void write(const QString &folder)
{
    AtomicFile::write(folder + QLatin1Char('/') + fileName(), bytes());
}

} // namespace Corvick::DemoMarker

// The seeding guards and the seeding entry.
#include "CorvickCore/Demo/DemoSeed.hpp"

#include "CorvickCore/Demo/PreviewDataset.hpp"
#include "CorvickCore/Persistence/DemoMarker.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"

#include <QFile>
#include <QProcessEnvironment>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Corvick::DemoSeed {

namespace {

namespace fs = std::filesystem;

// The real data folders, refused with everything beneath them.
const char *const refusedNames[] = {".corvick", ".quellmoor"};

// Symbolic links followed on the way; past this a loop of links is assumed.
constexpr int maxLinkHops = 40;

std::string withoutTrailingSlash(std::string text)
{
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string normal(const std::string &path)
{
    return withoutTrailingSlash(fs::path(path).lexically_normal().string());
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::string resolve(const std::string &path, int hops)
{
    std::string current = normal(path);
    std::vector<std::string> missing;
    while (current != "/" && !current.empty()) {
        struct stat info
        {
        };
        if (::lstat(current.c_str(), &info) == 0) {
            // A dangling link names where the folder would be made: follow it by hand, since
            // realpath gives up on it.
            struct stat target
            {
            };
            if (S_ISLNK(info.st_mode) && ::stat(current.c_str(), &target) != 0 && hops < maxLinkHops) {
                std::vector<char> buffer(PATH_MAX + 1);
                const ssize_t length = ::readlink(current.c_str(), buffer.data(), PATH_MAX);
                if (length > 0) {
                    fs::path next(std::string(buffer.data(), size_t(length)));
                    if (next.is_relative())
                        next = fs::path(current).parent_path() / next;
                    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
                        next /= *it;
                    return resolve(next.string(), hops + 1);
                }
            }
            break;
        }
        if (errno != ENOENT && errno != ENOTDIR)
            break;
        const fs::path here(current);
        missing.push_back(here.filename().string());
        current = here.parent_path().string();
    }
    std::string base = current.empty() ? std::string("/") : current;
    if (char *real = ::realpath(base.c_str(), nullptr)) {
        base = real;
        std::free(real);
    }
    fs::path result(base);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        result /= *it;
    return normal(result.string());
}

} // namespace

QString marker()
{
    return DemoMarker::fileName();
}

bool isDemo(const QString &folder)
{
    return DemoMarker::isDemo(folder);
}

namespace detail {
QString resolvedPath(const QString &path)
{
    return QFile::decodeName(QByteArray::fromStdString(resolve(QFile::encodeName(path).toStdString(), 0)));
}
} // namespace detail

QString validate(const Environment &environment, const QString &userHome)
{
    const QString value = environment.value(QStringLiteral("CORVICK_HOME"));
    if (!value.startsWith(QLatin1Char('/')))
        throw CorvickError(QStringLiteral("--demo-seed requires an absolute CORVICK_HOME scratch folder."));
    const QString folder = detail::resolvedPath(value);

    const QString a = folder.toLower();
    for (const char *name : refusedNames) {
        const QString b = detail::resolvedPath(userHome + QLatin1Char('/') + QLatin1String(name)).toLower();
        if (a == b || a.startsWith(b + QLatin1Char('/')))
            throw CorvickError(QStringLiteral("Demo seeding refuses the real data folder."));
    }

    const QByteArray native = QFile::encodeName(folder);
    struct stat info
    {
    };
    if (::stat(native.constData(), &info) != 0 && errno == ENOENT)
        return folder;

    DIR *directory = ::opendir(native.constData());
    if (!directory)
        throw CorvickError(systemText(errno));
    bool empty = true;
    errno = 0;
    while (const dirent *entry = ::readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    const int listingError = errno;
    ::closedir(directory);
    if (empty && listingError != 0)
        throw CorvickError(systemText(listingError));
    if (empty || DemoMarker::isDemo(folder))
        return folder;
    throw CorvickError(QStringLiteral("Demo seeding requires an empty folder or an existing demo marker."));
}

QString seed(const Environment &environment, const QString &userHome, Clock &clock, const QTimeZone &zone)
{
    const QString folder = validate(environment, userHome);
    Store store(folder, clock);
    if (store.readOnly())
        throw CorvickError(store.readOnlyReason().value_or(QStringLiteral("Folder is read only")));
    PreviewDataset::install(store, zone);
    return folder;
}

Environment processEnvironment()
{
    Environment map;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &key : environment.keys())
        map.insert(key, environment.value(key));
    return map;
}

} // namespace Corvick::DemoSeed

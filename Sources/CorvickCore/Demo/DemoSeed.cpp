// The seeding guards and the seeding entry.
#include "CorvickCore/Demo/DemoSeed.hpp"

#include "CorvickCore/Demo/PreviewDataset.hpp"
#include "CorvickCore/Persistence/DataFolder.hpp"
#include "CorvickCore/Persistence/DemoMarker.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"

#include "Foundation/FileSystem.hpp"

#include <QProcessEnvironment>

namespace Corvick::DemoSeed {

namespace {

// The real data folders, refused with everything beneath them.
const char *const refusedNames[] = {".corvick", ".quellmoor"};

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
    return Foundation::FileSystem::resolvedPath(path);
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

    // A folder that can't be the user's own is refused as such, before anything in it is looked at.
    if (const std::optional<QString> refusal = DataFolder::check(value).refusal)
        throw CorvickError(*refusal);

    const Foundation::FileSystem::Listing listing = Foundation::FileSystem::list(folder);
    if (listing.kind == Foundation::FileSystem::Listing::Kind::missing)
        return folder;
    if (listing.kind == Foundation::FileSystem::Listing::Kind::failed)
        throw CorvickError(listing.reason);
    const bool empty = listing.names.isEmpty();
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

// Building the data folder's first database out of sight and putting it in place at once.
#include "CorvickCore/Persistence/NewDatabase.hpp"

#include "CorvickCore/Persistence/Migration.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "Foundation/FileSystem.hpp"

#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

namespace Corvick::NewDatabase {

namespace {

using Foundation::FileSystem::Status;

const QString kName = QStringLiteral("corvick.db");

[[noreturn]] void fail(const QString &path, int error)
{
    throw CorvickError(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace

Found look(const QString &path)
{
    // A log with commits in it is read by SQLite even beside a missing or empty file.
    Status log;
    const int logError =
        Foundation::FileSystem::status(path + QStringLiteral("-wal"), log, Foundation::FileSystem::Links::refuse);
    const bool noCommits = logError == ENOENT || (logError == 0 && log.kind == Status::Kind::file && log.size == 0);
    Status status;
    const int error = Foundation::FileSystem::status(path, status, Foundation::FileSystem::Links::refuse);
    if (error == ENOENT)
        return noCommits ? Found::none : Found::database;
    if (error != 0)
        return Found::database; // SQLite says why it can't be opened
    if (status.kind == Status::Kind::folder || status.kind == Status::Kind::other)
        return Found::notAFile;
    if (status.kind == Status::Kind::file && status.size == 0 && noCommits)
        return Found::unfinished;
    return Found::database;
}

void sweep(const QString &folder)
{
    static const QRegularExpression left(QStringLiteral("^\\.(corvick\\.db|config\\.json|rules\\.md|about\\.md|"
                                                        "projects\\.json)\\.[0-9a-z]+\\.tmp(-wal|-shm|-journal)?$"));
    QList<Foundation::FileSystem::Entry> entries;
    if (Foundation::FileSystem::entries(folder, entries) != 0)
        return;
    for (const Foundation::FileSystem::Entry &entry : std::as_const(entries))
        if (entry.status.kind == Status::Kind::file && left.match(entry.name).hasMatch())
            Foundation::FileSystem::removeRegularFile(folder + QLatin1Char('/') + entry.name);
}

void make(const QString &path, const QDateTime &now)
{
    const QString folder = QFileInfo(path).absolutePath();
    Foundation::FileSystem::TemporaryFile building(folder, kName, 0600);
    if (building.error() != 0)
        fail(folder, building.error());
    if (const int error = building.write({}); error != 0)
        fail(building.path(), error);
    {
        SQLite db = SQLite::openOwn(building.path());
        db.exec("PRAGMA synchronous = FULL");
        migrate(db, now);
        createStoreTables(db);
        // Closing copies the log into the file, waits for the disk and removes the log.
    }
    for (const char *companion : {"-wal", "-shm"})
        Foundation::FileSystem::removeRegularFile(path + QLatin1String(companion));
    if (const int error = building.replace(path); error != 0)
        fail(path, error);
}

} // namespace Corvick::NewDatabase

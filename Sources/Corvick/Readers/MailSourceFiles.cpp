// Finding Mail's message file of a row: the mailbox folders under the data folder (one walk reused
// for a minute by everyone) and the file's place inside its mailbox.
#include "Corvick/Readers/MailSource.hpp"

#include "Foundation/BoundedFile.hpp"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <filesystem>

namespace Corvick {

namespace {

constexpr qint64 kCacheSeconds = 60;
// Far above any message Mail keeps in one file; a larger file is passed over and the summary used.
constexpr qint64 kFileLimit = 64LL * 1024 * 1024;

struct FolderCache
{
    QMutex lock;
    std::optional<QString> root;
    QDateTime builtAt;
    QStringList folders;
};

FolderCache &folderCache()
{
    static FolderCache cache;
    return cache;
}

// Depth first in the order the file system gives; the insides of "MailData" and of every "Data"
// folder (the message files themselves) are never listed. Links to folders are not followed.
QStringList walk(const QString &root)
{
    namespace fs = std::filesystem;
    QStringList folders;
    std::error_code error;
    fs::recursive_directory_iterator it(fs::path(QFile::encodeName(root).toStdString()),
                                        fs::directory_options::skip_permission_denied, error);
    if (error)
        return folders;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            break;
        const fs::path &entry = it->path();
        const fs::path name = entry.filename();
        if (name == "MailData") {
            it.disable_recursion_pending();
        } else if (name == "Data") {
            folders.append(QFile::decodeName(QByteArray::fromStdString(entry.parent_path().string())));
            it.disable_recursion_pending();
        }
    }
    return folders;
}

std::optional<QByteArray> readable(const QString &path)
{
    try {
        return Foundation::BoundedFile::read(path, kFileLimit, Foundation::BoundedFile::Links::follow);
    } catch (const Error &) {
        return std::nullopt;
    }
}

} // namespace

QStringList MailSource::mailboxDirs(const QString &root, const Clock &clock)
{
    FolderCache &cache = folderCache();
    // Held through the walk, so that concurrent lookups share one walk.
    QMutexLocker locker(&cache.lock);
    const QDateTime now = clock.now();
    if (cache.root == root) {
        const qint64 age = cache.builtAt.msecsTo(now);
        // A clock set back makes the entry stale rather than fresh for ever.
        if (age >= 0 && age < kCacheSeconds * 1000)
            return cache.folders;
    }
    cache.folders = walk(root);
    cache.root = root;
    cache.builtAt = now;
    return cache.folders;
}

QString MailSource::messageStem(qint64 rowID)
{
    QString stem = QStringLiteral("Data/");
    if (rowID >= 1000) {
        const QString thousands = QString::number(rowID / 1000);
        for (auto it = thousands.crbegin(); it != thousands.crend(); ++it) {
            stem += *it;
            stem += u'/';
        }
    }
    return stem + QStringLiteral("Messages/") + QString::number(rowID);
}

std::optional<QByteArray> MailSource::file(const QString &root, const QList<qint64> &rowIDs)
{
    const QStringList folders = mailboxDirs(root);
    for (const qint64 rowID : rowIDs) {
        const QString stem = messageStem(rowID);
        for (const QString &folder : folders) {
            const QString base = folder + u'/' + stem;
            if (auto bytes = readable(base + QStringLiteral(".emlx")))
                return bytes;
            if (auto bytes = readable(base + QStringLiteral(".partial.emlx")))
                return bytes;
        }
    }
    return std::nullopt;
}

} // namespace Corvick

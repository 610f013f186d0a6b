// Setup benchmark: one refresh of the four local sources (Messages, Calendar, Contacts through 10
// per-account stores, Mail with 12 version folders) through the live probe, on a folder tree in a
// temporary home. Printed beside a floor measured in the same run: the same system calls made bare
// (open, fstat, one read, close per file; opendir/readdir per folder).
#include "CorvickCore/Setup/SetupChecks.hpp"

#include "Support/BestTime.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Corvick;
using CorvickBench::bestMilliseconds;

namespace {

constexpr int kRepeats = 2000;

void write(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("SQLite format 3");
}

int bareOpen(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return 0;
    struct stat info
    {
    };
    char byte = 0;
    int n = 0;
    if (::fstat(fd, &info) == 0)
        n = int(::read(fd, &byte, 1));
    ::close(fd);
    return n;
}

int bareList(const QByteArray &path)
{
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return 0;
    int count = 0;
    while (::readdir(dir))
        ++count;
    ::closedir(dir);
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    const QString library = home.path() + QStringLiteral("/Library/");
    const SetupPaths paths{library + "Messages/chat.db", library + "Calendars/Calendar.sqlitedb",
                           library + "AddressBook/AddressBook-v22.abcddb", library + "Mail"};
    write(paths.messages);
    write(paths.calendar);
    for (int i = 0; i < 10; ++i)
        write(library + QStringLiteral("AddressBook/Sources/S%1/AddressBook-v22.abcddb").arg(i));
    for (int v = 1; v <= 12; ++v)
        QDir().mkpath(paths.mailBase + QStringLiteral("/V%1/MailData").arg(v));
    write(paths.mailBase + QStringLiteral("/V12/MailData/Envelope Index"));

    const LiveSetupProbe probe;
    const QStringList sources{"imessage", "calendar", "contacts", "mail"};
    int ready = 0;
    const double refreshMs = bestMilliseconds(kRepeats, [&] {
        ready = 0;
        for (const QString &source : sources)
            ready += SetupChecks::status(source, true, paths, probe) == SourceSetupStatus::ready;
    });

    // The same calls without the rules around them.
    QList<QByteArray> files{QFile::encodeName(paths.messages), QFile::encodeName(paths.calendar),
                            QFile::encodeName(paths.contacts)};
    for (int i = 0; i < 10; ++i)
        files.append(
            QFile::encodeName(library + QStringLiteral("AddressBook/Sources/S%1/AddressBook-v22.abcddb").arg(i)));
    files.append(QFile::encodeName(paths.mailBase + QStringLiteral("/V12/MailData/Envelope Index")));
    const QList<QByteArray> folders{QFile::encodeName(library + QStringLiteral("AddressBook/Sources")),
                                    QFile::encodeName(paths.mailBase)};
    const double floorMs = bestMilliseconds(kRepeats, [&] {
        int n = 0;
        for (const QByteArray &folder : folders)
            n += bareList(folder);
        for (const QByteArray &file : files)
            n += bareOpen(file);
        benchmark::DoNotOptimize(n);
    });
    std::printf("setup refresh: 4 sources, 10 Contacts stores, 12 Mail version folders, %d ready\n", ready);
    std::printf("  refresh %.4f ms, floor (the same system calls bare) %.4f ms, ratio %.2fx (target <= 1.5x)\n",
                refreshMs, floorMs, refreshMs / floorMs);
    return 0;
}

// The Mail reader on generated data: an envelope database of 50,000 messages in 10,000
// conversations over 20 mailboxes, and 5,000 message files (plain, quoted-printable Latin-1,
// base64, HTML alternative). Measures (a) a collection with nothing new, (b) one that reads 50
// changed conversations, (c) a cold walk of the mailbox folders. Each figure is printed beside a
// floor measured in the same run: (a) the same statements through the SQLite C API; (b) the same
// statements plus reading the same files and converting their bodies with iconv; (c) a bare
// readdir walk of the same tree with the same pruning.
#include "Corvick/Readers/MailSource.hpp"

#include "Support/BestTime.hpp"
#include "Support/MailDatabase.hpp"
#include "Support/SqliteFixture.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <sqlite3.h>

using namespace Corvick;
using namespace CorvickBench;

namespace {

constexpr int kRepeats = 20;

// The same walk as the mailbox-folder lookup: every folder, the insides of "MailData" and "Data"
// skipped, the parent of each "Data" kept.
void walkFloor(const QByteArray &folder, QList<QByteArray> &found)
{
    DIR *dir = opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent *entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (name == "Data") {
            found.append(folder);
            continue;
        }
        if (name == "MailData" || entry->d_type != DT_DIR)
            continue;
        walkFloor(folder + '/' + name, found);
    }
    closedir(dir);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    MailDatabase mail;
    mail.root = home.path() + QStringLiteral("/Library/Mail/V10");
    mail.accountsPath = home.path() + QStringLiteral("/Library/Accounts/Accounts4.sqlite");
    const QString &root = mail.root;
    std::printf("generating %d messages in %d conversations, %d message files…\n", mail.messages, mail.conversations,
                mail.files);
    std::fflush(stdout);
    mail.generate();
    const QDateTime notBefore = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    const QStringList mine{QStringLiteral("me@example.com")};

    const MailSource::Result all = MailSource::collect(mail.messages, notBefore, nullptr, mine);
    const qint64 last = all.maxRowID;
    if (last != mail.messages || !all.threads.isEmpty())
        qFatal("unexpected message count %lld", last);
    const double idle = bestMilliseconds(kRepeats, [&] {
        benchmark::DoNotOptimize(MailSource::collect(last, notBefore, nullptr, mine).threads.size());
    });
    const double idleFloor = bestMilliseconds(kRepeats, [&] { benchmark::DoNotOptimize(mail.collectFloor(last)); });

    const MailSource::Result changed = MailSource::collect(last - mail.changed, notBefore, nullptr, mine);
    if (changed.threads.size() != mail.changed)
        qFatal("expected %d changed conversations, read %lld", mail.changed, qint64(changed.threads.size()));
    const double fifty = bestMilliseconds(kRepeats, [&] {
        benchmark::DoNotOptimize(MailSource::collect(last - mail.changed, notBefore, nullptr, mine).threads.size());
    });
    const double fiftyFloor =
        bestMilliseconds(kRepeats, [&] { benchmark::DoNotOptimize(mail.collectFloor(last - mail.changed)); });

    ManualClock clock(QDateTime::fromSecsSinceEpoch(mail.firstDate, Qt::UTC));
    const qsizetype folders = MailSource::mailboxDirs(root, clock).size();
    const double walk = bestMilliseconds(kRepeats, [&] {
        clock.advanceSeconds(61);
        benchmark::DoNotOptimize(MailSource::mailboxDirs(root, clock).size());
    });
    const double walkFloorMs = bestMilliseconds(kRepeats, [&] {
        QList<QByteArray> found;
        walkFloor(QFile::encodeName(root), found);
        benchmark::DoNotOptimize(found.size());
    });

    reportMilliseconds("collect, nothing new", idle, idleFloor, 38);
    reportMilliseconds("collect, 50 changed conversations", fifty, fiftyFloor, 38);
    std::printf("%-38s %lld folders\n", "mailboxDirs, cold", qint64(folders));
    reportMilliseconds("mailboxDirs, cold", walk, walkFloorMs, 38);
    return 0;
}

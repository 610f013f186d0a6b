// The default files' texts, byte for byte, and the creation rules that keep an owner's files.
#include "CorvickCore/Persistence/Defaults.hpp"

#include "CorvickCore/Persistence/ConfigFile.hpp"
#include "CorvickCore/Persistence/ProjectsFile.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Support/Owner.hpp"
#include "Foundation/BoundedFile.hpp"
#include "Foundation/FileSystem.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvick::Defaults {

namespace {

// 34 lines, 2,088 bytes, no final line feed.
constexpr char rulesTemplate[] = R"RULES(# Corvick rules
Plain English. Corvick rereads this file on every check, so edits apply right away.

## Priority (alerts every 15 minutes until handled)
- Emergencies from customers, clients or tenants: leaks, flooding, no water, no heat or AC in extreme weather, gas smell, sewage, electrical hazards, lockouts, break-ins, or anything unsafe.
- Anyone on the VIP list (the thread's vip attribute) texting about business or work: jobs, leads, clients, projects, money, scheduling. Casual or family chat from them is normal or not flagged.
- Anyone who says they've been waiting days or are about to walk away from a job, bid or deal.

## High
- New leads asking for a quote, estimate, appointment or callback.
- Missed calls with a voicemail asking for a callback.
- Money and legal: failed payments, invoices, legal notices, deadlines.

## Normal
- Routine questions that can wait a day.
- Direct questions to {name} from family or friends that need an answer.
- Vendors or contractors asking for a schedule confirmation.
- Missed calls with no voicemail on a business line, but only if the number has texted or called before.

## Don't flag
- Verification codes, delivery and shipping updates, marketing, automated notices, spam.
- "ok", "thanks", "sounds good", "👍" and other conversation closers.
- Group chat banter, unless someone asks {name} something directly.
- First-time missed calls with no voicemail and no text (usually spam).

## Meetings
- Alert for meetings with people, client appointments, calls, deadlines and travel. Skip holidays, routine personal blocks and focus time.

## Reply drafts
- {name}'s voice: short, plain and direct. One or two sentences.
- No "I'd be happy to", no "Absolutely!", no exclamation stacks. No emojis unless they used them first.
- On a business line, introduce as {name} with that business the first time.
- Never promise a price, date, time or availability that isn't already in the thread. Say {name} will confirm instead.
- Never claim a license, insurance or certification. If someone asks, leave the reply empty so {name} answers.)RULES";

constexpr char configText[] = R"CONFIG({
  "quoApiKey": null,
  "pollSeconds": 120,
  "model": "sonnet",
  "renotifyPriorityMinutes": 15,
  "renotifyHighMinutes": 30,
  "lookbackHours": 48,
  "imessage": false,
  "quo": true,
  "calendar": false,
  "meetingLeadMinutes": 60,
  "meetingRemindMinutes": 10,
  "vips": []
})CONFIG";

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

bool exists(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Creates the file only when nothing is at the path (not a folder, not a symbolic link), so an
// owner's file is never followed or replaced. It is written whole beside its place first and
// renamed there without replacing anything: a start cut short leaves it whole or not there, never
// empty or half-written (a config.json cut short would keep every settings change out, as a file
// that does not read is never rewritten). A temporary a kill left goes at the next opening.
void createNew(const QString &path, const QByteArray &bytes)
{
    if (exists(path))
        return;
    const QFileInfo info(path);
    Foundation::FileSystem::TemporaryFile file(info.absolutePath(), info.fileName(), 0600);
    if (file.error() != 0 || file.write(bytes) != 0)
        return;
    (void)::renameat2(AT_FDCWD, QFile::encodeName(file.path()).constData(), AT_FDCWD,
                      QFile::encodeName(path).constData(), RENAME_NOREPLACE);
}

// Writes through a temporary file made 0600 from the start, then renames it over `path`.
void replaceAtomically(const QString &path, const QByteArray &bytes)
{
    QByteArray pattern = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return;
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(pattern.constData(), QFile::encodeName(path).constData()) != 0)
        ::unlink(pattern.constData());
}

} // namespace

QByteArray rules(const QString &ownerFirst)
{
    return QByteArray(rulesTemplate).replace("{name}", ownerFirst.toUtf8());
}

QByteArray rules()
{
    return rules(Owner::first());
}
QByteArray config()
{
    return QByteArray(configText);
}
QByteArray about()
{
    return QByteArrayLiteral("# About you\n\nAdd your own context here.\n");
}
QByteArray projects()
{
    return QByteArrayLiteral("{\"projects\": []}\n");
}

void install(const QString &folder)
{
    install(folder, Owner::first());
}

void install(const QString &folder, const QString &ownerFirst)
{
    const QDir dir(folder);
    replaceDeveloperRules(dir.filePath(QStringLiteral("rules.md")), std::nullopt, ownerFirst);
    createNew(dir.filePath(ProjectsFile::name), projects());
    createNew(dir.filePath(QStringLiteral("rules.md")), rules(ownerFirst));
    createNew(dir.filePath(QStringLiteral("about.md")), about());
    createNew(dir.filePath(ConfigFile::name), config());
}

void replaceDeveloperRules(const QString &rulesPath, const std::optional<QString> &digest, const QString &ownerFirst)
{
    if (!digest)
        return;
    QByteArray bytes;
    try {
        bytes = Foundation::BoundedFile::read(rulesPath);
    } catch (const Error &) {
        return;
    }
    if (Text::sha256Hex(bytes) != *digest)
        return;
    const QString backup = QFileInfo(rulesPath).dir().filePath(QStringLiteral("rules-0.1.1.md"));
    if (exists(backup))
        return;
    // RENAME_NOREPLACE keeps a backup that appeared in the meantime.
    if (::renameat2(AT_FDCWD, QFile::encodeName(rulesPath).constData(), AT_FDCWD, QFile::encodeName(backup).constData(),
                    RENAME_NOREPLACE) != 0)
        return;
    replaceAtomically(rulesPath, rules(ownerFirst));
    (void)::chmod(QFile::encodeName(rulesPath).constData(), 0600);
}

} // namespace Corvick::Defaults

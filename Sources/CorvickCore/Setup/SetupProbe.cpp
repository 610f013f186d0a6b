// The live file probe and the status words.
#include "CorvickCore/Setup/SetupProbe.hpp"

#include <QDir>
#include <QFile>

#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvick {

namespace {
constexpr std::array<std::pair<SourceSetupStatus, const char16_t *>, 5> statusWords{{
    {SourceSetupStatus::ready, u"Ready"},
    {SourceSetupStatus::needsFullDiskAccess, u"Can't be read"},
    {SourceSetupStatus::notSetUp, u"Not set up"},
    {SourceSetupStatus::off, u"Off"},
    {SourceSetupStatus::needsReconnect, u"Needs reconnect"},
}};
} // namespace

QString toWord(SourceSetupStatus status)
{
    for (const auto &[value, word] : statusWords) {
        if (value == status)
            return QString::fromUtf16(word);
    }
    Q_UNREACHABLE();
    return QString();
}

std::optional<SourceSetupStatus> sourceSetupStatusFromWord(QStringView word)
{
    for (const auto &[value, text] : statusWords) {
        if (word == QStringView(text))
            return value;
    }
    return std::nullopt;
}

SetupPaths SetupPaths::live()
{
    const QString library = QDir::homePath() + QStringLiteral("/Library/");
    return {library + QStringLiteral("Messages/chat.db"),
            library + QStringLiteral("Group Containers/group.com.apple.calendar/Calendar.sqlitedb"),
            library + QStringLiteral("Application Support/AddressBook/AddressBook-v22.abcddb"),
            library + QStringLiteral("Mail")};
}

SetupRead LiveSetupProbe::open(const QString &path) const
{
    const QByteArray native = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ENOENT ? SetupRead::missing : SetupRead::denied;
    SetupRead result = SetupRead::denied;
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        char byte = 0;
        ssize_t n = -1;
        do {
            n = ::read(fd, &byte, 1);
        } while (n < 0 && errno == EINTR);
        result = n < 0 ? SetupRead::denied : SetupRead::ready;
    }
    ::close(fd);
    return result;
}

SetupListing LiveSetupProbe::list(const QString &folder) const
{
    // QDir would hide why a folder cannot be listed; the difference is the whole point here.
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return {errno == ENOENT ? SetupListing::Kind::missing : SetupListing::Kind::denied, {}};
    SetupListing listing{SetupListing::Kind::entries, {}};
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            listing.names.append(name);
        errno = 0;
    }
    const bool failed = errno != 0;
    ::closedir(dir);
    if (failed)
        return {SetupListing::Kind::denied, {}};
    return listing;
}

} // namespace Corvick

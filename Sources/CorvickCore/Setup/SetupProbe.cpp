// The live file probe and the status words.
#include "CorvickCore/Setup/SetupProbe.hpp"

#include "Foundation/FileSystem.hpp"

#include <QDir>

#include <array>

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
    switch (Foundation::FileSystem::probeRead(path)) {
    case Foundation::FileSystem::Readable::ready:
        return SetupRead::ready;
    case Foundation::FileSystem::Readable::missing:
        return SetupRead::missing;
    case Foundation::FileSystem::Readable::denied:
        break;
    }
    return SetupRead::denied;
}

SetupListing LiveSetupProbe::list(const QString &folder) const
{
    // QDir would hide why a folder cannot be listed; the difference is the whole point here.
    Foundation::FileSystem::Listing listing = Foundation::FileSystem::list(folder);
    switch (listing.kind) {
    case Foundation::FileSystem::Listing::Kind::entries:
        return {SetupListing::Kind::entries, std::move(listing.names)};
    case Foundation::FileSystem::Listing::Kind::missing:
        return {SetupListing::Kind::missing, {}};
    case Foundation::FileSystem::Listing::Kind::failed:
        break;
    }
    return {SetupListing::Kind::denied, {}};
}

} // namespace Corvick

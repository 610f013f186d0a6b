// The readiness rules over a probe.
#include "CorvickCore/Setup/SetupChecks.hpp"

#include "CorvickCore/Setup/SetupText.hpp"

#include <algorithm>
#include <charconv>

namespace Corvick::SetupChecks {

namespace {

SourceSetupStatus fromRead(SetupRead read)
{
    switch (read) {
    case SetupRead::ready:
        return SourceSetupStatus::ready;
    case SetupRead::denied:
        return SourceSetupStatus::needsFullDiskAccess;
    case SetupRead::missing:
        return SourceSetupStatus::notSetUp;
    }
    Q_UNREACHABLE();
    return SourceSetupStatus::notSetUp;
}

// "V" then an optional sign and digits that fit in 64 bits: Mail's version folders.
bool isVersionFolder(const QString &name)
{
    if (name.size() < 2 || name.front() != QLatin1Char('V'))
        return false;
    const QByteArray digits = name.mid(1).toLatin1();
    if (name.mid(1) != QString::fromLatin1(digits))
        return false;
    const char *begin = digits.constData();
    const char *end = begin + digits.size();
    if (*begin == '+')
        ++begin;
    if (begin == end)
        return false;
    qint64 value = 0;
    const auto [rest, error] = std::from_chars(begin, end, value);
    return error == std::errc() && rest == end;
}

SourceSetupStatus contacts(const SetupPaths &paths, const SetupProbe &probe)
{
    const SetupRead main = probe.open(paths.contacts);
    if (main != SetupRead::missing)
        return fromRead(main);
    // Contacts kept in per-account stores instead of the main database.
    const QString folder =
        paths.contacts.left(paths.contacts.lastIndexOf(QLatin1Char('/'))) + QStringLiteral("/Sources");
    const SetupListing listing = probe.list(folder);
    if (listing.kind == SetupListing::Kind::denied)
        return SourceSetupStatus::needsFullDiskAccess;
    if (listing.kind == SetupListing::Kind::missing)
        return SourceSetupStatus::notSetUp;
    bool anyReady = false;
    bool anyDenied = false;
    for (const QString &name : listing.names) {
        const SetupRead read = probe.open(folder + QLatin1Char('/') + name + QStringLiteral("/AddressBook-v22.abcddb"));
        anyReady = anyReady || read == SetupRead::ready;
        anyDenied = anyDenied || read == SetupRead::denied;
    }
    if (anyDenied)
        return SourceSetupStatus::needsFullDiskAccess;
    return anyReady ? SourceSetupStatus::ready : SourceSetupStatus::notSetUp;
}

SourceSetupStatus mail(const SetupPaths &paths, const SetupProbe &probe)
{
    const SetupListing listing = probe.list(paths.mailBase);
    if (listing.kind == SetupListing::Kind::denied)
        return SourceSetupStatus::needsFullDiskAccess;
    if (listing.kind == SetupListing::Kind::missing)
        return SourceSetupStatus::notSetUp;
    QStringList versions;
    for (const QString &name : listing.names) {
        if (isVersionFolder(name))
            versions.append(name);
    }
    if (versions.isEmpty())
        return SourceSetupStatus::notSetUp;
    // Newest first: V10 before V9.
    const QString newest =
        *std::max_element(versions.cbegin(), versions.cend(),
                          [](const QString &a, const QString &b) { return SetupText::naturalCompare(a, b) < 0; });
    return fromRead(
        probe.open(paths.mailBase + QLatin1Char('/') + newest + QStringLiteral("/MailData/Envelope Index")));
}

} // namespace

SourceSetupStatus status(const QString &source, bool enabled, const SetupPaths &paths, const SetupProbe &probe)
{
    if (!enabled)
        return SourceSetupStatus::off;
    if (source == QLatin1String("imessage"))
        return fromRead(probe.open(paths.messages));
    if (source == QLatin1String("calendar"))
        return fromRead(probe.open(paths.calendar));
    if (source == QLatin1String("contacts"))
        return contacts(paths, probe);
    if (source == QLatin1String("mail"))
        return mail(paths, probe);
    return SourceSetupStatus::notSetUp;
}

bool stepCompleted(SetupStep step, const QSet<SetupStep> &visited, const QList<SourceSetupStatus> &access,
                   bool hasAgent, bool notificationsOn, bool notesChosen, bool accountsConnected)
{
    switch (step) {
    case SetupStep::welcome:
        return visited.contains(step);
    case SetupStep::accounts:
        return visited.contains(step) && accountsConnected;
    case SetupStep::notes:
        return visited.contains(step) && notesChosen;
    case SetupStep::access:
        if (access.size() != 4)
            return false;
        if (std::all_of(access.cbegin(), access.cend(),
                        [](SourceSetupStatus status) { return status == SourceSetupStatus::notSetUp; }))
            return visited.contains(step);
        return !access.contains(SourceSetupStatus::needsFullDiskAccess) && access.contains(SourceSetupStatus::ready);
    case SetupStep::agents:
        return hasAgent;
    case SetupStep::notifications:
        return notificationsOn;
    case SetupStep::ready:
        return false;
    }
    Q_UNREACHABLE();
    return false;
}

QCoro::Task<QStringList> quo(QString key, std::function<std::unique_ptr<QuoLineLister>(const QString &)> make)
{
    const std::unique_ptr<QuoLineLister> lister = make(key);
    auto names = lister->lineNames();
    co_return co_await std::move(names);
}

} // namespace Corvick::SetupChecks

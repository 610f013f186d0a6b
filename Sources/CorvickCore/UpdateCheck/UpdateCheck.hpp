// The daily look at the maker's release feed: its address, fetching it, and whether a release may
// be offered. Nothing is downloaded or installed.
#pragma once

#include "CorvickCore/UpdateCheck/ReleaseInfo.hpp"

#include "ConnectorKit/Runtime/Transport.hpp"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace Corvick::UpdateCheck {

// Seconds between checks.
inline constexpr int interval = 86400;
// The host the demo offer names when the build configures none.
inline const QString demoHost = QStringLiteral("updates.example.invalid");

// The running system's version, as major.minor.patch numbers.
struct SystemVersion
{
    qint64 major = 0;
    qint64 minor = 0;
    qint64 patch = 0;

    // From a dotted text ("12", "24.04", "6.1.0"); a missing or non-numeric piece reads 0.
    [[nodiscard]] static SystemVersion parse(const QString &text);
    [[nodiscard]] QString text() const;
};

// "https://" + host + "/latest.json".
[[nodiscard]] QString feed(const QString &host);

// One GET of the feed (Accept: application/json, `timeout` seconds). A status other than exactly
// 200 throws CorvickError; transport and decoding failures propagate.
QCoro::Task<ReleaseInfo> fetch(std::shared_ptr<ConnectorKit::Transport> transport, QString host, double timeout = 15);

// Whether version `a` is newer than `b`: dot-separated pieces (empty ones dropped), each an
// optional sign and digits within 64 bits or else 0, missing positions 0.
[[nodiscard]] bool isNewer(const QString &a, const QString &b);

// `info` when it is newer than `current`, its url is https on exactly `host` (an empty host
// accepts nothing), and the system is not older than its minimum; else none.
[[nodiscard]] std::optional<ReleaseInfo> offer(const ReleaseInfo &info, const QString &current,
                                               const SystemVersion &system, const QString &host);

// The fixed sample offer of the demo screen.
[[nodiscard]] ReleaseInfo demoOffer(const QString &host);

} // namespace Corvick::UpdateCheck

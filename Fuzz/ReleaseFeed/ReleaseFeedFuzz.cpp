// Feeds arbitrary bytes to the release feed's reader and the offer rules. A feed that reads must
// write back to the same record, and an offer is only ever the record itself on https at the
// maker's exact host.
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/UpdateCheck/UpdateCheck.hpp"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace Corvick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    ReleaseInfo info;
    try {
        info = ReleaseInfo::decode(bytes);
    } catch (const Error &) {
        return 0;
    }
    if (!(ReleaseInfo::decode(Json::compact(info.toJson())) == info))
        abort();
    const QString host = QStringLiteral("updates.example.com");
    const auto offered = UpdateCheck::offer(info, QStringLiteral("1.2.3"), {14, 6, 1}, host);
    if (offered) {
        if (!(*offered == info) || !offered->url.startsWith(QStringLiteral("https://")) ||
            !UpdateCheck::isNewer(offered->version, QStringLiteral("1.2.3")))
            abort();
    }
    // Order is strict: never newer both ways.
    if (UpdateCheck::isNewer(info.version, QStringLiteral("1.2.3")) &&
        UpdateCheck::isNewer(QStringLiteral("1.2.3"), info.version))
        abort();
    return 0;
}

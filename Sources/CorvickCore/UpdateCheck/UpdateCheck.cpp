// Fetching the release feed and deciding on an offer.
#include "CorvickCore/UpdateCheck/UpdateCheck.hpp"

#include "CorvickCore/Support/Error.hpp"

#include "ConnectorKit/Runtime/ConnectorURL.hpp"

#include <charconv>

namespace Corvick::UpdateCheck {

namespace {

// Fetches the release feed and decides whether the release in it should be offered. fetch builds
// the address with feed, gets it through the transport and decodes the body; offer then judges
// that record from its arguments alone. Version texts are split by pieces and read by piece, which
// turns an unreadable part into zero, so comparing versions never fails.
qint64 piece(QStringView text)
{
    const QByteArray bytes = text.toUtf8();
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    bool negative = false;
    if (begin != end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    // A lone sign or a second one, as in "+-5", counts as zero.
    if (begin == end || *begin == '+' || *begin == '-')
        return 0;
    quint64 magnitude = 0;
    const auto [rest, error] = std::from_chars(begin, end, magnitude);
    // The whole part must be digits: "3-beta" gives 0, not 3. A number too large for 64 bits also
    // ends here.
    if (error != std::errc() || rest != end)
        return 0;
    if (negative) {
        // The lowest qint64 lies one further from zero than the highest, so that magnitude is
        // allowed but returned directly, as it cannot be negated from a positive qint64.
        if (magnitude > quint64(std::numeric_limits<qint64>::max()) + 1)
            return 0;
        return magnitude == quint64(std::numeric_limits<qint64>::max()) + 1 ? std::numeric_limits<qint64>::min()
                                                                            : -qint64(magnitude);
    }
    return magnitude > quint64(std::numeric_limits<qint64>::max()) ? 0 : qint64(magnitude);
}

QList<qint64> pieces(const QString &version)
{
    // Empty parts are dropped, so "1..2" reads the same as "1.2", and an empty text gives an empty
    // list.
    QList<qint64> numbers;
    for (const QStringView part : QStringView(version).split(QLatin1Char('.'), Qt::SkipEmptyParts))
        numbers.append(piece(part));
    return numbers;
}

} // namespace

SystemVersion SystemVersion::parse(const QString &text)
{
    const QList<qint64> numbers = pieces(text);
    // value() gives 0 past the end of the list: "14.5" becomes 14, 5, 0. A fourth part is ignored.
    return {numbers.value(0), numbers.value(1), numbers.value(2)};
}

QString SystemVersion::text() const
{
    return QString::number(major) + QLatin1Char('.') + QString::number(minor) + QLatin1Char('.') +
           QString::number(patch);
}

QString feed(const QString &host)
{
    return QStringLiteral("https://") + host + QStringLiteral("/latest.json");
}

// The transport and host are taken by value, so the coroutine owns them while it is suspended.
QCoro::Task<ReleaseInfo> fetch(std::shared_ptr<ConnectorKit::Transport> transport, QString host, double timeout)
{
    const std::optional<ConnectorKit::ConnectorURL> url = ConnectorKit::ConnectorURL::parse(feed(host));
    if (!url)
        throw CorvickError(QStringLiteral("The update feed's address is not valid."));
    ConnectorKit::GetRequest request{
        *url, {{QStringLiteral("Accept"), QStringLiteral("application/json")}}, timeout, {}};
    auto getting = transport->get(std::move(request), ConnectorKit::CancelToken());
    const ConnectorKit::HTTPResponse response = co_await std::move(getting);
    // Only 200 is accepted; any other status throws, even another success code such as 204.
    if (response.status != 200)
        throw CorvickError(QStringLiteral("The update feed answered with status ") + QString::number(response.status) +
                           QLatin1Char('.'));
    co_return ReleaseInfo::decode(response.body);
}

bool isNewer(const QString &a, const QString &b)
{
    const QList<qint64> left = pieces(a);
    const QList<qint64> right = pieces(b);
    // The shorter version is filled up with zeros, so "1.2" equals "1.2.0". Parts compare as
    // numbers, which makes "1.10" newer than "1.9".
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 x = left.value(i);
        const qint64 y = right.value(i);
        if (x != y)
            return x > y;
    }
    return false;
}

std::optional<ReleaseInfo> offer(const ReleaseInfo &info, const QString &current, const SystemVersion &system,
                                 const QString &host)
{
    // An empty host means no offer at all.
    if (host.isEmpty() || !isNewer(info.version, current))
        return std::nullopt;
    // The text itself must say https: a parser may accept other spellings of the scheme.
    if (!info.url.startsWith(QLatin1String("https://")))
        return std::nullopt;
    const std::optional<ConnectorKit::ConnectorURL> url = ConnectorKit::ConnectorURL::parse(info.url);
    // The download must sit on exactly the given host; a subdomain of it does not match.
    if (!url || url->scheme() != QStringLiteral("https") || url->host() != host)
        return std::nullopt;
    // A minimum equal to the running system passes: "14.0" is not newer than "14.0.0".
    if (info.minimumSystemVersion && isNewer(*info.minimumSystemVersion, system.text()))
        return std::nullopt;
    return info;
}

// Builds a fixed record without fetching anything or going through offer, using demoHost when the
// host is empty.
ReleaseInfo demoOffer(const QString &host)
{
    return {QStringLiteral("0.2.0"), std::nullopt,
            QStringLiteral("https://") + (host.isEmpty() ? demoHost : host) + QStringLiteral("/download/Corvick.dmg"),
            QStringLiteral("14.0"), std::nullopt};
}

} // namespace Corvick::UpdateCheck

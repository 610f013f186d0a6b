#include "CorvickCore/PhoneLine/QuoSource.hpp"

#include "CorvickCore/PhoneLine/PhoneLineLog.hpp"
#include "CorvickCore/Platform/PhoneLine.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/WebPage.hpp"

#include "ConnectorKit/Runtime/ExecutionPolicy.hpp"
#include "ConnectorKit/Runtime/RequestBuilder.hpp"

#include <QSet>

#include <cmath>

namespace Corvick {

namespace {

constexpr std::chrono::milliseconds kSpacing{150};
constexpr int kRetries = 3;
// The longest wait a rate-limited read asks for that is waited out within the read (a request's
// own time-out); a longer one ends the read, and a later check asks again.
constexpr double kLongestWait = 30;

// A read the service's wait refuses, told as the 429 that set the wait.
CorvickError rateLimited(const QString &path)
{
    return CorvickError(QStringLiteral("Quo ") + path + QStringLiteral(" returned HTTP 429"));
}

std::chrono::milliseconds steadyNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

QuoSource::Services withDefaults(QuoSource::Services services)
{
    if (!services.reads)
        services.reads = std::make_shared<ConnectorKit::URLSessionTransport>(services.transport);
    if (!services.sends)
        services.sends = std::make_shared<SendTransport>(services.transport);
    if (!services.sleeper)
        services.sleeper = std::make_shared<ConnectorKit::TaskSleeper>();
    if (!services.steady)
        services.steady = steadyNow;
    return services;
}

} // namespace

QuoSource::QuoSource(QString key, QString webURL, QString api, Services services)
    : m_key(std::move(key))
    , m_webURL(std::move(webURL))
    , m_api(std::move(api))
    , m_services(withDefaults(std::move(services)))
{
}

QuoSource::QuoSource(QString key, QString webURL, const ConnectorKit::URLSessionTransport::Options &transport)
    : QuoSource(std::move(key), std::move(webURL), apiRoot, Services{.transport = transport})
{
}

bool QuoSource::usableKey(const QString &key)
{
    for (const QChar ch : key) {
        if (ch.category() == QChar::Other_Control || ch == QChar::LineSeparator || ch == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

void QuoSource::requireUsableKey() const
{
    // Checked before any request: a line break in the header would start a header of its own.
    if (!usableKey(m_key))
        throw CorvickError(QStringLiteral("The Quo API key contains a control character. Enter the key again."));
}

QCoro::Task<QByteArray> QuoSource::fetch(QString path, QMap<QString, QString> query, ConnectorKit::CancelToken cancel)
{
    requireUsableKey();
    QString url = m_api + path;
    const QByteArray encoded = Quo::queryText(query);
    if (!encoded.isEmpty())
        url += QLatin1Char('?') + QString::fromLatin1(encoded);
    const QMap<QString, QString> headers{{QStringLiteral("Authorization"), m_key},
                                         {QStringLiteral("Quo-Api-Version"), apiVersion}};
    const ConnectorKit::GetRequest request = ConnectorKit::RequestBuilder::direct(url, headers, m_services.timeout);
    // Kept by value: the loop below suspends, and the services must not change under it.
    const std::shared_ptr<ConnectorKit::Transport> transport = m_services.reads;
    const std::shared_ptr<ConnectorKit::Sleeper> sleeper = m_services.sleeper;

    for (int retries = 0;; ++retries) {
        cancel.throwIfCancelled();
        // The service asked for a longer wait than a read waits out: later checks keep to it.
        if (m_notBefore && m_services.steady() < *m_notBefore) {
            qInfo(phoneLineLog) << "Quo" << path << "not read: the service asked to wait"
                                << double((*m_notBefore - m_services.steady()).count()) / 1000.0 << "s more";
            throw rateLimited(path);
        }
        if (m_lastRequest) {
            const std::chrono::milliseconds elapsed = m_services.steady() - *m_lastRequest;
            if (elapsed < kSpacing) {
                QCoro::Task<void> wait = sleeper->sleep(double((kSpacing - elapsed).count()) / 1000.0, cancel);
                co_await std::move(wait);
            }
        }
        m_lastRequest = m_services.steady();
        QCoro::Task<ConnectorKit::HTTPResponse> exchange = transport->get(request, cancel);
        const ConnectorKit::HTTPResponse response = co_await std::move(exchange);
        if (response.status == 200) {
            // A web page (a captive portal, a proxy's error page) in place of the service's data.
            if (isWebPage(response.body, response.header(QStringLiteral("Content-Type"))))
                throw CorvickError(QStringLiteral("Quo ") + path +
                                   QStringLiteral(" answered with a web page, not its data; the next check tries "
                                                  "again."));
            // The service's error object in a 200 answer, in place of the list it was asked for.
            if (const std::optional<QString> error = Quo::errorInPlaceOfData(response.body))
                throw CorvickError(QStringLiteral("Quo ") + path +
                                   QStringLiteral(" answered with an error, not its data") +
                                   (error->isEmpty() ? QString() : QStringLiteral(" (") + *error + QLatin1Char(')')) +
                                   QStringLiteral("; the next check tries again."));
            co_return response.body;
        }
        if (response.status == 429 && retries < kRetries) {
            // The service's Retry-After (seconds or an HTTP date) lengthens the back-off step.
            double seconds = double(1 << retries);
            const std::optional<double> asked = ConnectorKit::retryAfterSeconds(
                response.header(QStringLiteral("Retry-After")).value_or(QString()), QDateTime::currentDateTimeUtc());
            if (asked && *asked > kLongestWait) {
                qInfo(phoneLineLog) << "Quo" << path << "rate limited for" << *asked << "s; not retried now";
                m_notBefore = m_services.steady() + std::chrono::milliseconds(qint64(std::ceil(*asked * 1000.0)));
                throw rateLimited(path);
            } else {
                if (asked)
                    seconds = std::max(seconds, *asked);
                qInfo(phoneLineLog) << "Quo" << path << "rate limited; retry" << retries + 1 << "in" << seconds << "s";
                QCoro::Task<void> wait = sleeper->sleep(seconds, cancel);
                co_await std::move(wait);
                continue;
            }
        }
        // The account turned away (its key, its credits): said as what the owner can mend.
        if (const std::optional<PhoneLineRefusal::Reason> refusal = PhoneLineRefusal::ofStatus(response.status)) {
            qInfo(phoneLineLog) << "Quo" << path << "returned HTTP" << response.status;
            throw PhoneLineRefusal(*refusal);
        }
        throw CorvickError(QStringLiteral("Quo ") + path + QStringLiteral(" returned HTTP ") +
                           QString::number(response.status));
    }
}

QCoro::Task<void> QuoSource::loadLines(ConnectorKit::CancelToken cancel)
{
    QCoro::Task<Quo::Page<Quo::Line>> read =
        get<Quo::Line>(QStringLiteral("/phone-numbers"), {{QStringLiteral("limit"), QStringLiteral("50")}}, cancel);
    const Quo::Page<Quo::Line> page = co_await std::move(read);
    // Built aside and put in place whole, so a failed read leaves the cache as it was.
    QMap<QString, LineInfo> lines;
    for (const Quo::Line &line : page.data)
        lines.insert(line.id, LineInfo{line.name.value_or(line.phoneNumber.value_or(line.id)),
                                       line.phoneNumber.value_or(QString())});
    m_lines = std::move(lines);
}

QCoro::Task<QStringList> QuoSource::quoLineNames(ConnectorKit::CancelToken cancel)
{
    QCoro::Task<Quo::Page<Quo::Line>> read =
        get<Quo::Line>(QStringLiteral("/phone-numbers"), {{QStringLiteral("limit"), QStringLiteral("50")}}, cancel);
    const Quo::Page<Quo::Line> page = co_await std::move(read);
    QStringList names;
    for (const Quo::Line &line : page.data)
        names.append(line.name.value_or(line.phoneNumber.value_or(QStringLiteral("Business line"))));
    co_return names;
}

std::optional<QString> QuoSource::otherParty(const Quo::Call &call, const QMap<QString, LineInfo> &lines)
{
    if (!call.participants)
        return std::nullopt;
    QSet<QString> mine;
    for (const LineInfo &line : lines)
        mine.insert(line.number);
    for (const Quo::Call::Part &part : *call.participants) {
        if (!part.actorId && !mine.contains(part.phoneNumber))
            return part.phoneNumber;
    }
    return std::nullopt;
}

} // namespace Corvick

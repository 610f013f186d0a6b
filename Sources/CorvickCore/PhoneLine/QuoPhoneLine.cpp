#include "CorvickCore/PhoneLine/QuoPhoneLine.hpp"

#include "CorvickCore/Persistence/ConfigFile.hpp"
#include "CorvickCore/Platform/QuoKey.hpp"
#include "CorvickCore/Support/Clock.hpp"

namespace Corvick {

QuoPhoneLine::QuoPhoneLine(std::shared_ptr<QuoSource> source, std::shared_ptr<ContactNames> contacts)
    : m_source(std::move(source))
    , m_contacts(std::move(contacts))
{
}

QCoro::Task<PhoneLine::Result> QuoPhoneLine::collect(std::optional<QString> msgCursor,
                                                     std::optional<QString> callCursor, std::optional<QDateTime> since,
                                                     std::optional<Seen> seen, QList<Waiting> waiting)
{
    // Held for the whole read: the engine may replace its client meanwhile.
    const std::shared_ptr<QuoSource> source = m_source;
    const std::optional<QuoSource::Seen> seenBefore =
        seen ? std::optional(QuoSource::Seen{seen->messages, seen->calls}) : std::nullopt;
    QCoro::Task<QuoSource::Result> read =
        source->collect(std::move(msgCursor), std::move(callCursor), std::move(since), m_contacts, seenBefore,
                        std::move(waiting), Clock::system().now());
    const QuoSource::Result result = co_await std::move(read);
    Result out;
    out.threads = result.threads;
    out.msgCursor = result.msgCursor;
    out.callCursor = result.callCursor;
    out.seen = Seen{result.seen.messages, result.seen.calls};
    out.skippedOlder = result.skippedOlder;
    out.waiting = result.waiting;
    co_return out;
}

QMap<QString, QString> QuoPhoneLine::lineNames() const
{
    QMap<QString, QString> names;
    for (auto it = m_source->lines().cbegin(); it != m_source->lines().cend(); ++it)
        names.insert(it.key(), it->name.isEmpty() ? it->number : it->name);
    return names;
}

QCoro::Task<std::optional<ThreadCtx>> QuoPhoneLine::refresh(QString lineId, QString phone)
{
    const std::shared_ptr<QuoSource> source = m_source;
    QCoro::Task<std::optional<ThreadCtx>> read = source->refresh(std::move(lineId), std::move(phone), m_contacts);
    co_return co_await std::move(read);
}

QCoro::Task<std::optional<QString>> QuoPhoneLine::send(SendRequest request, std::shared_ptr<GatewayToken> token)
{
    const std::shared_ptr<QuoSource> source = m_source;
    QCoro::Task<std::optional<QString>> sent = source->send(std::move(request), std::move(token));
    co_return co_await std::move(sent);
}

QCoro::Task<Reconciliation> QuoPhoneLine::reconcile(SendAttempt attempt, SendRequest request)
{
    const std::shared_ptr<QuoSource> source = m_source;
    QCoro::Task<Reconciliation> answer = source->reconcile(std::move(attempt), std::move(request));
    co_return co_await std::move(answer);
}

PhoneLineFactory quoPhoneLineFactory(std::shared_ptr<ContactNames> contacts,
                                     ConnectorKit::URLSessionTransport::Options transport)
{
    return [contacts, transport](const QString &key, const QString &webURL) -> std::shared_ptr<PhoneLine> {
        return std::make_shared<QuoPhoneLine>(std::make_shared<QuoSource>(key, webURL, transport), contacts);
    };
}

PhoneLineKey quoPhoneLineKey(QString home, std::shared_ptr<SecretStore> secrets)
{
    return [home, secrets]() { return QuoKey::current(home + u'/' + ConfigFile::name, secrets); };
}

} // namespace Corvick

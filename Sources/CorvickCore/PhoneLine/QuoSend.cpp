// Sending one approved text over the phone line, and looking a send of unknown outcome up again.
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/PhoneLine/PhoneLineLog.hpp"
#include "CorvickCore/PhoneLine/QuoSource.hpp"
#include "CorvickCore/Support/Fmt.hpp"

#include <QJsonArray>
#include <QJsonObject>

namespace Corvick {

namespace {
constexpr int kReconcilePages = 10;

// The recipient as the line takes it (E.164), however the card, People or projects.json spells
// the number; anything that is not a phone number goes as it is.
QString lineRecipient(const QString &to)
{
    return phoneLineNumber(to).value_or(to);
}
} // namespace

QCoro::Task<std::optional<QString>> QuoSource::send(SendRequest request, std::shared_ptr<GatewayToken> token)
{
    token->redeem(request);
    const QString claim = token->key();
    SendPreparation::run([this] { requireUsableKey(); });

    ConnectorKit::ExchangeRequest exchange;
    exchange.method = "POST";
    exchange.url = m_api + QStringLiteral("/v1/messages");
    exchange.headers = {{QStringLiteral("Authorization"), m_key},
                        {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    const QJsonObject body{{QStringLiteral("from"), request.step.sender},
                           {QStringLiteral("to"), QJsonArray{lineRecipient(request.step.to)}},
                           {QStringLiteral("content"), request.step.body}};
    exchange.body = Json::compact(body);
    exchange.timeout = m_services.timeout;
    const std::shared_ptr<SendTransport> transport = m_services.sends;

    ConnectorKit::HTTPResponse response;
    try {
        QCoro::Task<ConnectorKit::HTTPResponse> sent = transport->data(std::move(exchange));
        response = co_await std::move(sent);
    } catch (const SendFailure &failure) {
        qWarning(phoneLineLog) << "Quo send" << claim << "ended without a response:" << toWord(failure.outcome());
        throw;
    }
    qInfo(phoneLineLog) << "Quo send" << claim << "answered HTTP" << response.status;
    if (response.status >= 200 && response.status <= 299)
        co_return Quo::sentMessageID(response.body);
    // A refusal (4xx) means the service did not take the text; anything else may have sent it.
    const SendOutcome outcome =
        response.status >= 400 && response.status <= 499 ? SendOutcome::failed : SendOutcome::unknown;
    const QString message =
        Quo::refusalMessage(response.body)
            .value_or(QStringLiteral("Quo send failed (HTTP ") + QString::number(response.status) + QLatin1Char(')'));
    throw SendFailure(outcome, message);
}

QCoro::Task<Reconciliation> QuoSource::reconcile(SendAttempt attempt, SendRequest request,
                                                 ConnectorKit::CancelToken cancel)
{
    const QString cutoff = Fmt::iso(attempt.at.addMSecs(-2000));
    QList<Quo::Msg> candidates;
    QMap<QString, QString> query{{QStringLiteral("limit"), QStringLiteral("50")}};
    for (int pages = 1;; ++pages) {
        cancel.throwIfCancelled();
        QCoro::Task<Quo::Page<Quo::Msg>> read = get<Quo::Msg>(QStringLiteral("/messages"), query, cancel);
        const Quo::Page<Quo::Msg> page = co_await std::move(read);
        bool reachedCutoff = false;
        for (const Quo::Msg &message : page.data) {
            if (Text::compareUtf8(message.createdAt, cutoff) <= 0) {
                reachedCutoff = true;
                break;
            }
            candidates.append(message);
        }
        if (reachedCutoff || !page.nextCursor || pages == kReconcilePages)
            break;
        query.insert(QStringLiteral("after"), *page.nextCursor);
    }
    const Step &step = request.step;
    for (const Quo::Msg &message : candidates) {
        const bool matches = message.direction == u"outgoing" && message.phoneNumberId == step.sender && message.to &&
                             message.to->contains(lineRecipient(step.to)) && message.text == step.body;
        if (!matches)
            continue;
        if (message.status == u"sent" || message.status == u"delivered")
            co_return Reconciliation::accepted(message.id);
        co_return Reconciliation::stillUnknown();
    }
    co_return Reconciliation::stillUnknown();
}

} // namespace Corvick

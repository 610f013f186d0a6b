// The engine's phone line: a QuoSource for one API key, with the engine's address-book lookup. The
// same client sends the owner's approved texts, so the senders reach the line the cycle reads.
#pragma once

#include "CorvickCore/Gateway/PhoneLineSend.hpp"
#include "CorvickCore/PhoneLine/QuoSource.hpp"
#include "CorvickCore/Platform/PhoneLine.hpp"
#include "CorvickCore/Platform/SecretStore.hpp"

#include <memory>

namespace Corvick {

class ContactNames;

class QuoPhoneLine : public PhoneLine, public PhoneLineSend
{
public:
    QuoPhoneLine(std::shared_ptr<QuoSource> source, std::shared_ptr<ContactNames> contacts);

    QCoro::Task<Result> collect(std::optional<QString> msgCursor, std::optional<QString> callCursor,
                                std::optional<QDateTime> since, std::optional<Seen> seen,
                                QList<Waiting> waiting) override;
    QCoro::Task<std::optional<ThreadCtx>> refresh(QString lineId, QString phone) override;
    [[nodiscard]] QMap<QString, QString> lineNames() const override;
    QCoro::Task<std::optional<QString>> send(SendRequest request, std::shared_ptr<GatewayToken> token) override;
    QCoro::Task<Reconciliation> reconcile(SendAttempt attempt, SendRequest request) override;

    [[nodiscard]] const std::shared_ptr<QuoSource> &source() const { return m_source; }

private:
    std::shared_ptr<QuoSource> m_source;
    std::shared_ptr<ContactNames> m_contacts;
};

// Makes the engine's phone line for a key and web address with the built-in API root and
// transports made with `transport` (the program's); `contacts` is the lookup the engine's readers
// share.
[[nodiscard]] PhoneLineFactory quoPhoneLineFactory(std::shared_ptr<ContactNames> contacts,
                                                   ConnectorKit::URLSessionTransport::Options transport);

// The key the engine's phone line uses: from `secrets`, after moving a key left in the data
// folder's config.json there (QuoKey::current).
[[nodiscard]] PhoneLineKey quoPhoneLineKey(QString home, std::shared_ptr<SecretStore> secrets);

} // namespace Corvick

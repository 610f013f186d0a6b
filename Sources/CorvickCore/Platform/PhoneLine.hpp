// PhoneLine: the phone-line service as the check cycle reads it, with how a client is made for a key
// and where the key comes from. The application implements it over the service's REST client.
#pragma once

#include "CorvickCore/Domain/ThreadCtx.hpp"
#include "CorvickCore/Support/Error.hpp"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace Corvick {

// The service turning the account itself away, in the owner's words with where to mend it: its key
// (HTTP 401) or its credits (HTTP 402). Any other status stays the read's own failure.
class PhoneLineRefusal : public Error
{
public:
    enum class Reason {
        keyRefused,
        outOfCredits,
    };

    explicit PhoneLineRefusal(Reason reason)
        : Error(reason == Reason::keyRefused
                    ? QStringLiteral("The phone line refused its API key. Enter a new key in setup's Your accounts: "
                                     "Settings, then Fix beside Quo.")
                    : QStringLiteral("The phone-line account is out of credits. Add credits to it, then check again."))
        , m_reason(reason)
    {
    }

    [[nodiscard]] Reason reason() const { return m_reason; }

    // The refusal an HTTP status means; none for any other status.
    [[nodiscard]] static std::optional<Reason> ofStatus(int status)
    {
        if (status == 401)
            return Reason::keyRefused;
        if (status == 402)
            return Reason::outOfCredits;
        return std::nullopt;
    }

private:
    Reason m_reason;
};

// The phone-line service client made for one API key. Its calls are asynchronous and run off the
// main thread by themselves; they write nothing to the store.
class PhoneLine
{
public:
    // The ids listed at each cursor's own second and read already.
    struct Seen
    {
        QStringList messages;
        QStringList calls;
    };
    // A call listed before its voicemail or summary was ready, read again at later checks until
    // its words are there or a day has passed since the call.
    struct Waiting
    {
        QString id;
        QString lineId;
        QString phone;
        QString createdAt;
        // When its conversation was last read.
        QDateTime readAt;
        friend bool operator==(const Waiting &, const Waiting &) = default;
    };
    struct Result
    {
        QList<ThreadCtx> threads;
        std::optional<QString> msgCursor;
        std::optional<QString> callCursor;
        Seen seen = {};
        // The read stopped at its page bound with newer items left unread.
        bool skippedOlder = false;
        // The calls still waiting for their words, for the next read.
        QList<Waiting> waiting = {};
    };
    virtual ~PhoneLine() = default;
    // Items at a cursor's second are new unless `seen` lists them (all read without `seen`). The
    // conversations of the `waiting` calls that are due are read again.
    virtual QCoro::Task<Result> collect(std::optional<QString> msgCursor, std::optional<QString> callCursor,
                                        std::optional<QDateTime> since, std::optional<Seen> seen,
                                        QList<Waiting> waiting) = 0;
    // The latest messages and calls between one line and one number, as one thread.
    virtual QCoro::Task<std::optional<ThreadCtx>> refresh(QString lineId, QString phone) = 0;
    // The lines a read has listed so far, by identifier, with the name the owner sees (their
    // name, else their number); none before the first read.
    [[nodiscard]] virtual QMap<QString, QString> lineNames() const { return {}; }
};
// Makes the client for an API key and the configured web address.
using PhoneLineFactory = std::function<std::shared_ptr<PhoneLine>(const QString &key, const QString &webURL)>;
// The phone line's API key, which lives in the secret store rather than in config.json.
using PhoneLineKey = std::function<QCoro::Task<std::optional<QString>>()>;

} // namespace Corvick

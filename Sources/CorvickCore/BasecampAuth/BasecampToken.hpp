// The Basecamp OAuth token shared by every connected Basecamp account, its stored JSON form, and
// the interface of whatever exchanges OAuth form parameters for a new token.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <qcoro/qcorotask.h>

namespace Corvick {

struct BasecampToken
{
    QString accessToken;
    QString refreshToken;
    QDateTime expiresAt;

    // The stored form: compact JSON of "accessToken", "refreshToken" and "expiresAt" (seconds since
    // 2001-01-01 00:00:00 UTC, shortest round-trip text).
    [[nodiscard]] QByteArray encode() const;
    // Reads the stored form; all three members are required, others ignored. Throws Json::JsonError.
    [[nodiscard]] static BasecampToken decode(const QByteArray &text);

    friend bool operator==(const BasecampToken &, const BasecampToken &) = default;
};

class BasecampTokenClient
{
public:
    virtual ~BasecampTokenClient() = default;
    // Posts the form parameters to the token endpoint and reads the token of the reply.
    virtual QCoro::Task<BasecampToken> exchange(QMap<QString, QString> parameters) = 0;
};

} // namespace Corvick

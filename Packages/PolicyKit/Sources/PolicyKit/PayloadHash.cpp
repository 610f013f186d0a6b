// Payload fingerprints over the exact bytes of the canonical writer.
#include "PolicyKit/PayloadHash.hpp"

#include "PolicyKit/Json.hpp"

#include <QCryptographicHash>
#include <QTimeZone>

namespace PolicyKit::PayloadHash {

QString of(const QJsonValue &payload)
{
    // The slash form is part of the fingerprint: escaping "/" would change the hash of any payload
    // that contains one.
    return ofCanonical(Json::write(payload, Json::Slash::Plain));
}

QString ofCanonical(const QByteArray &bytes)
{
    return QStringLiteral("sha256:") +
           QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QJsonValue date(const QDateTime &moment)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    // Compares instants, so the time zone of moment does not matter; earlier moments give negative
    // counts.
    const qint64 milliseconds = reference.msecsTo(moment);
    // Whole seconds stay integers: 2000 ms becomes 2, while 1500 ms becomes 1.5.
    if (milliseconds % 1000 == 0)
        return QJsonValue(milliseconds / 1000);
    return QJsonValue(double(milliseconds) / 1000.0);
}

} // namespace PolicyKit::PayloadHash

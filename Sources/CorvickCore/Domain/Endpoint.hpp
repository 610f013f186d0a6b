// The one normalisation of addresses: phone keys, endpoint keys, and the endpoint and
// conversation records that every recipient check goes through.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace Corvick::Identity {

// The characters of `text` that are numbers in the Unicode sense (numeric type decimal, digit or
// numeric, Han numerals included), each a whole user-perceived character, taken unchanged.
[[nodiscard]] QStringList numericCharacters(const QString &text);
// The last ten numeric characters, or nothing when there are fewer than ten.
[[nodiscard]] std::optional<QString> phoneKey(const QString &text);

} // namespace Corvick::Identity

#include "CorvickCore/Domain/ThreadCtx.hpp"

#include <QDateTime>
#include <QJsonObject>
#include <QList>

namespace Corvick {

// One address by which somebody is reached. Two endpoints are equal when all five fields are.
struct Endpoint
{
    enum class Kind { phone, email, handle };
    enum class Resolution { resolved, unresolved, shared };

    QString id;
    Kind kind = Kind::phone;
    QString value; // as received, not normalised
    Resolution resolution = Resolution::unresolved;
    QStringList personIDs;

    Endpoint() = default;
    // An absent identifier becomes the key of the kind and value.
    Endpoint(std::optional<QString> id, Kind kind, QString value, Resolution resolution = Resolution::unresolved,
             QStringList personIDs = {});

    // "handle" for "slack:"/"basecamp:" prefixes (case-sensitive, untrimmed), "email" with an "@",
    // otherwise "phone".
    [[nodiscard]] static Kind kindFor(const QString &address);
    // The kind's word, a colon and the normalised address ("phone:5550100123", "email:a@b.co").
    [[nodiscard]] static QString key(Kind kind, const QString &value);
    // The normalised address; handles keep their letter case here (the key lower-cases them).
    [[nodiscard]] QString normalizedValue() const;

    // Whether `recipient` is the address behind `endpointID` (looked up in `endpoints`, or taken
    // as an address itself when not there). An address with an empty normalised form (no digits
    // and no "@") matches nothing.
    [[nodiscard]] static bool matchesRecipient(const QString &recipient, const QString &endpointID,
                                               const QList<Endpoint> &endpoints);
    // Whether this endpoint, tied to someone, is a known address for `recipient`.
    [[nodiscard]] bool isKnownRecipient(const QString &recipient) const;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Endpoint fromJson(const QJsonObject &object);

    friend bool operator==(const Endpoint &, const Endpoint &) = default;
};

[[nodiscard]] QString toWord(Endpoint::Kind kind);
[[nodiscard]] std::optional<Endpoint::Kind> endpointKindFromWord(QStringView word);
[[nodiscard]] QString toWord(Endpoint::Resolution resolution);
[[nodiscard]] std::optional<Endpoint::Resolution> resolutionFromWord(QStringView word);

// One thread on one channel with the endpoints that take part in it.
struct Conversation
{
    std::optional<QDateTime> lastOutboundAt;
    QString id;
    Source channel = Source::imessage;
    QString account;
    QStringList participantIDs;
    bool isGroup = false;
    qint64 activityVersion = 0;
    std::optional<QString> lastActivityFingerprint;
    std::optional<QDateTime> lastActivityAt;

    // True when any participant matches the recipient (`Endpoint::matchesRecipient`).
    [[nodiscard]] bool containsRecipient(const QString &recipient, const QList<Endpoint> &endpoints) const;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Conversation fromJson(const QJsonObject &object);
};

} // namespace Corvick

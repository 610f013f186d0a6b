// The one normalisation of addresses: phone keys, endpoint keys, and the endpoint record that
// every recipient check goes through.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include <QJsonObject>
#include <QList>

namespace Corvick {

// The last ten numeric characters of `text` (see Text::numericCharacters), or nothing when there
// are fewer than ten.
[[nodiscard]] std::optional<QString> phoneKey(const QString &text);

// Whether `text` is written as a phone number: numerals ("+1 (555) 010-0123", a short code
// "20032"), with nothing but spaces and the marks "+-.()" between them. A name with digits in it
// ("p20032", a mail sender's local part) is not one.
[[nodiscard]] bool readsAsPhoneNumber(const QString &text);

// The number as a phone line takes it (E.164): "+" and its digits when written with a leading "+"
// (10 to 15 digits); "+1" and the digits of a North American number written without one (ten
// digits, or eleven beginning with 1). Nothing for any other text.
[[nodiscard]] std::optional<QString> phoneLineNumber(const QString &text);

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

} // namespace Corvick

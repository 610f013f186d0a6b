// Address normalisation shared by the whole system.
#include "CorvickCore/Domain/Endpoint.hpp"

#include "CorvickCore/Support/AsciiDigits.hpp"
#include "CorvickCore/Support/Coding.hpp"
#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick {

namespace {
constexpr std::array<const char16_t *, 3> kindWords{u"phone", u"email", u"handle"};
constexpr std::array<const char16_t *, 3> resolutionWords{u"resolved", u"unresolved", u"shared"};

// The address part of a key: what two spellings of one address have in common.
QString normalized(Endpoint::Kind kind, const QString &value)
{
    switch (kind) {
    case Endpoint::Kind::phone:
        if (std::optional<QString> key = phoneKey(value))
            return *std::move(key);
        if (std::optional<QString> digits = asciiDigits(value))
            return *std::move(digits);
        return Text::numericCharacters(value).join(QString());
    case Endpoint::Kind::email:
    case Endpoint::Kind::handle:
        return value.trimmed().toLower();
    }
    return {};
}

QString keyOf(Endpoint::Kind kind, const QString &normalizedValue)
{
    return toWord(kind) + QLatin1Char(':') + normalizedValue;
}
} // namespace

std::optional<QString> phoneKey(const QString &text)
{
    if (std::optional<QString> digits = asciiDigits(text)) {
        if (digits->size() < 10)
            return std::nullopt;
        // In place: dropping leading characters only moves the start.
        digits->remove(0, digits->size() - 10);
        return digits;
    }
    const QStringList numerals = Text::numericCharacters(text);
    if (numerals.size() < 10)
        return std::nullopt;
    return numerals.mid(numerals.size() - 10).join(QString());
}

bool readsAsPhoneNumber(const QString &text)
{
    bool numeral = false;
    for (const QChar c : text) {
        if (c.isDigit()) {
            numeral = true;
            continue;
        }
        if (c != u' ' && c != u'+' && c != u'-' && c != u'.' && c != u'(' && c != u')')
            return false;
    }
    return numeral;
}

std::optional<QString> phoneLineNumber(const QString &text)
{
    const QString written = text.trimmed();
    const QString digits = Text::numericCharacters(written).join(QString());
    if (written.startsWith(QLatin1Char('+')) && digits.size() >= 10 && digits.size() <= 15)
        return QLatin1Char('+') + digits;
    if (digits.size() == 10)
        return QStringLiteral("+1") + digits;
    if (digits.size() == 11 && digits.startsWith(QLatin1Char('1')))
        return QLatin1Char('+') + digits;
    return std::nullopt;
}

QString toWord(Endpoint::Kind kind)
{
    return Words::word(kindWords, kind);
}
std::optional<Endpoint::Kind> endpointKindFromWord(QStringView word)
{
    return Words::find<Endpoint::Kind>(kindWords, word);
}
QString toWord(Endpoint::Resolution resolution)
{
    return Words::word(resolutionWords, resolution);
}
std::optional<Endpoint::Resolution> resolutionFromWord(QStringView word)
{
    return Words::find<Endpoint::Resolution>(resolutionWords, word);
}

Endpoint::Endpoint(std::optional<QString> id, Kind kind, QString value, Resolution resolution, QStringList personIDs)
    : id(id ? *id : key(kind, value))
    , kind(kind)
    , value(std::move(value))
    , resolution(resolution)
    , personIDs(std::move(personIDs))
{
}

Endpoint::Kind Endpoint::kindFor(const QString &address)
{
    if (address.startsWith(QLatin1String("slack:")) || address.startsWith(QLatin1String("basecamp:")))
        return Kind::handle;
    if (address.contains(QLatin1Char('@')))
        return Kind::email;
    return Kind::phone;
}

QString Endpoint::key(Kind kind, const QString &value)
{
    return keyOf(kind, normalized(kind, value));
}

QString Endpoint::normalizedValue() const
{
    if (kind == Kind::handle)
        return value.trimmed();
    return normalized(kind, value);
}

bool Endpoint::matchesRecipient(const QString &recipient, const QString &endpointID, const QList<Endpoint> &endpoints)
{
    const Kind kind = kindFor(recipient);
    const QString target = normalized(kind, recipient);
    // An address that normalises to nothing is nobody's address; it must not match every other
    // address that also normalises to nothing.
    if (target.isEmpty())
        return false;
    const QString targetKey = keyOf(kind, target);
    for (const Endpoint &endpoint : endpoints) {
        if (endpoint.id != endpointID)
            continue;
        return endpoint.kind == kind && key(kind, endpoint.value) == targetKey;
    }
    // Not a listed endpoint: the identifier is an endpoint key ("phone:5550100123") or an address
    // itself. Either way it is read in its own kind, so that digits inside an e-mail address or a
    // Slack identifier never pass for a phone number.
    for (const Kind own : {Kind::phone, Kind::email, Kind::handle}) {
        const QString prefix = toWord(own) + QLatin1Char(':');
        if (endpointID.startsWith(prefix))
            return own == kind && key(own, endpointID.mid(prefix.size())) == targetKey;
    }
    return kindFor(endpointID) == kind && key(kind, endpointID) == targetKey;
}

bool Endpoint::isKnownRecipient(const QString &recipient) const
{
    if (resolution == Resolution::unresolved && personIDs.isEmpty())
        return false;
    const Kind recipientKind = kindFor(recipient);
    if (recipientKind != kind)
        return false;
    const QString target = normalized(kind, recipient);
    return !target.isEmpty() && normalized(kind, value) == target;
}

QJsonObject Endpoint::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("kind"), toWord(kind)},
            {QStringLiteral("value"), value},
            {QStringLiteral("resolution"), toWord(resolution)},
            {QStringLiteral("personIDs"), Coding::stringArray(personIDs)}};
}

Endpoint Endpoint::fromJson(const QJsonObject &object)
{
    const Kind kind = Json::requireEnum<Kind>(object, u"kind", endpointKindFromWord);
    QString value = Json::requireString(object, u"value");
    const auto id = Json::optionalString(object, u"id");
    const Resolution resolution =
        Json::optionalEnum<Resolution>(object, u"resolution", resolutionFromWord).value_or(Resolution::unresolved);
    QStringList personIDs = Json::optionalStrings(object, u"personIDs").value_or(QStringList());
    return Endpoint(id, kind, std::move(value), resolution, std::move(personIDs));
}

} // namespace Corvick

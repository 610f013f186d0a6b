/*
 * Converts places, parties, leases, work orders, accounts and contacts to and from JSON, and maps
 * three enums to their wire words. Reading is strict: each record's fromJson first requires an
 * object, then pulls fields through shared helpers that throw ConnectorError at the first bad key,
 * so a caller gets a full record or an exception. Writing mirrors it: required keys and lists are
 * always present, unset optionals are left out, and raw is carried through unchanged. The word
 * tables are shared by the toWord and FromWord functions, so one edit changes both directions.
 */
#include "ConnectorKit/Schema/Canonical.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"
#include "Foundation/Text.hpp"

#include <array>

namespace ConnectorKit {

namespace {
// The position of a word is the numeric value of its enumerator, here and in the two tables below.
// Inserting or reordering words without the same change to the enum silently renames values.
constexpr std::array capabilityWords{"listPlaces",     "findPlace", "owners", "tenants",
                                     "openWorkOrders", "findParty", "vendors"};
constexpr std::array modelWords{"place", "party", "lease", "workOrder", "account", "contact"};
constexpr std::array roleWords{"owner", "tenant", "vendor", "client", "lead"};

// Linear search with an exact, case-sensitive match: "owner" gives index 0 and so PartyRole(0),
// while "Owner" gives nullopt. The caller decides whether an unknown word is an error.
template <typename Enum, size_t N>
std::optional<Enum> fromWord(const std::array<const char *, N> &words, const QString &word)
{
    for (size_t i = 0; i < N; ++i) {
        if (word == QLatin1String(words[i]))
            return Enum(i);
    }
    return std::nullopt;
}

// The array's contents are not read; it is passed so that N can be deduced. The result holds
// Enum(0) to Enum(N-1) in table order, so a value without a word in the table is not listed.
template <typename Enum, size_t N> QList<Enum> all(const std::array<const char *, N> &)
{
    QList<Enum> result;
    for (size_t i = 0; i < N; ++i)
        result.append(Enum(i));
    return result;
}

// Being noreturn lets the readers below go on to use the value after the check without a dead
// return. The message carries the key but not the offending value.
[[noreturn]] void bad(const QString &key)
{
    throw ConnectorError::invalid(QStringLiteral("Record key missing or of the wrong type: ") + key);
}

QString recordText(const JSONValue &json, const QString &key)
{
    const JSONValue v = json.member(key);
    if (!v.isString())
        bad(key);
    return v.toString();
}

std::optional<QString> optionalRecordText(const JSONValue &json, const QString &key)
{
    const JSONValue v = json.member(key);
    // Null means unset, but a value of another type, such as a number, is still an error and is
    // not converted to text. An empty string is kept as a set value.
    if (v.isNull())
        return std::nullopt;
    if (!v.isString())
        bad(key);
    return v.toString();
}

QStringList recordTextList(const JSONValue &json, const QString &key)
{
    const JSONValue v = json.member(key);
    // The list itself is required, though it may be empty. A single element that is not a string
    // rejects the whole record.
    if (!v.isArray())
        bad(key);
    QStringList result;
    for (const auto &element : v.toArray()) {
        if (!element.isString())
            bad(key);
        result.append(element.toString());
    }
    return result;
}

JSONValue requireRaw(const JSONValue &json)
{
    // Tests for presence with has() because null is a legitimate raw value: {"raw": null} is
    // accepted, and a record without the key is refused.
    if (!json.isObject() || !json.has(QStringLiteral("raw")))
        bad(QStringLiteral("raw"));
    return json.member(QStringLiteral("raw"));
}

void requireObject(const JSONValue &json)
{
    if (!json.isObject())
        throw ConnectorError::invalid(QStringLiteral("Record is not a JSON object"));
}

void putText(JSONValue::Object &out, const char *key, const std::optional<QString> &value)
{
    // Leaves the key out when there is no value, so no explicit null is written. A set but empty
    // string is still written.
    if (value)
        out[QLatin1String(key)] = JSONValue::string(*value);
}

// (A party's TextList or a contact's QStringList.)
template <typename Texts> JSONValue textList(const Texts &values)
{
    // An empty list becomes [] and keeps its key, which recordTextList needs when the record is
    // read back.
    JSONValue::Array array;
    for (const auto &v : values)
        array.append(JSONValue::string(v));
    return JSONValue::array(std::move(array));
}
} // namespace

QString toWord(Capability value)
{
    // at() is bounds-checked, so an enumerator added without a word throws std::out_of_range here
    // instead of reading past the table.
    return QLatin1String(capabilityWords.at(size_t(value)));
}
QString toWord(CanonicalModel value)
{
    return QLatin1String(modelWords.at(size_t(value)));
}
QString toWord(PartyRole value)
{
    return QLatin1String(roleWords.at(size_t(value)));
}
std::optional<Capability> capabilityFromWord(const QString &word)
{
    return fromWord<Capability>(capabilityWords, word);
}
std::optional<CanonicalModel> canonicalModelFromWord(const QString &word)
{
    return fromWord<CanonicalModel>(modelWords, word);
}
std::optional<PartyRole> partyRoleFromWord(const QString &word)
{
    return fromWord<PartyRole>(roleWords, word);
}
QList<Capability> allCapabilities()
{
    return all<Capability>(capabilityWords);
}
QList<CanonicalModel> allCanonicalModels()
{
    return all<CanonicalModel>(modelWords);
}
QList<PartyRole> allPartyRoles()
{
    return all<PartyRole>(roleWords);
}

CanonicalModel modelOf(Capability capability)
{
    switch (capability) {
    case Capability::listPlaces:
    case Capability::findPlace:
        return CanonicalModel::place;
    case Capability::openWorkOrders:
        return CanonicalModel::workOrder;
    // Takes in owners, tenants, findParty and vendors. A new capability also lands here without a
    // compiler warning, so one that yields another model needs its own case.
    default:
        return CanonicalModel::party;
    }
}

// Addresses appear as dotted paths such as "address.city", although the JSON form nests them in an
// object. raw is not among the names for any model.
QSet<QString> CanonicalFields::allowed(CanonicalModel model)
{
    switch (model) {
    case CanonicalModel::place:
        return {"id",           "address.line1", "address.unit", "address.city", "address.region", "address.postalCode",
                "address.full", "unitInfo"};
    case CanonicalModel::party:
        return {"id", "name", "emails", "phones", "role"};
    case CanonicalModel::lease:
        return {"id", "placeID", "tenantIDs", "startDate", "endDate"};
    case CanonicalModel::workOrder:
        return {"id", "placeID", "status", "vendorID", "vendorName", "description", "amount"};
    case CanonicalModel::account:
        return {"id", "name"};
    case CanonicalModel::contact:
        return {"id", "name", "emails", "phones", "accountID"};
    }
    // Reached only for a value outside the listed enumerators, which then allows no field. With no
    // default case, compilers can warn when a new model is missing above.
    return {};
}

Address Address::fromJson(const JSONValue &json)
{
    requireObject(json);
    // Filled by position, so the order must match the members' declaration order; all six have the
    // same type, and a swap would compile. Every part is optional, so {} reads as an empty
    // address.
    return {optionalRecordText(json, "line1"),      optionalRecordText(json, "unit"),
            optionalRecordText(json, "city"),       optionalRecordText(json, "region"),
            optionalRecordText(json, "postalCode"), optionalRecordText(json, "full")};
}

JSONValue Address::toJson() const
{
    JSONValue::Object out;
    putText(out, "line1", line1);
    putText(out, "unit", unit);
    putText(out, "city", city);
    putText(out, "region", region);
    putText(out, "postalCode", postalCode);
    putText(out, "full", full);
    return JSONValue::object(std::move(out));
}

Place Place::fromJson(const JSONValue &json)
{
    requireObject(json);
    Place p;
    p.id = recordText(json, "id");
    // Checked here so that the error names "address"; Address::fromJson would only report that a
    // record is not an object.
    if (!json.member("address").isObject())
        bad("address");
    p.address = Address::fromJson(json.member("address"));
    p.unitInfo = optionalRecordText(json, "unitInfo");
    p.raw = requireRaw(json);
    return p;
}

JSONValue Place::toJson() const
{
    JSONValue::Object out{{"id", JSONValue::string(id)}, {"address", address.toJson()}, {"raw", raw}};
    putText(out, "unitInfo", unitInfo);
    return JSONValue::object(std::move(out));
}

Party Party::fromJson(const JSONValue &json)
{
    requireObject(json);
    Party p;
    p.id = recordText(json, "id");
    p.name = recordText(json, "name");
    p.emails = recordTextList(json, "emails");
    p.phones = recordTextList(json, "phones");
    // A role word that is not in the table fails with the same error as a missing role; there is
    // no fallback role.
    const auto role = partyRoleFromWord(recordText(json, "role"));
    if (!role)
        bad("role");
    p.role = *role;
    p.raw = requireRaw(json);
    return p;
}

JSONValue Party::toJson() const
{
    return JSONValue::object({{"id", JSONValue::string(id)},
                              {"name", JSONValue::string(name)},
                              {"emails", textList(emails)},
                              {"phones", textList(phones)},
                              {"role", JSONValue::string(toWord(role))},
                              {"raw", raw}});
}

Lease Lease::fromJson(const JSONValue &json)
{
    requireObject(json);
    Lease l;
    l.id = recordText(json, "id");
    l.placeID = optionalRecordText(json, "placeID");
    l.tenantIDs = recordTextList(json, "tenantIDs");
    l.startDate = optionalRecordText(json, "startDate");
    l.endDate = optionalRecordText(json, "endDate");
    l.raw = requireRaw(json);
    return l;
}

JSONValue Lease::toJson() const
{
    JSONValue::Object out{{"id", JSONValue::string(id)}, {"tenantIDs", textList(tenantIDs)}, {"raw", raw}};
    putText(out, "placeID", placeID);
    putText(out, "startDate", startDate);
    putText(out, "endDate", endDate);
    return JSONValue::object(std::move(out));
}

WorkOrder WorkOrder::fromJson(const JSONValue &json)
{
    requireObject(json);
    WorkOrder w;
    w.id = recordText(json, "id");
    w.placeID = optionalRecordText(json, "placeID");
    w.status = optionalRecordText(json, "status");
    w.vendorID = optionalRecordText(json, "vendorID");
    w.vendorName = optionalRecordText(json, "vendorName");
    w.description = optionalRecordText(json, "description");
    const JSONValue amount = json.member("amount");
    // Null leaves the amount unset, while a numeric string such as "12" is rejected, not parsed.
    if (!amount.isNull()) {
        if (!amount.isNumber())
            bad("amount");
        w.amount = amount.toNumber();
    }
    w.raw = requireRaw(json);
    return w;
}

JSONValue WorkOrder::toJson() const
{
    JSONValue::Object out{{"id", JSONValue::string(id)}, {"raw", raw}};
    putText(out, "placeID", placeID);
    putText(out, "status", status);
    putText(out, "vendorID", vendorID);
    putText(out, "vendorName", vendorName);
    putText(out, "description", description);
    // Tests whether an amount is set, not its value, so an amount of 0 is still written.
    if (amount)
        out["amount"] = JSONValue::number(*amount);
    return JSONValue::object(std::move(out));
}

// Renders the record as one line of text in which unset fields show as nil and set texts are
// quoted, so an empty status shows as "" and stays distinct from a missing one.
QString WorkOrder::describe() const
{
    auto opt = [](const std::optional<QString> &v) {
        return v ? QStringLiteral("\"%1\"").arg(*v) : QStringLiteral("nil");
    };
    QString rawText;
    // Serialising raw can throw; the catch puts "?" in its place so that describing a record does
    // not fail on that account.
    try {
        rawText = QString::fromUtf8(raw.toJson());
    } catch (const ConnectorError &) {
        rawText = QStringLiteral("?");
    }
    return QStringLiteral("WorkOrder(id: \"%1\", placeID: %2, status: %3, vendorID: %4, vendorName: %5, "
                          "description: %6, amount: %7, raw: %8)")
        .arg(id, opt(placeID), opt(status), opt(vendorID), opt(vendorName), opt(description),
             amount ? Foundation::Text::numberText(*amount, Foundation::Text::NumberForm::Whole)
                    : QStringLiteral("nil"),
             rawText);
}

Account Account::fromJson(const JSONValue &json)
{
    requireObject(json);
    // Positional again: id and name are both text, so swapping them would compile. Braced
    // initialisers run left to right, so a bad id is reported before a bad name.
    return {recordText(json, "id"), recordText(json, "name"), requireRaw(json)};
}

JSONValue Account::toJson() const
{
    return JSONValue::object({{"id", JSONValue::string(id)}, {"name", JSONValue::string(name)}, {"raw", raw}});
}

Contact Contact::fromJson(const JSONValue &json)
{
    requireObject(json);
    Contact c;
    c.id = recordText(json, "id");
    c.name = recordText(json, "name");
    c.emails = recordTextList(json, "emails");
    c.phones = recordTextList(json, "phones");
    // Unlike the two lists above, which must be present even when empty, the account link may be
    // unset; toJson then omits it.
    c.accountID = optionalRecordText(json, "accountID");
    c.raw = requireRaw(json);
    return c;
}

JSONValue Contact::toJson() const
{
    JSONValue::Object out{{"id", JSONValue::string(id)},
                          {"name", JSONValue::string(name)},
                          {"emails", textList(emails)},
                          {"phones", textList(phones)},
                          {"raw", raw}};
    putText(out, "accountID", accountID);
    return JSONValue::object(std::move(out));
}

} // namespace ConnectorKit

// The vocabulary recipes, the validator and the runner share: the capabilities, the canonical
// models with the field names a recipe may map, and the record types mapped items become.
#pragma once

#include "ConnectorKit/JSON/JSONValue.hpp"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace ConnectorKit {

enum class Capability { listPlaces, findPlace, owners, tenants, openWorkOrders, findParty, vendors };
enum class CanonicalModel { place, party, lease, workOrder, account, contact };
enum class PartyRole { owner, tenant, vendor, client, lead };

QString toWord(Capability value);
QString toWord(CanonicalModel value);
QString toWord(PartyRole value);
// Exact, case-sensitive matches of the words; anything else gives none.
std::optional<Capability> capabilityFromWord(const QString &word);
std::optional<CanonicalModel> canonicalModelFromWord(const QString &word);
std::optional<PartyRole> partyRoleFromWord(const QString &word);
QList<Capability> allCapabilities();
QList<CanonicalModel> allCanonicalModels();
QList<PartyRole> allPartyRoles();
CanonicalModel modelOf(Capability capability);

namespace CanonicalFields {
inline constexpr int schemaVersion = 1;
QSet<QString> allowed(CanonicalModel model);
} // namespace CanonicalFields

// Every record decodes from and encodes to JSON with keys equal to its field names; optional
// fields are left out when absent and may be absent or null when read; `fromJson` throws
// ConnectorError::invalid when a required key is missing or a value has the wrong type.
struct Address
{
    std::optional<QString> line1, unit, city, region, postalCode, full;
    static Address fromJson(const JSONValue &json);
    [[nodiscard]] JSONValue toJson() const;
    friend bool operator==(const Address &, const Address &) = default;
};

struct Place
{
    QString id;
    Address address;
    std::optional<QString> unitInfo;
    JSONValue raw;
    static Place fromJson(const JSONValue &json);
    [[nodiscard]] JSONValue toJson() const;
    friend bool operator==(const Place &, const Place &) = default;
};

struct Party
{
    QString id;
    QString name;
    QStringList emails;
    QStringList phones;
    PartyRole role = PartyRole::client;
    JSONValue raw;
    static Party fromJson(const JSONValue &json);
    [[nodiscard]] JSONValue toJson() const;
    friend bool operator==(const Party &, const Party &) = default;
};

struct Lease
{
    QString id;
    std::optional<QString> placeID;
    QStringList tenantIDs;
    std::optional<QString> startDate, endDate;
    JSONValue raw;
    static Lease fromJson(const JSONValue &json);
    [[nodiscard]] JSONValue toJson() const;
    friend bool operator==(const Lease &, const Lease &) = default;
};

struct WorkOrder
{
    QString id;
    std::optional<QString> placeID, status, vendorID, vendorName, description;
    std::optional<double> amount;
    JSONValue raw;
    static WorkOrder fromJson(const JSONValue &json);
    [[nodiscard]] JSONValue toJson() const;
    // One line holding every field, `raw` in full.
    [[nodiscard]] QString describe() const;
    friend bool operator==(const WorkOrder &, const WorkOrder &) = default;
};

struct Account
{
    QString id;
    QString name;
    JSONValue raw;
    static Account fromJson(const JSONValue &json);
    [[nodiscard]] JSONValue toJson() const;
    friend bool operator==(const Account &, const Account &) = default;
};

struct Contact
{
    QString id;
    QString name;
    QStringList emails;
    QStringList phones;
    std::optional<QString> accountID;
    JSONValue raw;
    static Contact fromJson(const JSONValue &json);
    [[nodiscard]] JSONValue toJson() const;
    friend bool operator==(const Contact &, const Contact &) = default;
};

template<typename Record>
struct CapabilityResult
{
    QList<Record> items;
    JSONValue::Array raw;
};

} // namespace ConnectorKit

// A party holds no pointer into itself (its JSON value holds its text, list or members through
// pointers to shared blocks), so a list of parties grows by moving its memory.
Q_DECLARE_TYPEINFO(ConnectorKit::Party, Q_RELOCATABLE_TYPE);

// Parties made straight from a listing's items, and telling whether a plan's id mapping gives the
// duplicate key.
#include "ConnectorKit/Runtime/PartyMapping.hpp"

#include <algorithm>

namespace ConnectorKit {

// Must run before map for each plan. It leaves m_fields and m_hints with one entry per mapping, at
// the same index as in the plan, and party relies on that.
void PartyMapping::start(const RecordMapper::Plan &plan, const RecipeStep &step)
{
    m_keysMapped = mapsDuplicateKeys(plan, step);
    m_fields.clear();
    m_fields.reserve(plan.size());
    for (const RecordMapper::CompiledMapping &mapping : plan)
        m_fields.push_back(fieldOf(mapping.field));
    // One general field is enough to send the items of the whole plan through the canonical
    // object.
    m_general = std::find(m_fields.cbegin(), m_fields.cend(), Field::general) != m_fields.cend();
    // Cleared first so that no hint learnt on an earlier plan's path is carried over to a
    // different one.
    m_hints.clear();
    m_hints.resize(plan.size());
}

// Names match exactly except for the "address." prefix: "address.city" is general, while "address"
// alone is none.
PartyMapping::Field PartyMapping::fieldOf(const QString &name)
{
    if (name == QLatin1String("raw") || name == QLatin1String("amount") || name.startsWith(QLatin1String("address.")))
        return Field::general;
    if (name == QLatin1String("id"))
        return Field::id;
    if (name == QLatin1String("name"))
        return Field::name;
    if (name == QLatin1String("emails"))
        return Field::emails;
    if (name == QLatin1String("phones"))
        return Field::phones;
    if (name == QLatin1String("role"))
        return Field::role;
    return Field::none;
}

// Takes one of two ways: plans with a general field go through RecordMapper::map, the others are
// read field by field here with the hints.
Party PartyMapping::party(const JSONValue &item, const RecordMapper::Plan &plan, Capability capability,
                          std::optional<QString> &idText)
{
    Q_ASSERT(m_fields.size() == plan.size() && m_hints.size() == plan.size());
    using RecordMapper::firstText;
    using RecordMapper::mappedValues;
    using RecordMapper::scalarText;
    using RecordMapper::texts;
    if (m_general) {
        // The finished record does not tell what the id path alone gave, so that is read
        // separately, and before map, which may throw.
        for (size_t at = 0; at < plan.size(); ++at) {
            if (m_fields[at] == Field::id)
                idText = scalarText(item, plan[at]);
        }
        return RecordMapper::map<Party>(item, plan, capability);
    }
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<QString> role;
    bool roleMapped = false;
    TextList emails;
    TextList phones;
    JSONPath::Hint *hint = nullptr;
    // Tries the cheap lookup of one scalar first, and gathers the path's values only when that
    // gives nothing.
    const auto single = [&item, &hint](const RecordMapper::CompiledMapping &mapping) {
        if (auto text = scalarText(item, mapping, hint))
            return text;
        return firstText(mappedValues(item, mapping));
    };
    // One scalar becomes a list of one text; otherwise the texts of the values the path reaches
    // are taken.
    const auto list = [&item, &hint](const RecordMapper::CompiledMapping &mapping) {
        if (auto text = scalarText(item, mapping, hint))
            return TextList(std::move(*text));
        return TextList(texts(mappedValues(item, mapping)));
    };
    // Fields a party has no place for are not evaluated: mapping a value has no effect of its own.
    for (size_t at = 0; at < plan.size(); ++at) {
        const RecordMapper::CompiledMapping &mapping = plan[at];
        // Both lambdas hold `hint` by reference, so it must point at this field's entry before
        // they are called.
        hint = &m_hints[at];
        switch (m_fields[at]) {
        case Field::id:
            id = scalarText(item, mapping, hint);
            // Copied before the fallback below: an id found only by gathering values makes the
            // record valid but is not offered as its duplicate key.
            idText = id;
            if (!id)
                id = firstText(mappedValues(item, mapping));
            break;
        case Field::name:
            name = single(mapping);
            break;
        case Field::emails:
            emails = list(mapping);
            break;
        case Field::phones:
            phones = list(mapping);
            break;
        case Field::role:
            // Keeps a role that is mapped but gives no value, which fails the record, apart from
            // one that is not mapped, which takes the capability's default.
            roleMapped = true;
            role = single(mapping);
            break;
        case Field::none:
        case Field::general:
            break;
        }
    }
    if (!id || id->isEmpty())
        throw ConnectorError::invalid(QStringLiteral("Mapped record lacks id"));
    // Without a mapped role, a tenants listing gives tenant and a findParty search gives client. A
    // mapped word that names no role leaves this empty, and the record fails below.
    const auto mappedRole = roleMapped
                                ? (role ? partyRoleFromWord(*role) : std::nullopt)
                                : std::optional<PartyRole>(capability == Capability::owners    ? PartyRole::owner
                                                           : capability == Capability::tenants ? PartyRole::tenant
                                                           : capability == Capability::vendors ? PartyRole::vendor
                                                                                               : PartyRole::client);
    if (!name || !mappedRole)
        throw ConnectorError::invalid(QStringLiteral("Canonical mapping failed for ") + toWord(capability));
    return Party{std::move(*id), std::move(*name), std::move(emails), std::move(phones), *mappedRole, item};
}

bool PartyMapping::mapsDuplicateKeys(const RecordMapper::Plan &plan, const RecipeStep &step)
{
    const auto mapping = step.map.find(QStringLiteral("id"));
    const auto compiled = std::find_if(plan.cbegin(), plan.cend(), [](const RecordMapper::CompiledMapping &m) {
        return m.field == QLatin1String("id");
    });
    // A transform could change the text, and a path reaching several values has no single key, so
    // either rules the shortcut out.
    if (mapping == step.map.end() || compiled == plan.cend() || !compiled->transforms.isEmpty() ||
        !compiled->path.isSingle())
        return false;
    try {
        // Compares the parsed tokens rather than the path texts, so two spellings of one path
        // still count as equal.
        return JSONPath(mapping->second.path).tokens() == compiled->path.tokens();
    } catch (const ConnectorError &) {
        // A path that does not parse gives no shared key; the runner, meeting the same error,
        // skips the duplicate check.
        return false;
    }
}

} // namespace ConnectorKit

// Where an approved fact or a playbook rule applies: one place, one project, or everywhere.
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace Corvick {

struct MemoryScope
{
    enum class Case { place, project, everywhere };

    Case scopeCase = Case::everywhere;
    QString identifier; // the place or project identifier; empty for everywhere

    [[nodiscard]] static MemoryScope place(QString placeID) { return {Case::place, std::move(placeID)}; }
    [[nodiscard]] static MemoryScope project(QString projectID) { return {Case::project, std::move(projectID)}; }
    [[nodiscard]] static MemoryScope everywhere() { return {Case::everywhere, {}}; }

    // Whether a fact in this scope applies to a subject with these identifiers.
    [[nodiscard]] bool covers(const std::optional<QString> &projectID, const std::optional<QString> &placeID) const;

    // {"place":{"_0":id}}, {"project":{"_0":id}} or {"everywhere":{}}; reading needs exactly one key.
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static MemoryScope fromJson(const QJsonObject &object);

    friend bool operator==(const MemoryScope &, const MemoryScope &) = default;
};

} // namespace Corvick

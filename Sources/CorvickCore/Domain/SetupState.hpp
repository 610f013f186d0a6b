// Where the seven-step setup stands: the key-value record "setup".
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace Corvick {

enum class SetupStep { welcome, access, accounts, notes, agents, notifications, ready };

[[nodiscard]] QString toWord(SetupStep step);
[[nodiscard]] std::optional<SetupStep> setupStepFromWord(QStringView word);

// The two fields are independent: a record may hold a step, a completion date, both or neither.
// The step is saved as its word, so its number never reaches storage.
struct SetupState
{
    std::optional<QDateTime> completedAt;
    std::optional<SetupStep> step;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static SetupState fromJson(const QJsonObject &object);
};

} // namespace Corvick

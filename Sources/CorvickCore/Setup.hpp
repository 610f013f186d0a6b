// The setup's progress and the state of each recipe connector, as the store keeps them.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <optional>

namespace Corvick {

enum class SetupStep { welcome, access, accounts, notes, agents, notifications, ready };

[[nodiscard]] QString toWord(SetupStep step);
[[nodiscard]] std::optional<SetupStep> setupStepFromWord(QStringView word);

// The key-value record "setup"; both keys optional.
struct SetupState
{
    std::optional<QDateTime> completedAt;
    std::optional<SetupStep> step;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static SetupState fromJson(const QJsonObject &object);
};

struct ConnectorState
{
    QString id; // the recipe's name
    std::optional<QString> dryRunHash;
    std::optional<QString> approvedHash;
    bool enabled = false;
    QMap<QString, QString> variables;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static ConnectorState fromJson(const QJsonObject &object);
};

} // namespace Corvick

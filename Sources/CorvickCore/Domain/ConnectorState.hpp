// The stored state of one recipe connector.
#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <optional>

namespace Corvick {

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

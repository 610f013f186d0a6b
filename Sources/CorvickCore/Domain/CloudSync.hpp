// A summary of the store that is safe to leave the machine: identifiers and where each context
// slot came from, never text, names or addresses.
#pragma once

#include "CorvickCore/Domain/Context.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/Step.hpp"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>

namespace Corvick::CloudSyncPayload {

struct Payload
{
    QStringList loops;
    QStringList steps;
    // Job identifier to slot name to provenance word; every frame has all seven slots.
    QMap<QString, QMap<QString, QString>> frames;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Payload fromJson(const QJsonObject &object);
};

// Built from the store's jobs, steps and frames (in the store's order); changes nothing.
[[nodiscard]] Payload build(const QList<Loop> &loops, const QList<Step> &steps,
                            const QMap<QString, ContextFrame> &frames);

} // namespace Corvick::CloudSyncPayload

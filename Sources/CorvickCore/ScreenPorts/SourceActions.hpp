// What the work-apps panel and setup's accounts page ask of the engine as the owner connects and
// disconnects his sources: config.json's switches and accounts, what the store keeps of a source's
// reads (its reconnect mark, its cursor) and of how its last read fared. All of it touches only the store:
// Setup/StoreSourceActions carries it out, for the window over the engine's store.
#pragma once

#include "CorvickCore/Domain/Config.hpp"

#include <QString>

#include <functional>

namespace Corvick {

class SourceActions
{
public:
    virtual ~SourceActions() = default;
    // Lets `change` edit config.json as it reads now and saves it (SetupConfig::updateConfig).
    // Throws as updateConfig does, with nothing written.
    virtual void updateConfig(const std::function<void(Config &)> &change) = 0;
    // A work app's account connected or removed (`key`: "slack:<id>", "basecamp:<id>"): its
    // reconnect mark goes and, when `reading` is dropped too, its cursor; saved.
    virtual void forgetConnection(const QString &key, bool reading) = 0;
    // A source's last account went: its freshness records go (the id compared in lower case);
    // saved when one went.
    virtual void dropFreshness(const QString &sourceID) = 0;
    // The source answered a new key: what the last check said of its failure is over. In memory;
    // the next save stores it.
    virtual void clearFailure(const QString &sourceID) = 0;
};

} // namespace Corvick

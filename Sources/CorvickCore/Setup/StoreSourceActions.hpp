// The work-apps panel's and the accounts page's requests carried out on a store: the window's over
// the engine's store, a test's over its own.
#pragma once

#include "CorvickCore/ScreenPorts/SourceActions.hpp"

namespace Corvick {

class Store;

class StoreSourceActions final : public SourceActions
{
public:
    // `store` must outlive the actions.
    explicit StoreSourceActions(Store &store)
        : m_store(store)
    {
    }
    void updateConfig(const std::function<void(Config &)> &change) override;
    void forgetConnection(const QString &key, bool reading) override;
    void dropFreshness(const QString &sourceID) override;
    void clearFailure(const QString &sourceID) override;

private:
    Store &m_store;
};

} // namespace Corvick

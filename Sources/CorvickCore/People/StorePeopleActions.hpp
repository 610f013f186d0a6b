// The People pages' requests carried out on a store: the window's over the engine's store, a
// test's over its own.
#pragma once

#include "CorvickCore/ScreenPorts/PeopleActions.hpp"

namespace Corvick {

class Store;

class StorePeopleActions final : public PeopleActions
{
public:
    // `store` must outlive the actions.
    explicit StorePeopleActions(Store &store)
        : m_store(store)
    {
    }
    void updateRule(const QString &projectID, const QString &ruleID, const QString &text) override;
    bool propose(const Observation &observation) override;

private:
    Store &m_store;
};

} // namespace Corvick

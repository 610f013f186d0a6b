// The connector manager's view of the store: its folder, its read-only state, the connector
// states it keeps and its save.
#pragma once

#include "CorvickCore/Connectors/ConnectorManager.hpp"
#include "CorvickCore/Store/Store.hpp"

namespace Corvick {

class StoreConnectorStates final : public ConnectorStateStore
{
public:
    explicit StoreConnectorStates(Store &store)
        : m_store(store)
    {
    }
    [[nodiscard]] QString home() const override { return m_store.home(); }
    [[nodiscard]] bool readOnly() const override { return m_store.readOnly(); }
    [[nodiscard]] QMap<QString, ConnectorState> &connectorStates() override { return m_store.connectorStates(); }
    bool save() override { return m_store.save(); }

private:
    Store &m_store;
};

} // namespace Corvick

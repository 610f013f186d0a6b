// A source's reads and freshness as the owner connects and disconnects it.
#include "CorvickCore/Setup/StoreSourceActions.hpp"

#include "CorvickCore/Setup/SetupConfig.hpp"
#include "CorvickCore/Store/Store.hpp"

namespace Corvick {

// Carries out the changes that follow when a source is connected or disconnected: its
// configuration, its connector state and its freshness records, all on one referenced store. The
// methods are independent of each other and can be called in any order.
void StoreSourceActions::updateConfig(const std::function<void(Config &)> &change)
{
    SetupConfig::updateConfig(m_store, change);
}

void StoreSourceActions::forgetConnection(const QString &key, bool reading)
{
    Cursors &state = m_store.state();
    if (state.connectorReconnect)
        state.connectorReconnect->remove(key);
    // The reading position goes only when `reading` is set; otherwise the cursor stays stored
    // under its key.
    if (reading && state.connectorCursors)
        state.connectorCursors->remove(key);
    m_store.save();
}

void StoreSourceActions::dropFreshness(const QString &sourceID)
{
    QList<SourceFreshness> kept = m_store.freshness();
    // Only the record's id is lowered, so `sourceID` must already be in lower case to match.
    kept.removeIf([&sourceID](const SourceFreshness &entry) { return entry.id.toLower() == sourceID; });
    // An equal size means that nothing matched, so the store is neither changed nor saved.
    if (kept.size() == m_store.freshness().size())
        return;
    m_store.setFreshness(kept);
    m_store.save();
}

void StoreSourceActions::clearFailure(const QString &sourceID)
{
    m_store.editFreshness([&sourceID](QList<SourceFreshness> &records) {
        for (SourceFreshness &record : records) {
            // Unlike dropFreshness, this keeps the record and empties only its two error fields.
            if (SourceFreshness::sameSource(record.id, sourceID)) {
                record.lastError.reset();
                record.lastErrorAt.reset();
            }
        }
    });
}

} // namespace Corvick

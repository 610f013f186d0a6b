// Chats, observations, the scan state and the connector states survive a save and a reopen, and
// the connector manager's view writes through the store.
#include "CorvickCore/Store/StoreConnectorStates.hpp"
#include "StoreTestSupport.hpp"

using namespace Corvick;

namespace {
class StoreEntityRecordsTest : public CorvickTest::TempDirTest
{
protected:
    QString home() const { return path(QStringLiteral("data")); }
};
} // namespace

TEST_F(StoreEntityRecordsTest, RecordsComeBackAfterReopening)
{
    Chat chat;
    chat.title = QStringLiteral("Roof quote");
    Observation observation;
    observation.id = QStringLiteral("O1");
    observation.name = QStringLiteral("Dana");
    observation.text = QStringLiteral("Dana handles the roof.");
    ScanState scan;
    scan.days = 30;
    scan.startedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    scan.completedSources.insert(QStringLiteral("mail"));
    {
        Store store(home());
        ASSERT_FALSE(store.readOnly());
        store.setChats({chat});
        store.setObservations({observation});
        store.scanState() = scan;
        StoreConnectorStates states(store);
        ConnectorState state{QStringLiteral("rentals"), QStringLiteral("sha"), QStringLiteral("sha"), true, {}};
        state.variables.insert(QStringLiteral("tenant"), QStringLiteral("acme"));
        states.connectorStates().insert(state.id, state);
        ASSERT_TRUE(states.save());
    }
    Store store(home());
    ASSERT_FALSE(store.readOnly());
    ASSERT_EQ(store.chats().size(), 1);
    EXPECT_EQ(Store::json(store.chats().first()), Store::json(chat));
    ASSERT_EQ(store.observations().size(), 1);
    EXPECT_EQ(Store::json(store.observations().first()), Store::json(observation));
    ASSERT_TRUE(store.scanState().has_value());
    EXPECT_EQ(Store::json(*store.scanState()), Store::json(scan));
    ASSERT_TRUE(store.connectorStates().contains(QStringLiteral("rentals")));
    const ConnectorState loaded = store.connectorStates().value(QStringLiteral("rentals"));
    EXPECT_TRUE(loaded.enabled);
    EXPECT_EQ(loaded.approvedHash, QStringLiteral("sha"));
    EXPECT_EQ(loaded.variables.value(QStringLiteral("tenant")), QStringLiteral("acme"));
}

TEST_F(StoreEntityRecordsTest, AnUnreadableConnectorStateMakesTheStoreReadOnly)
{
    {
        Store store(home());
        ASSERT_FALSE(store.readOnly());
        store.database()->exec("INSERT INTO connector_states VALUES (?,?)",
                               {QStringLiteral("bad"), QStringLiteral("{\"id\":1}")});
    }
    Store store(home());
    EXPECT_TRUE(store.readOnly());
    EXPECT_TRUE(store.connectorStates().isEmpty());
}

// Chats, observations, the scan state and the connector states survive a save and a reopen, and
// the connector manager's view writes through the store.
#include "CorvickCore/Connectors/StoreConnectorStates.hpp"
#include "StoreTestSupport.hpp"

namespace StoreEntityRecordsTestsFile {
namespace {

using namespace Corvick;

// Within a test, each Store opens the same directory, and inner braces destroy one before the next
// opens. What the later store reports was therefore read back from disk, not left over in memory.
class StoreEntityRecordsTest : public CorvickTest::TempDirTest
{
protected:
    // Gives the same folder on every call within one test, which is what makes the second Store a
    // reopen of the first.
    QString home() const { return path(QStringLiteral("data")); }
};

TEST_F(StoreEntityRecordsTest, RecordsComeBackAfterReopening)
{
    // Only a few fields are filled in. The checks below compare whole records as JSON, so the
    // fields left at their defaults must survive as well.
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
        // scanState() hands out the store's own optional, so this assignment changes the store in
        // memory.
        store.scanState() = scan;
        StoreConnectorStates states(store);
        ConnectorState state{QStringLiteral("rentals"), QStringLiteral("sha"), QStringLiteral("sha"), true, {}};
        state.variables.insert(QStringLiteral("tenant"), QStringLiteral("acme"));
        states.connectorStates().insert(state.id, state);
        // This is the only save the block asks for, and it goes through the connector view. The
        // checks after reopening cover the chats, observations and scan state too, though those
        // were set on the store itself.
        ASSERT_TRUE(states.save());
    }
    Store store(home());
    ASSERT_FALSE(store.readOnly());
    ASSERT_EQ(store.chats().size(), 1);
    EXPECT_EQ(StoreJson::json(store.chats().first()), StoreJson::json(chat));
    ASSERT_EQ(store.observations().size(), 1);
    EXPECT_EQ(StoreJson::json(store.observations().first()), StoreJson::json(observation));
    ASSERT_TRUE(store.scanState().has_value());
    EXPECT_EQ(StoreJson::json(*store.scanState()), StoreJson::json(scan));
    ASSERT_TRUE(store.connectorStates().contains(QStringLiteral("rentals")));
    // The map is keyed by the state's own id, so the key used for the insert finds it again.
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
        // Plain SQL bypasses the store's encoding, which would not write such a row: the id inside
        // the JSON is the number 1, while the connector states saved in these tests have a string
        // there.
        store.database()->exec("INSERT INTO connector_states VALUES (?,?)",
                               {QStringLiteral("bad"), QStringLiteral("{\"id\":1}")});
    }
    Store store(home());
    // One bad row is enough to make the whole store read-only. The row gives no connector state,
    // so the map is empty.
    EXPECT_TRUE(store.readOnly());
    EXPECT_TRUE(store.connectorStates().isEmpty());
}

// A record removed in memory stays removed after a save and a restart, in every table the save
// writes whole.
TEST_F(StoreEntityRecordsTest, RemovalsLastAcrossARestart)
{
    // Gives one number per collection. The first seven are plain sizes; the eighth counts only the
    // "imessage" entries, because opening a store adds a freshness entry of its own and the full
    // size would never reach 0.
    const auto counts = [](Store &store) {
        return QList<qsizetype>{store.chats().size(),
                                store.observations().size(),
                                store.memory().size(),
                                store.questions().size(),
                                store.proposedRules().size(),
                                store.frames().size(),
                                store.connectorStates().size(),
                                std::count_if(store.freshness().begin(), store.freshness().end(),
                                              [](const SourceFreshness &entry) { return entry.id == u"imessage"; })};
    };
    {
        Store store(home());
        ASSERT_FALSE(store.readOnly());
        // From here to the save, exactly one record goes into each collection that counts() looks
        // at, so the expected list is eight ones.
        Chat chat;
        chat.title = QStringLiteral("Roof quote");
        store.setChats({chat});
        Observation observation;
        observation.id = QStringLiteral("O1");
        store.setObservations({observation});
        MemoryFact fact;
        fact.approvedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        store.memory().append(fact);
        ContextQuestion question;
        question.id = QStringLiteral("Q1");
        question.loopID = QStringLiteral("L1");
        store.questions().append(question);
        ProposedRule rule;
        rule.id = QStringLiteral("R1");
        store.setProposedRules({rule});
        store.frames().insert(QStringLiteral("L1"), ContextFrame());
        store.connectorStates().insert(
            QStringLiteral("rentals"),
            ConnectorState{QStringLiteral("rentals"), QStringLiteral("sha"), QStringLiteral("sha"), true, {}});
        store.recordFreshness(QStringLiteral("imessage"), QStringLiteral("unreadable"));
        ASSERT_TRUE(store.save()) << store.lastError().value_or(QString()).toStdString();
    }
    {
        Store store(home());
        ASSERT_FALSE(store.readOnly());
        // The parentheses matter: (8, 1) is eight elements of value 1, while braces would make a
        // two-element list. The check shows that every record reached the disk, so the zeros at
        // the end can only come from the removals.
        ASSERT_EQ(counts(store), QList<qsizetype>(8, 1));
        // Collections with a setter are replaced by an empty list; those handed out by reference
        // are cleared in place. Both ways have to reach the tables at the save.
        store.setChats({});
        store.setObservations({});
        store.memory().clear();
        store.questions().clear();
        store.setProposedRules({});
        store.frames().clear();
        store.connectorStates().clear();
        store.setFreshness({});
        // Opening records the projects file's freshness again; only the removed entry must stay gone.
        ASSERT_TRUE(store.save());
    }
    Store store(home());
    ASSERT_FALSE(store.readOnly());
    // A table whose old rows outlived the second save would show up here as a 1 in its position.
    EXPECT_EQ(counts(store), QList<qsizetype>(8, 0));
}

} // namespace
} // namespace StoreEntityRecordsTestsFile

// The feature screens' providers over a real store, the preview rows of a demo folder, and the
// feature model's version.
#include "CorvickCore/People/FeatureModel.hpp"

#include "ChatTestSupport.hpp"
#include "CorvickCore/Persistence/DemoMarker.hpp"
#include "CorvickCore/Routines/PromotionOffers.hpp"
#include "CorvickCore/Routines/RoutineStore.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace FeatureProvidersTestsFile {
namespace {

using namespace ChatTest;

Observation observation(const char *id, Observation::Kind kind, const char *name, int evidence = 0)
{
    Observation o;
    o.id = QString::fromUtf8(id);
    o.kind = kind;
    o.name = QString::fromUtf8(name);
    o.text = QStringLiteral("Calls before noon");
    for (int i = 0; i < evidence; ++i)
        o.evidence.append(EvidenceRef{QStringLiteral("m%1").arg(i), QStringLiteral("c1"), kNow.addSecs(i * 60)});
    return o;
}

class FeatureTest : public ChatStoreTest
{
protected:
    LiveFeatureStore live() { return LiveFeatureStore(*store); }
    const Observation &stored(const char *id) const
    {
        for (const Observation &o : store->observations())
            if (o.id == QString::fromUtf8(id))
                return o;
        throw std::logic_error("no observation");
    }
};

TEST_F(FeatureTest, ObservationRows)
{
    Observation person = observation("p", Observation::Kind::person, "Dana Reyes", 2);
    person.role = Relationship::Role::tenant;
    person.projectID = QStringLiteral("oak");
    Observation playbook = observation("b", Observation::Kind::playbook, "Repairs", 1);
    playbook.placeAddress = QStringLiteral("12 Oak St");
    store->setObservations({person, playbook, observation("m", Observation::Kind::personMerge, "Dana"),
                            observation("v", Observation::Kind::voice, "Voice")});
    const QList<FeatureItem> rows = live().observations();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].group, QStringLiteral("People"));
    EXPECT_EQ(rows[0].detail, QStringLiteral("Dana Reyes is a tenant at Oak Street."));
    EXPECT_TRUE(rows[0].evidence.startsWith(QStringLiteral("Seen in 2 messages · latest ")));
    EXPECT_EQ(rows[0].state, QStringLiteral("provisional"));
    EXPECT_EQ(rows[0].projectID, QStringLiteral("oak"));
    EXPECT_EQ(rows[0].reviewText, QStringLiteral("Dana Reyes"));
    EXPECT_EQ(rows[0].scopes, (QStringList{"Project", "Everywhere"}));
    EXPECT_EQ(rows[1].group, QStringLiteral("Playbook"));
    EXPECT_TRUE(rows[1].evidence.startsWith(QStringLiteral("Seen in 1 message · latest ")));
    EXPECT_EQ(rows[1].reviewText, QStringLiteral("Calls before noon"));
    EXPECT_EQ(rows[1].scopes, (QStringList{"This place", "Project", "Everywhere"}));
    EXPECT_EQ(rows[2].group, QStringLiteral("Merges"));
    EXPECT_EQ(rows[2].state, QStringLiteral("merge"));
    EXPECT_EQ(rows[2].evidence, QStringLiteral("Seen in 0 messages"));
    EXPECT_EQ(rows[2].scopes, QStringList{});
    EXPECT_EQ(rows[3].group, QStringLiteral("Facts"));
}

TEST_F(FeatureTest, ReviewAndFacts)
{
    Observation person = observation("p", Observation::Kind::person, "Dana");
    person.endpoints = {QStringLiteral("(555) 010-0123")};
    Project oak = store->projects().projects.first();
    Person dana;
    dana.id = QStringLiteral("dana");
    dana.name = QStringLiteral("Dana");
    dana.endpoints = {Endpoint(std::nullopt, Endpoint::Kind::phone, QStringLiteral("+15550100123"))};
    oak.people = {dana};
    store->projects().projects = {oak};
    store->setObservations({person, observation("v", Observation::Kind::voice, "Voice"),
                            observation("m", Observation::Kind::personMerge, "Merge"),
                            observation("r", Observation::Kind::relationshipRole, "Role")});
    LiveFeatureStore provider = live();
    const auto failure = [&](const char *id, const char *action, std::optional<QString> text = std::nullopt) {
        return ChatStoreTest::failure([&] {
            provider.review(QString::fromUtf8(id), QString::fromUtf8(action), text, QStringLiteral("Everywhere"));
        });
    };
    EXPECT_EQ(failure("nope", "accepted"), QStringLiteral("Observation unavailable"));
    EXPECT_EQ(failure("v", "accepted", QStringLiteral("  ")), QStringLiteral("Enter the corrected fact"));
    EXPECT_EQ(failure("m", "accepted"), QStringLiteral("Merge unavailable"));
    EXPECT_EQ(failure("m", "undo"), QStringLiteral("No merge to undo"));
    EXPECT_EQ(stored("v").status, Observation::Status::provisional);

    EXPECT_EQ(failure("p", "accepted"), QString());
    EXPECT_EQ(failure("v", "accepted", QStringLiteral(" Speaks softly ")), QString());
    EXPECT_EQ(failure("r", "rejected"), QString());
    EXPECT_EQ(stored("p").status, Observation::Status::accepted);
    EXPECT_EQ(stored("v").status, Observation::Status::edited);
    EXPECT_EQ(stored("v").text, QStringLiteral("Speaks softly"));
    EXPECT_EQ(stored("r").status, Observation::Status::rejected);

    const QList<FeatureItem> facts = provider.facts();
    ASSERT_EQ(facts.size(), 2);
    EXPECT_EQ(facts[0].id, QStringLiteral("p"));
    EXPECT_EQ(facts[0].personID, QStringLiteral("dana"));
    EXPECT_EQ(facts[1].id, QStringLiteral("v"));
    EXPECT_EQ(facts[1].personID, QString());

    store->database()->exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON observations BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_EQ(failure("r", "accepted"), QStringLiteral("Couldn't save review"));
    store->block(QStringLiteral("test"));
    EXPECT_EQ(failure("r", "rejected"), QStringLiteral("Observation unavailable"));
}

TEST_F(FeatureTest, RoutinesAndTheirActions)
{
    using namespace PolicyKit;
    Routine active(QStringLiteral("a"), QString(), QStringLiteral("Follow-up"), RoutineTrigger{}, QStringLiteral("oak"),
                   {QStringLiteral("Be brief"), QStringLiteral("Reply: Thanks!"), QStringLiteral("No promises")},
                   {ActionClass::Draft, ActionClass::Send}, {RecipientClass("tenant"), RecipientClass("vendor")},
                   Routine::Status::Proposed, {});
    RoutineStore::applyRoutine(*store, active);
    const QString version = store->routines().first().version;
    for (int i = 0; i < 3; ++i)
        store->trustLadder().recordApproval(TrustKey(QStringLiteral("a"), ActionClass::Send, RecipientClass("tenant")),
                                            version, false);
    store->trustLadder().recordApproval(TrustKey(QStringLiteral("a"), ActionClass::Send, RecipientClass("vendor")),
                                        version, false);
    LiveFeatureStore provider = live();
    QList<FeatureItem> rows = provider.routines();
    ASSERT_EQ(rows.size(), 1 + RoutineStore::routineProposals(*store).size());
    EXPECT_EQ(rows[0].detail, QStringLiteral("Be brief No promises"));
    EXPECT_EQ(rows[0].evidence, QStringLiteral("1 approved in a row without editing"));
    EXPECT_EQ(rows[0].state, QStringLiteral("L1"));
    EXPECT_EQ(rows[0].projectID, QStringLiteral("oak"));
    EXPECT_EQ(rows[1].state, QStringLiteral("Proposed"));
    EXPECT_EQ(rows[1].evidence, QStringLiteral("0 approved in a row without editing"));

    provider.pause(QStringLiteral("a"));
    EXPECT_EQ(provider.routines()[0].state, QStringLiteral("Paused"));
    provider.pause(QStringLiteral("a"));
    EXPECT_EQ(provider.routines()[0].state, QStringLiteral("L1"));

    const QString starter = rows[1].id;
    provider.turnOn(starter);
    ASSERT_EQ(store->routines().size(), 2);
    EXPECT_EQ(store->routines()[1].id(), starter);
    EXPECT_EQ(store->routines()[1].status, Routine::Status::Active);
    provider.turnOn(QStringLiteral("nope")); // nothing
    provider.remove(starter);
    EXPECT_EQ(store->routines().size(), 1);
}

TEST_F(FeatureTest, PromotionOffers)
{
    using namespace PolicyKit;
    Routine routine(QStringLiteral("a"), QString(), QStringLiteral("Follow-up"), RoutineTrigger{}, std::nullopt, {},
                    {ActionClass::Draft, ActionClass::Send}, {RecipientClass("tenant")}, Routine::Status::Proposed, {});
    RoutineStore::applyRoutine(*store, routine);
    const QString version = store->routines().first().version;
    const TrustKey key(QStringLiteral("a"), ActionClass::Send, RecipientClass("tenant"));
    for (int i = 0; i < 10; ++i)
        store->trustLadder().recordApproval(key, version, false);
    store->promotionOffers() = {PromotionOffers::identifier(key, QStringLiteral("old")),
                                PromotionOffers::identifier(key, version)};
    LiveFeatureStore provider = live();
    const std::optional<FeatureItem> offer = provider.promotion();
    ASSERT_TRUE(offer.has_value());
    EXPECT_EQ(offer->id, PromotionOffers::identifier(key, version));
    EXPECT_EQ(offer->group, QStringLiteral("Trust"));
    EXPECT_EQ(offer->detail, QStringLiteral("Follow-up"));
    EXPECT_EQ(offer->evidence, QStringLiteral("10 approved in a row without editing. Same conversation replies only."));

    provider.answerPromotion(true);
    EXPECT_EQ(store->trustLadder().record(key, version).level(), TrustLevel::Auto);
    EXPECT_EQ(store->trustLadder().record(key, version).holdForUndo(), Duration::seconds(120));
    EXPECT_FALSE(provider.promotion().has_value()); // the stale offer names an old version
    EXPECT_EQ(store->promotionOffers().size(), 1);
}

TEST_F(FeatureTest, ScanProgress)
{
    EXPECT_FALSE(live().scanProgress());
    ScanState state;
    state.completedSources = {QStringLiteral("mail"), QStringLiteral("imessage")};
    state.processed = 7;
    store->scanState() = state;
    EXPECT_EQ(live().scanProgress(), QStringLiteral("Scan paused · 2 sources read · 7 batches reviewed"));
    state.finishedAt = kNow;
    store->scanState() = state;
    EXPECT_FALSE(live().scanProgress());
}

TEST_F(FeatureTest, ModelVersionCountsOnlySuccess)
{
    FeatureModel model(*store);
    ASSERT_NE(model.live(), nullptr);
    QSignalSpy changed(&model, &FeatureModel::versionChanged);
    model.perform([] {});
    EXPECT_EQ(model.version(), 1);
    EXPECT_THROW(model.perform([] { throw CorvickError(QStringLiteral("No")); }), CorvickError);
    EXPECT_EQ(model.version(), 1);
    EXPECT_EQ(changed.count(), 1);
}

class PreviewFeatureTest : public CorvickTest::TempDirTest
{
};

TEST_F(PreviewFeatureTest, DemoFolderServesThePreviewRows)
{
    DemoMarker::write(path());
    Store store(path());
    FeatureModel model(store);
    EXPECT_EQ(model.live(), nullptr);
    FeatureProviding &provider = model.provider();
    EXPECT_EQ(provider.observations().size(), 11);
    EXPECT_EQ(provider.facts().size(), 4);
    EXPECT_EQ(provider.routines().size(), 8);
    ASSERT_EQ(provider.connectors().size(), 2);
    EXPECT_EQ(provider.connectors()[0].title, QStringLiteral("Owner portal"));
    EXPECT_EQ(provider.connectors()[1].detail, QStringLiteral("Preview connection"));
    ASSERT_TRUE(provider.promotion());
    EXPECT_EQ(provider.promotion()->detail, QStringLiteral("HCO quote follow-up after 2 days"));

    const QString id = provider.observations().first().id;
    model.perform([&] { provider.review(id, QStringLiteral("rejected"), std::nullopt, QStringLiteral("Project")); });
    EXPECT_EQ(provider.observations().first().state, QStringLiteral("rejected"));
    provider.turnOn(QStringLiteral("proposed0"));
    EXPECT_EQ(provider.routines()[0].state, QStringLiteral("L1"));
    provider.answerPromotion(false);
    EXPECT_FALSE(provider.promotion());
    EXPECT_TRUE(store.observations().isEmpty()); // the store is not touched
}

} // namespace
} // namespace FeatureProvidersTestsFile

// The vault providers over a real indexed notes folder with one rules folder, and through the
// resolver when the index fails mid-lookup.
#include "CorvickCore/Context/BuiltInProviders.hpp"
#include "CorvickCore/Context/Resolver.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Vault/VaultProviders.hpp"

#include "StoreTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

namespace VaultProvidersTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::runTask;
using CorvickTest::writeFile;

Person person(const QString &id, const QString &name)
{
    Person p;
    p.id = id;
    p.name = name;
    return p;
}

class VaultProvidersTest : public CorvickTest::TempDirTest
{
protected:
    QString home() const { return path(QStringLiteral("home")); }
    QString notes(const QString &relative) const { return path(QStringLiteral("notes/") + relative); }

    void SetUp() override
    {
        write("Playbooks/Elm Rentals.md", "# Elm Rentals\n\n## First\nAsk the owner before any repair.\n\n"
                                          "## Money\nThe owner pays each invoice.\n\n"
                                          "## Second\nOwner says maintenance goes through Olga.\n");
        write("Oak.md", "# Oak\n\n## Standing\nThe owner approves every repair here.\n");
        write("Pine.md", "# Pine\n\n## Notes\nNothing about who decides on repairs.\n");
        write("Misc.md", "# Misc\n\nAbout [[Pine]]: the owner wants every repair first.\n");
        write("Olga.md", "# Olga\n\nLandlady.\n");
        write("12 Elm St.md", "# 12 Elm St\n\nThe house.\n");
        write("Elm Handbook.md", "# Elm Handbook\n\n## Rules\nThe owner handles repair calls.\n");
        settings(R"({})");
    }

    void write(const QString &relative, const QByteArray &text) { ASSERT_TRUE(writeFile(notes(relative), text)); }

    // vault.json over the notes folder with "Playbooks" as rules folder and these mappings.
    void settings(const QByteArray &mappings)
    {
        ASSERT_TRUE(writeFile(home() + "/vault.json", R"({"folders":[")" + notes({}).toUtf8() +
                                                          R"("],"rulesFolders":["Playbooks"],"mappings":)" + mappings +
                                                          "}"));
    }

    std::shared_ptr<VaultConnector> open()
    {
        auto connector = std::make_shared<VaultConnector>(home());
        connector->index().reindexAll();
        return connector;
    }

    static ProjectIndex projects()
    {
        Project elm;
        elm.id = "X";
        elm.name = "Elm Rentals";
        elm.people = {person("olga", "Olga"), person("bo", "Bo")};
        elm.places = {Place{QStringLiteral("X"), "P", "12 Elm St", {}}};
        Project oak;
        oak.id = "O";
        oak.name = "Oak";
        Project pine;
        pine.id = "N";
        pine.name = "Pine";
        pine.people = {person("olga2", "Olga")};
        return ProjectIndex{{elm, oak, pine}};
    }

    static ResolverInput input(const std::optional<QString> &projectID, const QString &text)
    {
        ThreadCtx thread;
        thread.handle = "+15550100000";
        thread.contact = "Caller";
        thread.entries = {
            Entry{QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC), Entry::Who::them, std::nullopt, text, false}};
        ResolverInput in = ResolverInput::make(thread, projects(), {}, {});
        if (projectID)
            in.explicitSubject = Subject{projectID, std::nullopt, "Label"};
        return in;
    }

    static ContextFrame lookup(ContextProvider &provider, const ResolverInput &in)
    {
        return runTask(provider.lookup(in, ContextFrame()));
    }
};

TEST_F(VaultProvidersTest, TheTopicNoteGivesTheOwnerAndTheRule)
{
    VaultProvider provider(open());
    EXPECT_EQ(provider.source(), SlotSource::vault);
    const QString rules = notes("Playbooks/Elm Rentals.md");

    // A rules note: the later of two qualifying sections sets both slots at 0.8; the payment
    // section mentions the owner but is another kind of request.
    const ContextFrame frame = lookup(provider, input("X", "The sink needs a repair"));
    ASSERT_TRUE(frame.decisionOwner && frame.playbook);
    EXPECT_EQ(frame.decisionOwner->value.kind, DecisionOwner::Kind::owner);
    EXPECT_TRUE(frame.decisionOwner->value.endpoints.isEmpty());
    EXPECT_EQ(frame.decisionOwner->confidence, 0.8);
    EXPECT_EQ(frame.decisionOwner->source, SlotSource::vault);
    EXPECT_EQ(frame.decisionOwner->detail, rules);
    ASSERT_EQ(frame.playbook->value.size(), 1);
    const PlaybookRule rule = frame.playbook->value.first();
    EXPECT_EQ(rule.id, "vault:" + rules);
    EXPECT_EQ(rule.trigger, "maintenance");
    EXPECT_EQ(rule.action, "Send repairs to owner");
    EXPECT_EQ(rule.sendTo, Relationship::Role::owner);
    ASSERT_TRUE(rule.notes);
    EXPECT_TRUE(rule.notes->contains("Owner says maintenance goes through Olga.")) << rule.notes->toStdString();
    EXPECT_FALSE(frame.who || frame.about || frame.providerIssues || frame.firstContact);

    // Outside the rules folders: 0.4.
    EXPECT_EQ(lookup(provider, input("O", "Please repair the gate")).decisionOwner->confidence, 0.4);
    // Another kind of request, no project, an unknown project, a note whose only owner passage is
    // in another note that links to it: nothing.
    for (const ResolverInput &in : {input("X", "Can we talk tomorrow?"), input(std::nullopt, "a repair"),
                                    input("gone", "a repair"), input("N", "a repair")}) {
        const ContextFrame empty = lookup(provider, in);
        EXPECT_FALSE(empty.decisionOwner || empty.playbook);
    }
}

TEST_F(VaultProvidersTest, ASettingsMappingNamesTheTopicNote)
{
    settings(R"({"X": "Elm Handbook"})");
    VaultProvider provider(open());
    const ContextFrame frame = lookup(provider, input("X", "A repair please"));
    ASSERT_TRUE(frame.playbook);
    EXPECT_EQ(frame.playbook->detail, notes("Elm Handbook.md"));
    EXPECT_EQ(frame.decisionOwner->confidence, 0.4);

    // A mapping to a note that does not exist: nothing, the project's name is not tried.
    settings(R"({"X": "No Such Note"})");
    VaultProvider missing(open());
    EXPECT_FALSE(lookup(missing, input("X", "A repair please")).playbook);
}

TEST_F(VaultProvidersTest, MappingsOfTheSubjectsProjectAreReportedAsProvisional)
{
    const auto connector = open();
    const QList<VaultMappingObservation> all = suggestMappings(*connector, projects());
    QStringList seen;
    for (const VaultMappingObservation &m : all)
        seen.append(m.projectID + "/" + m.kind + "/" + m.entityID + "/" + m.label);
    EXPECT_EQ(seen, (QStringList{"X/project/X/Elm Rentals", "X/person/olga/Olga", "X/place/P/12 Elm St",
                                 "O/project/O/Oak", "N/project/N/Pine", "N/person/olga2/Olga"}));
    EXPECT_EQ(all.at(1).note, notes("Olga.md"));
    const VaultMappingObservation first = all.first();
    EXPECT_EQ(VaultMappingObservation::fromJson(first.toJson()), first);
    EXPECT_THROW((void)VaultMappingObservation::fromJson(QJsonObject{{"note", "n"}}), Json::JsonError);

    VaultMappingProvider provider(connector);
    EXPECT_EQ(provider.source(), SlotSource::provisional);
    const ContextFrame frame = lookup(provider, input("X", "hello"));
    ASSERT_TRUE(frame.about);
    EXPECT_EQ(frame.about->value.label, "Label");
    EXPECT_EQ(frame.about->value.projectID, QStringLiteral("X"));
    EXPECT_EQ(frame.about->source, SlotSource::provisional);
    EXPECT_EQ(frame.about->confidence, 0.4);
    EXPECT_EQ(frame.about->detail, "Unverified note mappings: " + notes("Playbooks/Elm Rentals.md") +
                                       " \u2192 project: Elm Rentals; " + notes("Olga.md") + " \u2192 person: Olga; " +
                                       notes("12 Elm St.md") + " \u2192 place: 12 Elm St");
    EXPECT_FALSE(lookup(provider, input(std::nullopt, "hello")).about);
}

TEST_F(VaultProvidersTest, AnIndexThatFailsMidLookupIsRecordedAndResolutionGoesOn)
{
    const auto connector = open();
    {
        SQLite db = SQLite::openOwn(home() + "/vault-index.sqlite");
        db.exec("DROP TABLE aliases");
    }
    ThreadCtx thread;
    thread.handle = "+15550100000";
    thread.entries = {Entry{QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC), Entry::Who::them, std::nullopt,
                            "a repair", false}};
    ResolverInput in = ResolverInput::make(thread, projects(), {}, {});
    in.explicitSubject = Subject{QStringLiteral("X"), std::nullopt, "Elm"};
    ContextFrame said;
    said.history = Slot<QStringList>{{"before"}, SlotSource::conversation, 0.8, {}};

    class Fixed : public ContextProvider
    {
    public:
        explicit Fixed(ContextFrame frame)
            : frame(std::move(frame))
        {
        }
        SlotSource source() const override { return SlotSource::conversation; }
        QCoro::Task<ContextFrame> lookup(ResolverInput, ContextFrame) override { co_return frame; }
        ContextFrame frame;
    };
    const Resolver resolver({std::make_shared<VaultMappingProvider>(connector), std::make_shared<Fixed>(said),
                             std::make_shared<VaultProvider>(connector)});
    const ContextFrame frame = runTask(resolver.resolve(in));
    EXPECT_EQ(frame.providerIssues, (QStringList{"vault lookup unavailable", "provisional lookup unavailable"}));
    ASSERT_TRUE(frame.history);
    EXPECT_EQ(frame.history->value, QStringList{"before"});
}

TEST_F(VaultProvidersTest, WithTheBuiltInProvidersTheNotesOwnerIsCompletedFromTheIndex)
{
    const auto connector = open();
    ResolverInput in = input("X", "The sink needs a repair");
    Person &olga = in.projects.projects.first().people.first();
    olga.endpoints = {Endpoint(std::nullopt, Endpoint::Kind::phone, "+15550100001")};
    Relationship owns;
    owns.role = Relationship::Role::owner;
    owns.place = QStringLiteral("P");
    olga.relationships = {owns};
    in.explicitSubject = Subject{QStringLiteral("X"), QStringLiteral("P"), "12 Elm St"};
    // A scan's guess at the decision owner, weaker than the rules note.
    Observation guess;
    guess.id = "o1";
    guess.kind = Observation::Kind::decisionOwner;
    guess.name = "Guess";
    guess.endpoints = {"+15550100009"};
    guess.projectID = QStringLiteral("X");
    guess.role = Relationship::Role::owner;
    guess.requestType = RequestType::maintenance;

    // The providers the engine resolves with while a vault is open, in the engine's order.
    const Resolver resolver({std::make_shared<MemoryProvider>(), std::make_shared<ConversationProvider>(),
                             std::make_shared<ProvisionalProvider>(QList<Observation>{guess}),
                             std::make_shared<VaultProvider>(connector),
                             std::make_shared<VaultMappingProvider>(connector)});
    const ContextFrame frame = runTask(resolver.resolve(in));
    EXPECT_FALSE(frame.providerIssues);
    ASSERT_TRUE(frame.about && frame.playbook && frame.decisionOwner);
    EXPECT_EQ(frame.about->source, SlotSource::memory);
    EXPECT_EQ(frame.playbook->source, SlotSource::vault);
    EXPECT_EQ(frame.playbook->value.first().action, "Send repairs to owner");
    // The rules note's owner, completed with the place's owner from the project index.
    EXPECT_EQ(frame.decisionOwner->source, SlotSource::vault);
    EXPECT_EQ(frame.decisionOwner->confidence, 0.8);
    EXPECT_EQ(frame.decisionOwner->value.endpoints, QStringList{"+15550100001"});
    EXPECT_EQ(frame.decisionOwner->value.personID, QStringLiteral("olga"));
    ASSERT_TRUE(frame.placeParties);
    QStringList parties;
    for (const Slot<Participant> &party : *frame.placeParties)
        parties.append(party.value.name + "/" + toWord(party.source));
    EXPECT_EQ(parties, (QStringList{"Olga/memory", "Guess/provisional"}));
}

} // namespace
} // namespace VaultProvidersTestsFile

// The seen-person, person and project pages' view-models over a real store: the proposal and its
// evidence, the person's linking rules and role, owners and tenants of a place, and the rule
// editor with its refusals.
#include "Corvick/UI/People/PeopleModel.hpp"
#include "Corvick/UI/People/PeopleViewModel.hpp"
#include "Corvick/UI/People/ProjectViewModel.hpp"
#include "CorvickCore/People/StorePeopleActions.hpp"

#include "PeopleWorld.hpp"

#include <QAbstractItemModelTester>
#include <QVariantMap>

namespace PeoplePagesTestsFile {
namespace {

using namespace Corvick;
using namespace Corvick::People;
using namespace PeopleWorld;

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Pages : public World
{
public:
    PeopleModel people;
    const QString seenID = QStringLiteral("seen:phone:5550100999");

    std::unique_ptr<SeenPersonViewModel> seenPage()
    {
        const QList<PersonRow> rows =
            PeopleDirectory::build(PeopleDirectory::input(*store, people.names(), people.mine()));
        const std::optional<PersonRow> row = PeopleDirectory::row(seenID, rows);
        EXPECT_TRUE(row);
        return std::make_unique<SeenPersonViewModel>(*store, std::make_shared<StorePeopleActions>(*store),
                                                     row.value_or(PersonRow{}), kNewYork);
    }
};

TEST_F(Pages, SeenPersonProposalCarriesTheFiveNewestMessages)
{
    auto page = seenPage();
    // Seven messages over two conversations: the five newest, newest first.
    const QVariantList messages = page->messages();
    ASSERT_EQ(messages.size(), 5);
    QStringList texts;
    for (const QVariant &m : messages)
        texts.append(m.toMap().value("text").toString());
    EXPECT_EQ(texts, (QStringList{"nine 0", "eight 0", "nine 1", "eight 1", "nine 2"}));
    EXPECT_EQ(messages.at(1).toMap().value("sender"), "You");
    EXPECT_EQ(messages.at(0).toMap().value("time"), "Mar 4, 9:59 AM");

    // Blanks only: "Propose" stays off. "Cancel" keeps the fields; "Add" refills the name.
    page->addToBusiness();
    EXPECT_TRUE(page->adding());
    page->setFieldName(QStringLiteral(" \n "));
    EXPECT_FALSE(page->canPropose());
    page->setBusiness(QStringLiteral("oak"));
    page->setRole(QStringLiteral("tenant"));
    page->cancel();
    page->addToBusiness();
    EXPECT_EQ(page->fieldName(), page->name());
    EXPECT_EQ(page->business(), "oak");
    EXPECT_EQ(page->role(), "tenant");

    page->setFieldName(QStringLiteral("  Dee Vance\n"));
    ASSERT_TRUE(page->canPropose());
    page->propose();
    EXPECT_TRUE(page->proposed());
    EXPECT_FALSE(page->adding());
    EXPECT_EQ(page->error(), "");
    ASSERT_EQ(store->observations().size(), 1);
    const Observation &saved = store->observations().first();
    EXPECT_EQ(saved.name, "Dee Vance");
    EXPECT_EQ(saved.projectID, std::optional<QString>("oak"));
    EXPECT_EQ(saved.role, std::optional(Relationship::Role::tenant));
    EXPECT_EQ(saved.text, "Added from People");
    EXPECT_EQ(saved.source, "people");
    EXPECT_EQ(saved.evidence.size(), 5);
    EXPECT_EQ(saved.endpoints, QStringList{"+1 555 010 0999"});

    // Proposed again from a rebuilt page while still provisional: no second observation.
    auto again = seenPage();
    again->addToBusiness();
    again->setFieldName(QStringLiteral("Dee Vance"));
    again->setBusiness(QStringLiteral("oak"));
    again->setRole(QStringLiteral("tenant"));
    again->propose();
    EXPECT_EQ(store->observations().size(), 1);

    // Reviewed (rejected): the same proposal is refused and nothing changes; another role passes.
    store->editObservations([](QList<Observation> &list) { list.first().status = Observation::Status::rejected; });
    ASSERT_TRUE(store->save());
    auto third = seenPage();
    third->addToBusiness();
    third->setFieldName(QStringLiteral("Dee Vance"));
    third->setBusiness(QStringLiteral("oak"));
    third->setRole(QStringLiteral("tenant"));
    third->propose();
    EXPECT_EQ(third->error(), "This suggestion was already reviewed. Change the business or role to propose a "
                              "different relationship.");
    EXPECT_TRUE(third->adding());
    EXPECT_EQ(store->observations().size(), 1);
    third->cancel();
    third->addToBusiness();
    EXPECT_FALSE(third->error().isEmpty()); // kept until a saved proposal
    third->setFieldName(QStringLiteral("Dee Vance"));
    third->setRole(QStringLiteral("vendor"));
    third->propose();
    EXPECT_EQ(third->error(), "");
    EXPECT_EQ(store->observations().size(), 2);
}

TEST_F(Pages, SeenPersonWithoutMessagesAndPersonalBusiness)
{
    store->messageIndex().load({});
    auto page = seenPage();
    EXPECT_TRUE(page->messages().isEmpty());
    page->addToBusiness();
    page->propose();
    ASSERT_EQ(store->observations().size(), 1);
    EXPECT_FALSE(store->observations().first().projectID);
    EXPECT_TRUE(store->observations().first().evidence.isEmpty());
}

TEST_F(Pages, ReadOnlyStoreDisablesPropose)
{
    store->block(QStringLiteral("Another Corvick is using it."));
    auto page = seenPage();
    page->addToBusiness();
    EXPECT_FALSE(page->canPropose());
}

TEST(PersonRules, LinkingRulesAndRole)
{
    Person ann;
    ann.id = QStringLiteral("ann");
    ann.name = QStringLiteral("Ann Lee");
    const auto party = [](const char *person, std::optional<Relationship::Role> role, bool removed = false) {
        LoopParty p;
        if (person)
            p.personID = QString::fromUtf8(person);
        p.role = role;
        p.removed = removed;
        return p;
    };
    Loop byID = job("A", "by id");
    byID.personID = QStringLiteral("ann");
    Loop byContact = job("B", "by contact");
    byContact.contact = QStringLiteral("Ann Lee");
    Loop otherCase = job("C", "other case");
    otherCase.contact = QStringLiteral("ann lee");
    Loop byParty = job("D", "by party");
    byParty.parties = QList<LoopParty>{party("bo", Relationship::Role::owner), party("ann", std::nullopt),
                                       party("ann", Relationship::Role::tenant)};
    Loop removed = job("E", "removed party");
    removed.parties = QList<LoopParty>{party("ann", Relationship::Role::tenant, true)};
    Loop composed = job("F", "decomposed name");
    composed.contact = QStringLiteral("Ann Le") + QChar(0x65); // plain ASCII: equal
    Loop accented = job("G", "canonical equivalence");
    Person rene = ann;
    rene.name = QString::fromUtf8("Ren\u00e9");
    accented.contact = QStringLiteral("Rene") + QChar(0x0301);

    QStringList ids;
    for (const Loop &loop : PersonViewModel::jobsOf(ann, {byID, byContact, otherCase, byParty, removed, composed}))
        ids.append(loop.id);
    EXPECT_EQ(ids, (QStringList{"A", "B", "D", "F"}));
    EXPECT_EQ(PersonViewModel::jobsOf(rene, {accented}).size(), 1);

    // Only the first matching party counts, even without a role.
    EXPECT_EQ(PersonViewModel::roleIn(byParty, "ann"), "");
    Loop tenant = job("H", "tenant");
    tenant.parties = QList<LoopParty>{party("ann", Relationship::Role::tenant)};
    EXPECT_EQ(PersonViewModel::roleIn(tenant, "ann"), "tenant");
    EXPECT_EQ(PersonViewModel::roleIn(removed, "ann"), "");
}

TEST_F(Pages, PersonPageCardsJobsFactsAndRoutines)
{
    PersonViewModel page(*store, *features);
    const Project &oak = store->projects().projects.first();
    Person ann = oak.people.first();
    page.setPerson(ann, std::nullopt);
    QAbstractItemModelTester tester(page.facts(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(page.name(), "Ann Lee");
    EXPECT_EQ(page.endpointLine(), "+1 (555) 010-0101");
    ASSERT_EQ(page.relationships().size(), 3);
    EXPECT_EQ(page.relationships().at(0).toMap().value("title"), "Owner at Oak Rentals");
    EXPECT_EQ(page.relationships().at(0).toMap().value("place"), "12 Oak St");
    // A relationship's project is the project that lists it; no place has a placeholder.
    EXPECT_EQ(page.relationships().at(1).toMap().value("title"), "Tenant at Oak Rentals");
    EXPECT_EQ(page.relationships().at(1).toMap().value("place"), "12 Oak St");
    EXPECT_EQ(page.relationships().at(2).toMap().value("place"), "No place linked");
    EXPECT_EQ(PersonViewModel::relationshipTitle(Relationship{}, store->projects()), "Owner at Project");

    ASSERT_EQ(page.openJobs().size(), 1);
    EXPECT_EQ(page.openJobs().first().toMap().value("id"), "J1");
    ASSERT_EQ(page.pastJobs().size(), 1);
    EXPECT_EQ(page.pastJobs().first().toMap().value("state"), "Done");
    EXPECT_TRUE(page.noFacts());
    EXPECT_TRUE(page.routines().isEmpty());

    EXPECT_EQ(page.historyEmptyText(), "No finished jobs yet.");

    // The directory's empty list replaces only the open jobs.
    page.setPerson(ann, QList<Loop>{});
    EXPECT_TRUE(page.openJobs().isEmpty());
    EXPECT_EQ(page.pastJobs().size(), 1);
    EXPECT_EQ(page.historyEmptyText(), "No jobs here yet.");
}

TEST_F(Pages, ProjectPlacesOwnersTenantsAndJobs)
{
    ProjectViewModel page(*store, *features, std::make_shared<StorePeopleActions>(*store), QStringLiteral("oak"));
    QAbstractItemModelTester tester(page.routines(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(page.found());
    ASSERT_EQ(page.places().size(), 2);
    const QVariantMap p1 = page.places().at(0).toMap();
    // Ann counts under both roles (her tenant relationship names another project); Bo once.
    EXPECT_EQ(p1.value("owners"), "Ann Lee, Bo Park");
    EXPECT_EQ(p1.value("tenants"), "Ann Lee");
    ASSERT_EQ(p1.value("jobs").toList().size(), 1); // the done job is left out
    EXPECT_EQ(p1.value("jobs").toList().first().toMap().value("state"), "Needs you");
    const QVariantMap p2 = page.places().at(1).toMap();
    EXPECT_EQ(p2.value("owners"), "Unknown · ask");
    EXPECT_EQ(p2.value("tenants"), "Not linked");
    EXPECT_TRUE(p2.value("jobs").toList().isEmpty());

    const QVariantList rules = page.rules();
    ASSERT_EQ(rules.size(), 3);
    EXPECT_EQ(rules.at(0).toMap().value("caption"), "Project rule");
    EXPECT_EQ(rules.at(1).toMap().value("hardFloor"), true);
    EXPECT_EQ(rules.at(2).toMap().value("hardFloor"), false);
    EXPECT_EQ(rules.at(2).toMap().value("caption"), "hard floor");
    EXPECT_EQ(page.voice(), "No approved voice recorded.");

    ProjectViewModel elm(*store, *features, std::make_shared<StorePeopleActions>(*store), QStringLiteral("elm"));
    EXPECT_TRUE(elm.places().isEmpty());
    ProjectViewModel none(*store, *features, std::make_shared<StorePeopleActions>(*store), QStringLiteral("nope"));
    EXPECT_FALSE(none.found());
}

TEST_F(Pages, RuleEditorKeepsItsErrorAcrossCancelAndLeavesTheFileAlone)
{
    ProjectViewModel page(*store, *features, std::make_shared<StorePeopleActions>(*store), QStringLiteral("oak"));
    const QString file = path(QStringLiteral("data/projects.json"));
    const QByteArray before = fileBytes(file);

    page.edit(QStringLiteral("R2")); // a hard floor does not open
    EXPECT_EQ(page.editingRule(), "");

    page.edit(QStringLiteral("R1"));
    EXPECT_EQ(page.ruleText(), "Call the plumber");
    page.setRuleText(QStringLiteral("  \n "));
    page.save();
    EXPECT_EQ(page.error(), "Couldn't edit this rule. Check the project file.");
    EXPECT_EQ(page.editingRule(), "R1");
    EXPECT_EQ(fileBytes(file), before);
    page.cancel();
    EXPECT_EQ(page.editingRule(), "");
    page.edit(QStringLiteral("R3"));
    EXPECT_EQ(page.error(), "Couldn't edit this rule. Check the project file.");

    page.setRuleText(QStringLiteral("Quote it twice "));
    page.save();
    EXPECT_EQ(page.error(), "");
    EXPECT_EQ(page.editingRule(), "");
    EXPECT_EQ(page.rules().at(2).toMap().value("action"), "Quote it twice ");
}

} // namespace
} // namespace PeoplePagesTestsFile

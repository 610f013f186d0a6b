// Accepting merge and split suggestions on a real data folder: what the people directory shows,
// undo while nothing moved since, the refusals, failed saves that change nothing, and where an
// accepted fact applies.
#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/People/FeatureProviders.hpp"
#include "CorvickCore/People/PeopleDirectory.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "Foundation/Json.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <QFile>

#include <functional>
#include <memory>
#include <tuple>

namespace PeopleChangesTestsFile {
namespace {

using namespace Corvick;

QJsonObject endpoint(const char *kind, const char *value)
{
    return {{"kind", kind}, {"value", value}};
}

// "oak": Dana by phone, Dee by e-mail (with a member the records do not know), Pat by both;
// "elm": Dee again, and the place 9 Elm Rd.
QByteArray projectsJson()
{
    // The number is written with its country code here, while the store's endpoint id leaves it
    // out: "+15550100123" becomes "phone:5550100123" in the expected rows below.
    const QJsonObject dana{{"id", "dana"},
                           {"name", "Dana Reyes"},
                           {"endpoints", QJsonArray{endpoint("phone", "+15550100123")}},
                           {"relationships", QJsonArray{QJsonObject{{"role", "tenant"}}}}};
    // The extra "note" member lets the merge test see that rewriting a record keeps what the
    // program does not read.
    const QJsonObject dee{{"id", "dee"},
                          {"name", "Dee Reyes"},
                          {"endpoints", QJsonArray{endpoint("email", "dee@example.com")}},
                          {"relationships", QJsonArray{QJsonObject{{"role", "tenant"}}}},
                          {"note", "met at the open house"}};
    // Pat is the only person with two endpoints, so the only one who can give some away in a split
    // and still keep one.
    const QJsonObject pat{
        {"id", "pat"},
        {"name", "Pat Moss"},
        {"endpoints", QJsonArray{endpoint("phone", "+15550100777"), endpoint("email", "pat@moss.co")}},
        {"relationships", QJsonArray{QJsonObject{{"role", "vendor"}}}}};
    const QJsonObject oak{{"id", "oak"},
                          {"name", "Oak Street"},
                          {"places", QJsonArray{QJsonObject{{"id", "P1"}, {"address", "12 Oak St"}}}},
                          {"people", QJsonArray{dana, dee, pat}},
                          {"playbook", QJsonArray{}}};
    // A copy of Dee's record with another role. Inserting into the copy leaves the record at Oak
    // Street a tenant, so a merge has two different records of one person to rewrite.
    QJsonObject deeAtElm = dee;
    deeAtElm.insert("relationships", QJsonArray{QJsonObject{{"role", "owner"}}});
    const QJsonObject elm{{"id", "elm"},
                          {"name", "Elm Court"},
                          {"places", QJsonArray{QJsonObject{{"id", "P9"}, {"address", "9 Elm Rd"}}}},
                          {"people", QJsonArray{deeAtElm}},
                          {"playbook", QJsonArray{}}};
    return QJsonDocument(QJsonObject{{"projects", QJsonArray{oak, elm}}}).toJson();
}

// A suggestion can name people in two ways: directly by endpoints, or through the conversations
// its evidence cites. A new one has not been decided, and the tests expect its status to be
// provisional.
Observation suggestion(const char *id, Observation::Kind kind, QStringList endpoints = {},
                       QStringList conversations = {})
{
    Observation o;
    o.id = QString::fromUtf8(id);
    o.kind = kind;
    o.name = QStringLiteral("Dee Reyes");
    o.text = QStringLiteral("Same name across channels. Same person?");
    o.endpoints = std::move(endpoints);
    const QDateTime at(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    // The message id is derived from the conversation: "c1" gives "m-c1". The open job cases
    // depend on this, since they put a message with that id in the ledger.
    for (const QString &conversation : conversations)
        o.evidence.append(EvidenceRef{QStringLiteral("m-") + conversation, conversation, at});
    return o;
}

Conversation conversation(const char *id, const QStringList &participants)
{
    Conversation c;
    c.id = QString::fromUtf8(id);
    c.participantIDs = participants;
    return c;
}

class PeopleChangesTest : public CorvickTest::TempDirTest
{
public:
    // These members are public because the change functions in UndoRefusedOnceThePeopleChanged
    // reach them through a PeopleChangesTest reference, which C++ does not allow a derived test
    // for protected members.
    std::unique_ptr<Store> store;
    QString folder;

    void SetUp() override { plant(path()); }

    // A data folder of its own for each planting.
    void plant(const QString &where)
    {
        folder = where;
        // The projects file has to exist before the store opens, as the people and their endpoints
        // come from it.
        ASSERT_TRUE(CorvickTest::writeFile(projectsPath(), projectsJson()));
        open();
        const Endpoint stranger(std::nullopt, Endpoint::Kind::phone, QStringLiteral("+15550100999"));
        // The stranger's endpoint is in the store but belongs to nobody in the projects file, so
        // suggestions that name it meet an address without a known person.
        store->editEndpoints([&](QList<Endpoint> &endpoints) { endpoints.append(stranger); });
        // c1: Dana's texts, c2: Dee's e-mail, c3: a stranger, c4: a group.
        store->setConversations({conversation("c1", {QStringLiteral("phone:5550100123")}),
                                 conversation("c2", {QStringLiteral("email:dee@example.com")}),
                                 conversation("c3", {stranger.id}), [] {
                                     // The lambda is called on the spot so the group flag can be
                                     // set inside the argument list. The refusal cases count on
                                     // this flag to keep the group's participant out of a merge.
                                     Conversation group = conversation("c4", {QStringLiteral("phone:5550100999")});
                                     group.isGroup = true;
                                     return group;
                                 }()});
        store->setObservations({suggestion("m", Observation::Kind::personMerge, {}, {"c1", "c2"}),
                                suggestion("s", Observation::Kind::personSplit, {QStringLiteral("Pat@Moss.co")})});
        ASSERT_TRUE(store->save()) << store->lastError().value_or(QString()).toStdString();
    }

    void open()
    {
        // The old store is destroyed first. Assigning the new one straight away would build it
        // while the old one still had the same folder open.
        store.reset();
        store = std::make_unique<Store>(folder);
        ASSERT_FALSE(store->readOnly());
    }

    // Returns an empty string when the review goes through and the message of the refusal
    // otherwise, so a test compares one value for both outcomes. Exceptions of other types pass
    // through and fail the test.
    QString review(const char *id, const char *action, const QString &scope = QStringLiteral("Project"),
                   const std::optional<QString> &text = std::nullopt)
    {
        LiveFeatureStore live(*store);
        try {
            // The live store takes the text before the scope, the reverse of this helper's own
            // order.
            live.review(QString::fromUtf8(id), QString::fromUtf8(action), text, scope);
        } catch (const Error &error) {
            return error.message();
        }
        return QString();
    }

    // The result is a reference, not to be kept across a review, a new list or a reopening. The
    // tests call this afresh each time, or keep a JSON copy.
    const Observation &stored(const char *id) const
    {
        for (const Observation &o : store->observations())
            if (o.id == QString::fromUtf8(id))
                return o;
        // A missing id ends the test with an exception, as there is no observation to refer to.
        throw std::logic_error("no observation");
    }

    QString projectsPath() const { return folder + QStringLiteral("/projects.json"); }
    // Read from disk each time rather than from the store, so it shows what was really written.
    // Comparing parsed objects leaves spacing and member order out of the result.
    QJsonObject file() const { return QJsonDocument::fromJson(CorvickTest::readFile(projectsPath())).object(); }

    // The known people of the directory, each as its id and the sorted endpoint ids of its records.
    QStringList directory() const
    {
        QStringList rows;
        for (const PersonRow &row : PeopleDirectory::build(PeopleDirectory::input(*store, {}, {}))) {
            if (!row.isKnown)
                continue;
            QStringList endpoints;
            for (const Endpoint &endpoint : row.person.endpoints)
                endpoints.append(endpoint.id);
            // Endpoints and rows are both sorted, so two directories compare equal whatever order
            // the people and their records come in.
            endpoints.sort();
            rows.append(row.id() + QLatin1Char('=') + endpoints.join(QLatin1Char(',')));
        }
        rows.sort();
        return rows;
    }

    // Every store endpoint with its people, for comparing whole states.
    QStringList ties() const
    {
        // Unlike the directory, this list is not sorted. An undo that put an endpoint or a person
        // back in another position would show up as a difference.
        QStringList list;
        for (const Endpoint &endpoint : store->endpoints())
            list.append(endpoint.id + QLatin1Char('>') + endpoint.personIDs.join(QLatin1Char(',')));
        return list;
    }

    void refuseSaves()
    {
        // The trigger makes the database refuse each new observation row, so a save fails partway
        // through and the tests can see whether the projects file and the store's lists are put
        // back too. It belongs to the database and stays until dropped.
        store->database()->exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON observations BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }
};

// Written in sorted order to match what directory() returns, which is why Pat's e-mail stands
// before the phone number.
const QStringList kBefore{"dana=phone:5550100123", "dee=email:dee@example.com",
                          "pat=email:pat@moss.co,phone:5550100777"};

TEST_F(PeopleChangesTest, MergeShowsOnePersonAndUndoAfterReloadRestoresExactly)
{
    // Both are taken before the merge, as the undo is held to restoring them exactly, not just to
    // showing the same people.
    const QJsonObject original = file();
    const QStringList tiesBefore = ties();
    ASSERT_EQ(directory(), kBefore);

    EXPECT_EQ(review("m", "accepted"), QString());
    // Dee's row is gone and her address is listed under Dana, so the merge keeps the first
    // person's id.
    EXPECT_EQ(directory(),
              (QStringList{"dana=email:dee@example.com,phone:5550100123", "pat=email:pat@moss.co,phone:5550100777"}));
    EXPECT_EQ(LiveFeatureStore(*store).observations().first().state, QStringLiteral("accepted"));
    EXPECT_FALSE(stored("m").scope) << "a merge offers no scope";
    // Dee's records in both projects now carry Dana's id and name; the unknown member stays.
    const QJsonArray oakPeople = file()["projects"][0]["people"].toArray();
    // Oak's people were written as Dana, Dee, Pat, so index 1 is Dee's record. It stays a record
    // of its own, with Dana's id.
    EXPECT_EQ(oakPeople[1]["id"].toString(), "dana");
    EXPECT_EQ(oakPeople[1]["name"].toString(), "Dana Reyes");
    EXPECT_EQ(oakPeople[1]["note"].toString(), "met at the open house");
    EXPECT_EQ(file()["projects"][1]["people"][0]["id"].toString(), "dana");
    EXPECT_EQ(review("m", "accepted"), QStringLiteral("Merge unavailable")) << "merged already";

    // The undo record is kept with the observation and read back on reopening.
    open();
    // Undo has to work from what was saved, since the store that made the merge is gone.
    ASSERT_TRUE(stored("m").undo);
    EXPECT_EQ(directory().size(), 2);
    EXPECT_EQ(review("m", "undo"), QString());
    // The whole file is compared, so Dee's id and name, her note and her different role at Elm
    // must all be back.
    EXPECT_EQ(file(), original);
    EXPECT_EQ(ties(), tiesBefore);
    EXPECT_EQ(directory(), kBefore);
    EXPECT_EQ(stored("m").status, Observation::Status::provisional);
    EXPECT_FALSE(stored("m").undo);
    EXPECT_FALSE(stored("m").toJson().contains(QStringLiteral("undo"))) << "absent when there is nothing to undo";
    // The state reads "accepted" after a merge and goes back to "merge" when the suggestion can be
    // decided again.
    EXPECT_EQ(LiveFeatureStore(*store).observations().first().state, QStringLiteral("merge"));
    // The first undo used up the record, so a second one has nothing to apply and is refused.
    EXPECT_EQ(review("m", "undo"), QStringLiteral("No merge to undo")) << "undone already";
    // Reopening once more shows that the undo itself reached the disk.
    open();
    EXPECT_EQ(directory(), kBefore);
    EXPECT_EQ(ties(), tiesBefore);
}

TEST_F(PeopleChangesTest, UndoRefusedOnceThePeopleChanged)
{
    // Each case changes one thing the undo record relies on: the merged record, the tie of an
    // endpoint that moved, or the projects file itself.
    const struct
    {
        const char *what;
        std::function<void(PeopleChangesTest &)> change;
    } cases[] = {
        {"the merged record renamed in projects.json",
         [](PeopleChangesTest &t) {
             QByteArray text = CorvickTest::readFile(t.projectsPath());
             // Replaces each occurrence, and after the merge that covers Dee's former records as
             // well as Dana's. The quotes keep the match to the whole name.
             text.replace("\"Dana Reyes\"", "\"Dana R.\"");
             ASSERT_TRUE(CorvickTest::writeFile(t.projectsPath(), text));
             // The store holds the projects it read earlier, so it has to load the edited file to
             // see the new name.
             t.store->loadProjects();
         }},
        {"a moved endpoint tied to someone else",
         [](PeopleChangesTest &t) {
             t.store->editEndpoints([](QList<Endpoint> &endpoints) {
                 for (Endpoint &endpoint : endpoints)
                     if (endpoint.id == QLatin1String("email:dee@example.com"))
                         endpoint.personIDs = {QStringLiteral("pat")};
             });
         }},
        {"projects.json gone", [](PeopleChangesTest &t) { QFile::remove(t.projectsPath()); }},
    };
    int planted = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts in a folder of its own, "case1", "case2" and so on, so one case's
        // damage does not reach the next.
        plant(path(QStringLiteral("case") + QString::number(++planted)));
        ASSERT_EQ(review("m", "accepted"), QString());
        c.change(*this);
        // Taken after the outside change, not before it. The refused undo must leave that change
        // in place instead of restoring an older state.
        const QJsonObject changedFile = file();
        const QStringList changedTies = ties();
        EXPECT_EQ(review("m", "undo"), QStringLiteral("No merge to undo"));
        EXPECT_EQ(file(), changedFile);
        EXPECT_EQ(ties(), changedTies);
        // A refused undo leaves the merge standing as accepted.
        EXPECT_EQ(stored("m").status, Observation::Status::accepted);
    }
}

TEST_F(PeopleChangesTest, SplitMovesTheChosenAddressesToANewPerson)
{
    const QJsonObject original = file();
    const QStringList tiesBefore = ties();
    EXPECT_EQ(review("s", "accepted"), QString());
    const QJsonArray people = file()["projects"][0]["people"].toArray();
    // Oak had three people, so the new one is the fourth and is read at index 3 below.
    ASSERT_EQ(people.size(), 4);
    // The id is made by the split and not known in advance, so it is read from the file and used
    // to build the expected rows.
    const QString newID = people[3]["id"].toString();
    EXPECT_FALSE(newID.isEmpty());
    EXPECT_EQ(people[3]["name"].toString(), "Dee Reyes") << "named by the suggestion";
    // The role is Pat's: the new person takes over the relationship of the one it was split from.
    EXPECT_EQ(people[3]["relationships"][0]["role"].toString(), "vendor");
    QStringList expected{"dana=phone:5550100123", "dee=email:dee@example.com", newID + "=email:pat@moss.co",
                         "pat=phone:5550100777"};
    // Where the new row belongs depends on its id, so the expected rows are sorted the same way as
    // the directory's.
    expected.sort();
    EXPECT_EQ(directory(), expected);
    EXPECT_EQ(file()["projects"][1], original["projects"][1]) << "Pat has no record at Elm";
    // A split already accepted gets a sentence of its own, not the one about choosing endpoints.
    EXPECT_EQ(review("s", "accepted"), QStringLiteral("Split unavailable"));

    open();
    // As with a merge, the undo works after reopening, from the saved record.
    EXPECT_EQ(review("s", "undo"), QString());
    EXPECT_EQ(file(), original);
    EXPECT_EQ(ties(), tiesBefore);
    EXPECT_EQ(directory(), kBefore);
}

TEST_F(PeopleChangesTest, Refusals)
{
    // A split needs some, but not all, of one known person's endpoints: naming both of Pat's
    // leaves nothing behind. A merge needs at least two people, all of them known. Giving Dana's
    // number together with c1 still names only Dana, and a group or a missing conversation adds
    // nobody.
    const struct
    {
        const char *what;
        Observation observation;
        const char *action;
        const char *sentence;
    } cases[] = {
        {"split without endpoints", suggestion("x", Observation::Kind::personSplit), "accepted",
         "Choose some of a person's endpoints to split"},
        {"split of all of a person's endpoints",
         suggestion("x", Observation::Kind::personSplit, {"pat@moss.co", "+1 555 010 0777"}), "accepted",
         "Choose some of a person's endpoints to split"},
        {"split across two people", suggestion("x", Observation::Kind::personSplit, {"pat@moss.co", "dee@example.com"}),
         "accepted", "Choose some of a person's endpoints to split"},
        {"split of an address nobody has", suggestion("x", Observation::Kind::personSplit, {"+15550100999"}),
         "accepted", "Choose some of a person's endpoints to split"},
        {"merge naming one person", suggestion("x", Observation::Kind::personMerge, {"+15550100123"}, {"c1"}),
         "accepted", "Merge unavailable"},
        {"merge with nothing to go by", suggestion("x", Observation::Kind::personMerge), "accepted",
         "Merge unavailable"},
        {"merge with an address of nobody known",
         suggestion("x", Observation::Kind::personMerge, {"dee@example.com", "+15550100999"}), "accepted",
         "Approve the people before merging them"},
        {"merge with a stranger's conversation", suggestion("x", Observation::Kind::personMerge, {}, {"c1", "c3"}),
         "accepted", "Approve the people before merging them"},
        {"merge ignores group conversations and conversations gone",
         suggestion("x", Observation::Kind::personMerge, {}, {"c1", "c4", "gone"}), "accepted", "Merge unavailable"},
        {"undo of a suggestion never accepted", suggestion("x", Observation::Kind::personMerge), "undo",
         "No merge to undo"},
        {"undo of a fact", suggestion("x", Observation::Kind::voice), "undo", "No merge to undo"},
    };
    const QJsonObject original = file();
    const QStringList tiesBefore = ties();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The list is replaced as a whole, so each case is judged with "x" as the only observation
        // in the store.
        store->setObservations({c.observation});
        EXPECT_EQ(review("x", c.action), QString::fromUtf8(c.sentence));
        EXPECT_EQ(stored("x").status, Observation::Status::provisional);
        // One baseline serves all the cases, because no refusal may change the file or the ties.
        EXPECT_EQ(file(), original);
        EXPECT_EQ(ties(), tiesBefore);
    }
}

TEST_F(PeopleChangesTest, FailedSavesChangeNothing)
{
    // A snapshot joins the file on disk with the ties, directory and observations in memory.
    // Observations are kept as JSON text, so a changed status or a leftover undo record makes two
    // snapshots differ.
    const auto snapshot = [this] {
        QStringList observations;
        for (const Observation &o : store->observations())
            observations.append(QString::fromUtf8(QJsonDocument(o.toJson()).toJson(QJsonDocument::Compact)));
        return std::tuple(file(), ties(), directory(), observations);
    };
    const auto before = snapshot();
    refuseSaves();
    // The sentence names the step that failed, so merge, split and undo each have their own.
    EXPECT_EQ(review("m", "accepted"), QStringLiteral("Couldn't save merge"));
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(review("s", "accepted"), QStringLiteral("Couldn't save split"));
    EXPECT_EQ(snapshot(), before);

    // Dropped so that the merge can be saved, and so that refuseSaves can create a trigger of the
    // same name again.
    store->database()->exec("DROP TRIGGER refuse");
    ASSERT_EQ(review("m", "accepted"), QString());
    const auto merged = snapshot();
    refuseSaves();
    EXPECT_EQ(review("m", "undo"), QStringLiteral("Couldn't save undo"));
    // After a failed undo the merge must still stand, so the state is compared with the merged one
    // and not with the first.
    EXPECT_EQ(snapshot(), merged);
    // What the disk holds agrees with what the store showed.
    open();
    EXPECT_EQ(snapshot(), merged);
}

TEST_F(PeopleChangesTest, WhereAnAcceptedFactApplies)
{
    // A place is looked up by address in all projects and in any case: "12 OAK st" finds P1 at Oak
    // Street although the fact names elm. An address no project has becomes "place:" and the
    // address in lower case. Without an address the scope falls back to the project, and without a
    // project to "learned".
    const struct
    {
        const char *scope;
        std::optional<QString> projectID;
        std::optional<QString> placeAddress;
        MemoryScope expected;
    } cases[] = {
        {"Everywhere", QStringLiteral("oak"), QStringLiteral("12 Oak St"), MemoryScope::everywhere()},
        {"This place", QStringLiteral("elm"), QStringLiteral("12 OAK st"), MemoryScope::place(QStringLiteral("P1"))},
        {"This place", std::nullopt, QStringLiteral("4 Pine Ave"),
         MemoryScope::place(QStringLiteral("place:4 pine ave"))},
        {"This place", QStringLiteral("oak"), std::nullopt, MemoryScope::project(QStringLiteral("oak"))},
        {"Project", QStringLiteral("elm"), QStringLiteral("9 Elm Rd"), MemoryScope::project(QStringLiteral("elm"))},
        {"Project", std::nullopt, std::nullopt, MemoryScope::project(QStringLiteral("learned"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.scope) + " " + c.placeAddress.value_or(QString()).toStdString());
        Observation fact = suggestion("f", Observation::Kind::playbook);
        fact.projectID = c.projectID;
        fact.placeAddress = c.placeAddress;
        store->setObservations({fact});
        EXPECT_EQ(review("f", "accepted", QString::fromUtf8(c.scope)), QString());
        // Asserted before the scope is dereferenced in the next check, since reading an empty
        // optional is undefined.
        ASSERT_TRUE(stored("f").scope);
        EXPECT_EQ(*stored("f").scope, c.expected);
    }
    // Each round replaced the list, so the fact on disk is the last case's, with neither project
    // nor address.
    open();
    EXPECT_EQ(stored("f").scope, MemoryScope::project(QStringLiteral("learned"))) << "kept by the save";
}

TEST_F(PeopleChangesTest, MergesAndSplitsAreNotFacts)
{
    // Added to the planted suggestions instead of replacing them, so a merge, a split and a role
    // are all accepted in one store.
    store->editObservations([](QList<Observation> &observations) {
        observations.append(suggestion("r", Observation::Kind::relationshipRole, {QStringLiteral("+15550100123")}));
    });
    ASSERT_EQ(review("m", "accepted"), QString());
    ASSERT_EQ(review("s", "accepted"), QString());
    ASSERT_EQ(review("r", "accepted"), QString());
    const QList<FeatureItem> facts = LiveFeatureStore(*store).facts();
    // Three suggestions were accepted, but only the role counts as a fact.
    ASSERT_EQ(facts.size(), 1);
    EXPECT_EQ(facts[0].id, QStringLiteral("r"));
    // The role's number is Dana's, and she kept her id through the merge, so the fact still finds
    // her.
    EXPECT_EQ(facts[0].personID, QStringLiteral("dana"));
}

// A voice waits for its person's relationship; an open job needs its messages in the ledger.
TEST_F(PeopleChangesTest, WhatAVoiceOrAnOpenJobNeedsBeforeItIsAccepted)
{
    LedgerMessage held;
    // The same id that suggestion() derives for conversation c1, so evidence citing c1 finds this
    // message while evidence citing c2 finds none.
    held.id = QStringLiteral("m-c1");
    held.conversationID = QStringLiteral("c1");
    held.at = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    held.text = QStringLiteral("The sink is leaking again");
    store->messageIndex().insert(held);
    ASSERT_TRUE(store->save());

    using Kind = Observation::Kind;
    // Takes the observation by value, so the shared suggestions stay provisional for the other
    // cases.
    const auto decided = [](Observation o, Observation::Status status) {
        o.status = status;
        return o;
    };
    // The voice and the role write one number in two ways. The voice finds its relationship only
    // if both are reduced to the same endpoint.
    const Observation strangersVoice = suggestion("x", Kind::voice, {QStringLiteral("+15550100999")});
    const Observation strangersRole = suggestion("r", Kind::relationshipRole, {QStringLiteral("+1 (555) 010-0999")});
    // Evidence in a conversation the ledger holds, naming a message it does not.
    Observation gone = suggestion("x", Kind::openLoop, {}, {QStringLiteral("c1")});
    // Without this the evidence would name m-c1, which the ledger holds. The conversation alone
    // must not be enough.
    gone.evidence.first().messageID = QStringLiteral("m-gone");
    const char *const voiceFirst = "Approve this person's relationship before their voice";
    const char *const evidenceGone = "The job's evidence is unavailable";
    // An empty sentence means the review has to go through. Accepted and edited relationships both
    // open the way for a voice, and so does a role already in the projects file, as with Dana's
    // number. For an open job one message found is enough: c2 has none, but c1 beside it does.
    // Rejecting needs none of this.
    const struct
    {
        const char *what;
        QList<Observation> observations;
        const char *action;
        std::optional<QString> text;
        const char *sentence;
    } cases[] = {
        {"a voice of someone with no relationship", {strangersVoice}, "accepted", std::nullopt, voiceFirst},
        {"their relationship still provisional", {strangersRole, strangersVoice}, "accepted", std::nullopt, voiceFirst},
        {"their relationship rejected",
         {decided(strangersRole, Observation::Status::rejected), strangersVoice},
         "accepted",
         std::nullopt,
         voiceFirst},
        {"a corrected voice as well", {strangersVoice}, "accepted", QStringLiteral("Warm and short"), voiceFirst},
        {"their relationship accepted",
         {decided(strangersRole, Observation::Status::accepted), strangersVoice},
         "accepted",
         std::nullopt,
         ""},
        {"their relationship edited",
         {decided(strangersRole, Observation::Status::edited), strangersVoice},
         "accepted",
         QStringLiteral("Warm and short"),
         ""},
        {"a person the index knows in a role",
         {suggestion("x", Kind::voice, {QStringLiteral("(555) 010-0123")})},
         "accepted",
         std::nullopt,
         ""},
        {"rejecting a voice", {strangersVoice}, "rejected", std::nullopt, ""},
        {"an open job whose message is in the ledger",
         {suggestion("x", Kind::openLoop, {}, {QStringLiteral("c2"), QStringLiteral("c1")})},
         "accepted",
         std::nullopt,
         ""},
        {"an open job whose conversation is gone",
         {suggestion("x", Kind::openLoop, {}, {QStringLiteral("c2")})},
         "accepted",
         std::nullopt,
         evidenceGone},
        {"an open job whose message is gone from its conversation", {gone}, "accepted", std::nullopt, evidenceGone},
        {"an open job with no evidence", {suggestion("x", Kind::openLoop)}, "accepted", std::nullopt, evidenceGone},
        {"rejecting an open job",
         {suggestion("x", Kind::openLoop, {}, {QStringLiteral("c2")})},
         "rejected",
         std::nullopt,
         ""},
    };
    const QJsonObject original = file();
    const QStringList tiesBefore = ties();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        store->setObservations(c.observations);
        // Saved before the review, so that the reopened store has a stored state to compare with.
        ASSERT_TRUE(store->save());
        const QJsonObject before = stored("x").toJson();
        EXPECT_EQ(review("x", c.action, QStringLiteral("Project"), c.text), QString::fromUtf8(c.sentence));
        // A refusal is checked twice, in memory and again after reopening, since either one could
        // have changed without the other.
        if (*c.sentence) {
            EXPECT_EQ(stored("x").toJson(), before);
            open();
            EXPECT_EQ(stored("x").toJson(), before) << "nothing saved";
        } else {
            // The outcome may be accepted, edited or rejected, depending on the action and the
            // text, so only leaving the provisional status is checked.
            EXPECT_NE(stored("x").status, Observation::Status::provisional);
        }
        // Whether they go through or not, decisions on voices and open jobs leave the projects
        // file and the ties alone, unlike merges and splits.
        EXPECT_EQ(file(), original);
        EXPECT_EQ(ties(), tiesBefore);
    }
}

} // namespace
} // namespace PeopleChangesTestsFile

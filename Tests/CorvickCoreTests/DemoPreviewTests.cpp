// The synthetic preview dataset installed into a real store in a temporary folder.
#include "CorvickCore/Demo/DemoPeople.hpp"
#include "CorvickCore/Demo/PreviewDataset.hpp"
#include "CorvickCore/Routines/PromotionOffers.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreViews.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "TestSupport/DemoJobs.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <sys/stat.h>

namespace DemoPreviewTestsFile {
namespace {

using namespace Corvick;

// Handed to the installer and also used to build the expected times, so both sides agree on the
// wall clock. The zone matters: clocks go back on 1 November 2026, between the demo's "now" and
// its latest timed job.
const QTimeZone newYork("America/New_York");

// Keeps the records' order, so comparing the result with a literal list checks count, order and
// ids in one step.
QStringList ids(const auto &records)
{
    QStringList list;
    for (const auto &record : records)
        list.append(record.id);
    return list;
}

// The mask drops the file type bits, leaving values such as 0600. A file that can't be read by
// stat gives -1, which equals no real mode, so a missing file fails the comparison instead of
// passing unnoticed.
int fileMode(const QString &file)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Each test gets its own temporary folder and opens the store beneath it. The tests install the
// dataset, then compare the store, the files on disk or a reopened store with times counted from
// now().
class DemoPreview : public CorvickTest::TempDirTest
{
protected:
    // Wednesday 28 October 2026, 08:15:30.4 in New York: a fraction the dataset must drop.
    ManualClock clock{QDateTime(QDate(2026, 10, 28), QTime(8, 15, 30, 400), newYork)};
    // The install time in whole seconds, 12:15:30 UTC. It is a constant and doesn't follow the
    // clock, so after advanceSeconds it still names the first install.
    QDateTime now() const { return QDateTime(QDate(2026, 10, 28), QTime(8, 15, 30), newYork).toUTC(); }
    QString home() const { return path(QStringLiteral("demo")); }
    // Every call builds a new Store on the same folder and clock, so a second call after the first
    // store is gone shows what was really saved.
    std::unique_ptr<Store> open() { return std::make_unique<Store>(home(), clock); }
    // The id must be present: the looked-up index is dereferenced without a check. The same holds
    // for step() below.
    const Loop &job(const Store &store, const QString &id) { return store.loops().at(*store.index(id)); }
    const Step &step(const Store &store, const QString &id) { return store.steps().at(*store.approvalIndex(id)); }
};

// The same ordered list serves the fresh, the reloaded and the reseeded store, so a job added to
// the dataset is added to it once.
const QStringList &expectedJobs = CorvickTest::previewJobIDs();

// A missing key in a QJsonObject reads as undefined and turns into an empty string without any
// error. Checking the shape here makes a renamed or dropped key fail by name rather than show up
// as blank text in the dataset.
TEST_F(DemoPreview, TheScenarioCarriesEveryKeyTheInstallerReads)
{
    const QJsonObject s = PreviewDataset::previewScenario();
    // Checks one array for its exact length and for string values under the given keys. ASSERT
    // needs a void function and leaves only this lambda, so after a failure the test carries on
    // with the next array.
    const auto objects = [](const QJsonValue &value, qsizetype count, const QStringList &keys) {
        ASSERT_TRUE(value.isArray());
        ASSERT_EQ(value.toArray().size(), count);
        for (const QJsonValue &element : value.toArray()) {
            ASSERT_TRUE(element.isObject());
            for (const QString &key : keys)
                EXPECT_TRUE(element.toObject().value(key).isString()) << key.toStdString();
        }
    };
    for (const char *key : {"who", "read", "quote"})
        EXPECT_TRUE(s.value("emergency").toObject().value(key).isString()) << key;
    objects(s.value("drafts"), 3, {"project", "loop", "why", "body"});
    // Only the first draft has to carry a subject, so it is checked apart from the keys common to
    // all three. The first waiting entry's quote is handled the same way.
    EXPECT_TRUE(s.value("drafts").toArray().at(0).toObject().value("subject").isString());
    for (const QJsonValue &draft : s.value("drafts").toArray())
        EXPECT_TRUE(draft.toObject().value("trigger").toObject().value("quote").isString());
    objects(s.value("waiting"), 6, {"project", "text", "verb"});
    EXPECT_TRUE(s.value("waiting").toArray().at(0).toObject().value("quote").isString());
    objects(s.value("coming"), 4, {"project", "text", "verb"});
    objects(s.value("waitingThem"), 3, {"project", "text"});
    objects(s.value("handled"), 6, {"text", "meta"});
    const QJsonObject story = s.value("loop").toObject();
    objects(story.value("convo"), 3, {"who", "at", "text"});
    EXPECT_TRUE(story.value("run").toObject().value("line").isString());
    const QJsonArray timeline = story.value("run").toObject().value("timeline").toArray();
    ASSERT_EQ(timeline.size(), 7);
    // An event is a plain array of three strings, not an object, so its parts are known by
    // position and the objects helper can't check them.
    for (const QJsonValue &event : timeline) {
        ASSERT_EQ(event.toArray().size(), 3);
        for (const QJsonValue &part : event.toArray())
            EXPECT_TRUE(part.isString());
    }
    const QJsonObject pmg = s.value("pmg").toObject();
    objects(pmg.value("places"), 6, {"addr", "owner", "tenant"});
    objects(pmg.value("rules"), 4, {"text", "src"});

    // The literals the installer and the fixtures share with the scenario.
    const QJsonArray places = pmg.value("places").toArray();
    EXPECT_EQ(places.at(1).toObject().value("owner").toString(), DemoPeople::oakOwnerName());
    EXPECT_EQ(places.at(4).toObject().value("tenant").toString(), DemoPeople::featuredName());
    EXPECT_EQ(story.value("steps").toArray().at(1).toObject().value("body").toString(), DemoPeople::holdingReply());
    // Pins the text's length in UTF-16 units. It also rules out the comparison above passing
    // because both sides were empty, since a missing array element would read as an empty string.
    EXPECT_EQ(DemoPeople::holdingReply().size(), 117);
}

TEST_F(DemoPreview, AFreshFolderHoldsTheWholeDataset)
{
    auto store = open();
    PreviewDataset::install(*store, newYork);

    // Identity records and files.
    const ProjectIndex &index = store->projects();
    // Fatal on mismatch, because the checks below take projects by position: 0 is pmg and 1 is
    // hco.
    ASSERT_EQ(ids(index.projects), QStringList({"pmg", "hco", "personal"}));
    const Project &pmg = index.projects[0];
    EXPECT_EQ(pmg.places.size() + index.projects[1].places.size(), 7);
    EXPECT_EQ(pmg.playbook.size(), 4);
    for (const PlaybookRule &rule : pmg.playbook)
        EXPECT_EQ(rule.trigger, QStringLiteral("vendor estimate"));
    // Owner comes before tenant for each place. There is no person4-tenant because that place's
    // tenant is the featured person, who stands last under a separate id and is tied to place4 by
    // a relationship.
    EXPECT_EQ(ids(pmg.people), QStringList({"person0-owner", "person0-tenant", "person1-owner", "person1-tenant",
                                            "person2-owner", "person2-tenant", "person3-owner", "person3-tenant",
                                            "person4-owner", "person5-tenant", "tamsel"}));
    // Positions follow the list above: 1 is person0-tenant and 9 is person5-tenant. The expected
    // address keeps the parentheses and comma of a two-tenant entry, so tidying up how addresses
    // are made would break this.
    EXPECT_EQ(pmg.people[1].endpoints[0].value, QStringLiteral("lena.ortiz.(a),.sam.okafor.(b)@example.com"));
    EXPECT_EQ(pmg.people[9].endpoints[0].value, QStringLiteral("4.tenants@example.com"));
    const Person &featured = pmg.people.last();
    ASSERT_EQ(featured.endpoints.size(), 2);
    EXPECT_EQ(featured.endpoints[0].kind, Endpoint::Kind::phone);
    EXPECT_EQ(featured.endpoints[1].kind, Endpoint::Kind::email);
    EXPECT_EQ(featured.endpoints[0].resolution, Endpoint::Resolution::unresolved);
    EXPECT_EQ(featured.relationships[0].place, QStringLiteral("place4"));
    EXPECT_EQ(featured.relationships[0].facts, QStringList{QStringLiteral("Lease ends Dec 31")});
    EXPECT_EQ(index.projects[1].people.size() + pmg.people.size(), 12);
    // Counts what was built in memory, including two repeated identifiers. After a reload only 18
    // remain, as the next test shows.
    EXPECT_EQ(store->endpoints().size(), 20);

    // Read as raw bytes because the layout is checked too. Qt's own indented JSON uses four
    // spaces, so a file written that way would fail the prefix below.
    const QByteArray config = CorvickTest::readFile(home() + QStringLiteral("/config.json"));
    const QJsonObject configObject = QJsonDocument::fromJson(config).object();
    EXPECT_TRUE(config.startsWith("{\n  \"agentAllowedTools\"")) << "pretty, sorted, two spaces";
    // An absent key reads as undefined, which doesn't equal false, so each source has to be
    // written out as switched off.
    for (const char *source : {"imessage", "quo", "calendar", "mail"})
        EXPECT_EQ(configObject.value(source), QJsonValue(false)) << source;
    const QJsonObject apps = configObject.value("workApps").toObject();
    EXPECT_EQ(apps.value("slack").toArray().at(0).toObject().value("id"), QJsonValue("demo-team"));
    EXPECT_EQ(apps.value("basecamp").toArray().at(0).toObject().value("id"), QJsonValue("123456"));
    EXPECT_EQ(configObject.value("myEmails"), QJsonArray({"office@example.com"}));
    EXPECT_EQ(store->config().workApps, WorkApps::fromJson(apps));
    const QJsonObject projectsFile =
        QJsonDocument::fromJson(CorvickTest::readFile(home() + QStringLiteral("/projects.json"))).object();
    EXPECT_EQ(ProjectIndex::fromJson(projectsFile).projects.size(), 3);
    // An exact byte match: compact JSON with no spaces and no final newline.
    EXPECT_EQ(CorvickTest::readFile(home() + QStringLiteral("/demo-seed.json")),
              QByteArray(R"({"kind":"corvick-synthetic-preview-v1"})"));
    for (const char *file : {"config.json", "projects.json", "demo-seed.json"})
        EXPECT_EQ(fileMode(home() + QLatin1Char('/') + QLatin1String(file)), 0600) << file;

    // Jobs and what hangs off them.
    EXPECT_EQ(ids(store->loops()), expectedJobs);
    // A work app step's id is its conversation's id plus ":draft". The second part is the account
    // id from the config, demo-team or 123456, so these literals have to change together.
    EXPECT_EQ(ids(store->steps()), QStringList({"step0", "holding", "later", "step1", "step2",
                                                "slack:demo-team:demo-channel:draft", "basecamp:123456:42:99:draft"}));
    EXPECT_EQ(ids(store->conversations()),
              QStringList({"conversation0", "conversation1", "conversation2", "slack:demo-team:demo-channel",
                           "basecamp:123456:42:99", "people-carla", "people-group"}));
    for (const Loop &loop : store->loops()) {
        // The clock stands at 30.4 seconds and now() at 30, so equality holds only if the
        // installer dropped the fraction.
        EXPECT_EQ(loop.evaluatedAt, now()) << loop.id.toStdString();
        const bool workApp = loop.source == Source::slack || loop.source == Source::basecamp;
        EXPECT_EQ(loop.handle,
                  workApp ? toWord(loop.source) + QStringLiteral(":demo-person") : QStringLiteral("+15550100123"));
        if (loop.source == Source::calendar) {
            // 2700 seconds is 45 minutes, which puts calendar jobs at 09:00:30 New York time.
            EXPECT_EQ(loop.startsAt, now().addSecs(2700));
        }
    }
    const Loop &emergency = job(*store, "emergency");
    EXPECT_EQ(emergency.urgency, Urgency::priority);
    EXPECT_EQ(emergency.category, QStringLiteral("emergency"));
    EXPECT_EQ(emergency.placeID, QStringLiteral("place0"));
    EXPECT_EQ(emergency.title, QStringLiteral("Leak through kitchen ceiling · 2417 Alder Ct B"));
    EXPECT_EQ(job(*store, "waiting5").state, LoopState::needsInput);
    EXPECT_EQ(job(*store, "done0").status, Loop::Status::done);

    const Loop &draft0 = job(*store, "draft0");
    EXPECT_EQ(draft0.nextCheckAt, now().addSecs(86400));
    EXPECT_EQ(draft0.doneCondition, QStringLiteral("Garage Door Co. confirms the install"));
    // The three steps are one second apart. With a shared creation time, sorting by it could not
    // tell which came first.
    EXPECT_EQ(step(*store, "step0").createdAt, now());
    EXPECT_EQ(step(*store, "holding").createdAt, now().addSecs(1));
    EXPECT_EQ(step(*store, "later").createdAt, now().addSecs(2));
    EXPECT_EQ(step(*store, "later").dependsOn, QStringList{"step0"});
    EXPECT_EQ(step(*store, "later").body, QStringLiteral("Drafted when Helen replies"));
    ASSERT_EQ(store->runs().size(), 1);
    const Corvick::Run &run = store->runs()[0];
    // The run starts 38 seconds before the install, at 08:14:52, and its last event falls 8
    // seconds before, at 08:15:22. The timeline therefore covers 30 seconds and lies wholly in the
    // past.
    EXPECT_EQ(run.startedAt, now().addSecs(-38));
    ASSERT_EQ(run.events.size(), 7);
    EXPECT_EQ(run.events.first().at, now().addSecs(-38));
    EXPECT_EQ(run.events.last().at, now().addSecs(-8));

    // Timed jobs in New York: Thursday 29 October 09:00, Monday 2 November 09:00 (after the change
    // back to standard time), "October 30" two days ahead.
    const Loop &visit = job(*store, "timed-text");
    EXPECT_EQ(visit.startsAt, QDateTime(QDate(2026, 10, 29), QTime(9, 0), newYork));
    EXPECT_EQ(visit.endsAt, visit.startsAt->addSecs(7200));
    EXPECT_EQ(job(*store, "timed-email").whenEvidence, QStringLiteral("Invoice due October 30"));
    const Loop &promise = job(*store, "timed-promise");
    EXPECT_EQ(promise.state, LoopState::promised);
    // Nine o'clock here is 14:00 UTC, while on 29 October it was 13:00 UTC. Adding four times
    // 86400 seconds to the visit's start would land on 08:00, so the date has to be worked out in
    // the zone.
    EXPECT_EQ(promise.dueAt, QDateTime(QDate(2026, 11, 2), QTime(9, 0), newYork));
    EXPECT_FALSE(promise.nextCheckAt);

    // Automation: four routines, the customer key promoted, one offer for the lead key, one hold.
    EXPECT_EQ(store->routines().size(), 4);
    EXPECT_EQ(store->freshness().size(), 6);
    // Taken by position, so the title check right after it catches a change in the routines' order
    // before the trust checks use the wrong one.
    const PolicyKit::Routine &followUp = store->routines().last();
    EXPECT_EQ(followUp.title, QStringLiteral("HCO quote follow-up"));
    // Trust is kept per routine, action class and kind of recipient, and looked up for one routine
    // version. The two keys differ only in the last part, yet must hold separate records: customer
    // is already automatic with its streak at zero, lead has twelve clean sends.
    const PolicyKit::TrustKey customer(followUp.id(), PolicyKit::ActionClass::Send, "customer");
    const PolicyKit::TrustKey lead(followUp.id(), PolicyKit::ActionClass::Send, "lead");
    const PolicyKit::TrustRecord promoted = store->trustLadder().record(customer, followUp.version);
    EXPECT_EQ(promoted.level(), PolicyKit::TrustLevel::Auto);
    EXPECT_EQ(promoted.holdForUndo(), PolicyKit::Duration::seconds(120));
    EXPECT_EQ(promoted.cleanStreak(), 0);
    EXPECT_EQ(store->trustLadder().record(lead, followUp.version).cleanStreak(), 12);
    // Comparing whole sets shows that the lead key has the only offer and that the promoted
    // customer key has none left over.
    EXPECT_EQ(store->promotionOffers(), QSet<QString>{PromotionOffers::identifier(lead, followUp.version)});
    ASSERT_EQ(store->heldSends().size(), 1);
    const HeldSend &held = store->heldSends()[0];
    const Step &step1 = step(*store, "step1");
    EXPECT_EQ(step1.body, QStringLiteral("Just checking in. Do you have an update?"));
    EXPECT_EQ(step1.routineID, followUp.id());
    // The hash is worked out afresh from the stored step, so it matches only if the held send was
    // made from the step exactly as it now stands. An edit to the step after queuing would show
    // here.
    EXPECT_EQ(held.payloadHash, (SendRequest{step1, QStringLiteral("send"), std::nullopt, std::nullopt}.hash()));
    // The same 120 seconds as the customer key's undo hold above, so release falls at 08:17:30.
    EXPECT_EQ(held.releaseAt, now().addSecs(120));
    EXPECT_EQ(held.kind(), HeldSend::Kind::undoHold);
    EXPECT_EQ(job(*store, "draft1").handler, QStringLiteral("routine:") + followUp.id());
    EXPECT_EQ(StoreViews::messages(*store).size(), 3);
}

// The inner block destroys the first store before the second opens the folder, so everything
// checked afterwards has come back from disk and not from memory.
TEST_F(DemoPreview, ReloadsWithOneEndpointPerIdentifier)
{
    {
        auto store = open();
        PreviewDataset::install(*store, newYork);
    }
    auto store = open();
    ASSERT_FALSE(store->readOnly());
    EXPECT_TRUE(store->isDemoData());
    EXPECT_EQ(ids(store->loops()), expectedJobs);
    EXPECT_EQ(store->steps().size(), 7);
    // A set drops equal ids, so its size matches the list's only when no endpoint id occurs twice.
    QSet<QString> distinct;
    for (const Endpoint &endpoint : store->endpoints())
        distinct.insert(endpoint.id);
    EXPECT_EQ(qsizetype(distinct.size()), store->endpoints().size()) << "one endpoint per identifier";
    EXPECT_EQ(store->endpoints().size(), 18) << "20 built, two of them repeats";
    EXPECT_EQ(StoreViews::messages(*store).size(), 3);
    EXPECT_EQ(store->heldSends().size(), 1);
    const PolicyKit::Routine &followUp = store->routines().last();
    const PolicyKit::TrustKey customer(followUp.id(), PolicyKit::ActionClass::Send, "customer");
    EXPECT_EQ(store->trustLadder().record(customer, followUp.version).holdForUndo(), PolicyKit::Duration::seconds(120))
        << "the hold comes back through the stored form";
    const QString log = QString::fromUtf8(CorvickTest::readFile(home() + QStringLiteral("/corvick.log")));
    // The log is read after the reopening, so the count also shows that loading the stored
    // endpoints reported no further repeats.
    EXPECT_EQ(log.count(QStringLiteral("repeated endpoint")), 2) << "one line for each save that wrote the repeats";
}

TEST_F(DemoPreview, SeedingAgainRebuildsAndKeepsTheRest)
{
    auto store = open();
    PreviewDataset::install(*store, newYork);
    // A chat is not part of the dataset. It is saved before the second install to show that
    // seeding replaces only its own records.
    Chat chat;
    chat.title = QStringLiteral("Kept");
    store->setChats({chat});
    ASSERT_TRUE(store->save());

    // An hour's gap makes the two installs tell apart: anything stamped by the second one is dated
    // 3600 seconds after now().
    clock.advanceSeconds(3600);
    PreviewDataset::install(*store, newYork);
    EXPECT_EQ(ids(store->loops()), expectedJobs);
    EXPECT_EQ(store->steps().size(), 7);
    EXPECT_EQ(store->heldSends().size(), 1);
    EXPECT_EQ(store->routines().size(), 4);
    // The ledger messages are written again at their new times, not beside the earlier ones.
    EXPECT_EQ(StoreViews::messages(*store).size(), 3);
    // now() is still the first install's time, so a message left with an earlier date fails here.
    for (const LedgerMessage &message : StoreViews::messages(*store))
        EXPECT_GT(message.at, now()) << message.text.toStdString();
    EXPECT_EQ(job(*store, "emergency").updatedAt, now().addSecs(3600));
    ASSERT_EQ(store->chats().size(), 1);
    EXPECT_EQ(store->chats()[0].title, QStringLiteral("Kept"));
}

// A marker left behind by a failed install would declare a half-filled folder to be demo data. The
// trigger makes SQLite abort the insert with an error, which has to reach the caller as an
// exception.
TEST_F(DemoPreview, AFailedSaveLeavesNoMarker)
{
    auto store = open();
    // Only the final save writes ledger messages: refuse them, as on a full disk.
    store->database()->exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    // Stays empty if install doesn't throw, so the check after the catch also covers a failure
    // that was swallowed.
    QString sentence;
    try {
        PreviewDataset::install(*store, newYork);
    } catch (const Error &error) {
        sentence = error.message();
    }
    EXPECT_FALSE(sentence.isEmpty());
    EXPECT_EQ(sentence, store->lastError()) << "the store's own reason";
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("/demo-seed.json")));
    EXPECT_FALSE(store->isDemoData());
}

} // namespace
} // namespace DemoPreviewTestsFile

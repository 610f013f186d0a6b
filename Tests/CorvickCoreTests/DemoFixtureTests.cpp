// The faucet-repair and invoice-approval demo jobs and the scheduled-task preview, installed into
// real stores in a temporary folder.
#include "CorvickCore/Demo/DemoPeople.hpp"
#include "CorvickCore/Demo/FaucetFixture.hpp"
#include "CorvickCore/Demo/InvoiceFixture.hpp"
#include "CorvickCore/Demo/PreviewDataset.hpp"
#include "CorvickCore/Demo/ScheduledPreview.hpp"
#include "CorvickCore/Gateway/SendLaterPresets.hpp"
#include "CorvickCore/Persistence/ProjectsFile.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Waits/WaitPolicy.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QJsonDocument>

namespace DemoFixtureTestsFile {
namespace {

using namespace Corvick;

const QTimeZone newYork("America/New_York");

QDateTime local(int y, int m, int d, int h, int min, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), newYork).toUTC();
}

class DemoFixture : public CorvickTest::TempDirTest
{
protected:
    ManualClock clock{local(2026, 10, 30, 16, 0)}; // a Friday afternoon
    std::unique_ptr<Store> store = std::make_unique<Store>(path(QStringLiteral("demo")), clock);

    QString projectsFile() const { return store->filePath(QStringLiteral("projects.json")); }
    const Loop &job(const QString &id) const { return store->loops().at(*store->index(id)); }
    const Step &step(const QString &id) const { return store->steps().at(*store->approvalIndex(id)); }
    const Project &pmg() const
    {
        return *std::find_if(store->projects().projects.cbegin(), store->projects().projects.cend(),
                             [](const Project &p) { return p.id == QLatin1String("pmg"); });
    }
    QStringList pmgPeople() const
    {
        QStringList ids;
        for (const Person &person : pmg().people)
            ids.append(person.id);
        return ids;
    }
    void installFaucet(const QDateTime &now) { FaucetFixture::install(*store, now, newYork); }
    void installInvoice(const QDateTime &now) { CorvickTest::runTask(InvoiceFixture::install(*store, now)); }
    void preview() { PreviewDataset::install(*store, newYork); }
    // Everything the fixtures change, as text, to show a call changed nothing.
    QString state() const
    {
        return StoreJson::json(store->loops()) + StoreJson::json(store->steps()) +
               StoreJson::json(store->conversations()) + StoreJson::json(store->endpoints()) +
               StoreJson::json(store->projects());
    }
    void markDemo() const
    {
        CorvickTest::writeFile(store->filePath(QStringLiteral("demo-seed.json")),
                               R"({"kind":"corvick-synthetic-preview-v1"})");
    }
    static QString failure(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const Error &error) {
            return error.message();
        }
        return QString();
    }
    // Every fixture adds jobs, so every save of one writes the jobs' table.
    void refuseSaves() const
    {
        store->database()->exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON loops BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }
};

TEST_F(DemoFixture, FaucetOnAStoreWithoutTheBusiness)
{
    const QDateTime now = clock.now();
    installFaucet(now);
    const QDateTime anchor = local(2026, 10, 30, 15, 45);

    const Loop &faucet = job(FaucetFixture::loopID());
    EXPECT_EQ(faucet.title, QStringLiteral("Leaky kitchen faucet · 14 Elm St, Unit B"));
    EXPECT_EQ(faucet.lastMessage, QStringLiteral("The kitchen faucet at 14 Elm St, Unit B is leaking under the sink."));
    EXPECT_EQ(faucet.conversationIDs, QStringList({"faucet-tenant-text", "faucet-vendor-text"}));
    EXPECT_EQ(faucet.evaluatedAt, now);
    ASSERT_TRUE(faucet.parties);
    QStringList parties;
    for (const LoopParty &party : *faucet.parties)
        parties.append(*party.personID + QLatin1Char('/') + toWord(*party.role));
    EXPECT_EQ(parties, QStringList({"faucet-tenant/tenant", "faucet-vendor/vendor", "invoice-owner-person/owner"}));

    // The owner's own text settled the ask and started a wait on the plumber's reply.
    const Step &ask = step(QStringLiteral("faucet-ask"));
    EXPECT_EQ(ask.status, QStringLiteral("doneByYou"));
    EXPECT_TRUE(ask.evidenceMessageID);
    EXPECT_EQ(ask.createdAt, anchor.addSecs(-600));
    EXPECT_EQ(step(QStringLiteral("faucet-window")).createdAt, anchor.addSecs(2));
    EXPECT_EQ(step(QStringLiteral("faucet-window")).sender, QStringLiteral("imessage"));
    EXPECT_EQ(step(QStringLiteral("faucet-window")).conversationVersion, 1);
    const Step &wait = step(QStringLiteral("wait:faucet-ask"));
    ASSERT_TRUE(wait.wait);
    EXPECT_EQ(wait.wait->askedAt, anchor);
    // Friday 16:00: the later of the plumber's own nudge time and Monday 09:00.
    const QDateTime monday = local(2026, 11, 2, 9, 0);
    EXPECT_EQ(WaitPolicy::nudgeAt(Relationship::Role::owner, now, newYork), monday);
    EXPECT_EQ(wait.wait->nudgeAt, std::max(monday, WaitPolicy::nudgeAt(Relationship::Role::vendor, anchor, newYork)));
    EXPECT_EQ(faucet.nextCheckAt, wait.wait->nudgeAt);

    EXPECT_EQ(pmg().name, QStringLiteral("Property Management Group"));
    EXPECT_EQ(pmgPeople(), QStringList({"faucet-tenant", "faucet-vendor", "invoice-owner-person"}));
    const ProjectIndex onDisk =
        ProjectIndex::fromJson(QJsonDocument::fromJson(CorvickTest::readFile(projectsFile())).object());
    ASSERT_EQ(onDisk.projects.size(), 1);
    EXPECT_EQ(onDisk.projects[0].people.size(), 3);
    EXPECT_EQ(onDisk.projects[0].places[0].id, QStringLiteral("faucet-place"));

    // A second install changes nothing and writes nothing.
    const QString before = state();
    const QByteArray file = CorvickTest::readFile(projectsFile());
    QFile::remove(projectsFile());
    installFaucet(now.addSecs(3600));
    EXPECT_EQ(state(), before);
    EXPECT_FALSE(QFile::exists(projectsFile()));
    CorvickTest::writeFile(projectsFile(), file);
}

TEST_F(DemoFixture, FaucetAnchorIsTheLatestQuarterToFourOnTheCalendar)
{
    struct Case
    {
        const char *name;
        QDateTime now;
        QDateTime anchor;
    };
    const Case cases[] = {
        {"at 15:45 exactly", local(2026, 10, 28, 15, 45), local(2026, 10, 28, 15, 45)},
        {"a second before", local(2026, 10, 28, 15, 44, 59), local(2026, 10, 27, 15, 45)},
        {"after the autumn change", local(2026, 11, 1, 10, 0), local(2026, 10, 31, 15, 45)},
        {"after the spring change", local(2026, 3, 8, 10, 0), local(2026, 3, 7, 15, 45)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        QDir(path(QStringLiteral("demo"))).removeRecursively();
        store = std::make_unique<Store>(path(QStringLiteral("demo")), clock);
        installFaucet(c.now);
        EXPECT_EQ(step(QStringLiteral("faucet-ask")).createdAt, c.anchor.addSecs(-600));
        EXPECT_EQ(step(QStringLiteral("wait:faucet-ask")).wait->askedAt, c.anchor);
    }
}

TEST_F(DemoFixture, FixturesReuseThePreviewOwner)
{
    preview();
    const QString ownerID = QStringLiteral("person1-owner");
    const qsizetype endpointsBefore = store->endpoints().size();
    installInvoice(clock.now());
    installFaucet(clock.now());

    EXPECT_FALSE(pmgPeople().contains(QStringLiteral("invoice-owner-person")));
    const Person &owner =
        *std::find_if(pmg().people.cbegin(), pmg().people.cend(), [&](const Person &p) { return p.id == ownerID; });
    EXPECT_EQ(owner.name, DemoPeople::oakOwnerName());
    QStringList places;
    for (const Relationship &relationship : owner.relationships)
        places.append(relationship.place.value_or(QString()));
    EXPECT_EQ(places, QStringList({"place1", "invoice-place", "faucet-place"}));
    ASSERT_EQ(owner.endpoints.size(), 2) << "the e-mail address and the phone number the invoice added";
    EXPECT_EQ(owner.endpoints[1].value, DemoPeople::oakOwnerPhone());
    EXPECT_EQ(pmgPeople().mid(11),
              QStringList({"invoice-vendor-person", "invoice-tenant-person", "faucet-tenant", "faucet-vendor"}));
    EXPECT_EQ(job(InvoiceFixture::loopID()).personID, QStringLiteral("invoice-vendor-person"));
    EXPECT_GT(store->endpoints().size(), endpointsBefore);
}

TEST_F(DemoFixture, InvoiceRunsThroughIntakeAndReevaluation)
{
    const QDateTime now = clock.now();
    const QDateTime t0 = now.addSecs(-1800);
    installInvoice(now);

    EXPECT_EQ(pmgPeople(), QStringList({"invoice-vendor-person", "invoice-owner-person", "invoice-tenant-person"}));
    ASSERT_EQ(pmg().playbook.size(), 1);
    EXPECT_EQ(pmg().playbook[0].id, QStringLiteral("invoice-route"));
    EXPECT_EQ(pmg().places[0].id, QStringLiteral("invoice-place"));

    const Loop &invoice = job(InvoiceFixture::loopID());
    EXPECT_EQ(invoice.personID, QStringLiteral("invoice-vendor-person"));
    EXPECT_EQ(invoice.why, QStringLiteral("Helen approved the invoice after your text."));
    const Step &first = step(QStringLiteral("invoice-send-owner"));
    EXPECT_EQ(first.destinations, QStringList{Endpoint::key(Endpoint::Kind::phone, DemoPeople::oakOwnerPhone())});
    EXPECT_EQ(first.status, QStringLiteral("doneByYou")) << "the owner's own question settled it";
    const Step &second = step(QStringLiteral("invoice-tell-vendor"));
    EXPECT_EQ(second.destinations, QStringList{QStringLiteral("+15550100150")});
    EXPECT_EQ(second.status, QStringLiteral("pending")) << "the owner's answer unlocked it";
    EXPECT_EQ(second.body, QStringLiteral("Helen approved invoice #1042. Please go ahead."));
    EXPECT_EQ(second.title, QStringLiteral("Tell the vendor it's approved"));
    EXPECT_EQ(InvoiceFixture::owner(t0).entries.last().at, t0.addSecs(120));

    const QString before = state();
    const QByteArray file = CorvickTest::readFile(projectsFile());
    installInvoice(now.addSecs(60));
    EXPECT_EQ(state(), before) << "a second install is a no-op";
    EXPECT_EQ(CorvickTest::readFile(projectsFile()), file);
}

TEST_F(DemoFixture, CannedAnswerCarriesTheAction)
{
    for (const QString &action :
         {QStringLiteral("Tell the vendor it's approved"), QStringLiteral("Pay it"), QString()}) {
        const Triage::Result result = InvoiceFixture::result(action);
        EXPECT_EQ(result.action, action);
        EXPECT_EQ(result.agent_task, action);
        ASSERT_TRUE(result.wait_answer);
        EXPECT_EQ(result.wait_answer->kind, WaitAnswer::Kind::yes);
        EXPECT_EQ(result.wait_answer->dependent_title, action);
        EXPECT_FALSE(result.when);
        EXPECT_FALSE(result.request_type);
    }
}

TEST_F(DemoFixture, FailedSavesLeaveProjectsFileBehindTheDatabase)
{
    const QByteArray file = CorvickTest::readFile(projectsFile());
    refuseSaves();
    EXPECT_EQ(failure([&] { installFaucet(clock.now()); }), QStringLiteral("Couldn't save faucet fixture"));
    EXPECT_EQ(failure([&] { installInvoice(clock.now()); }), QStringLiteral("Couldn't save invoice fixture"));
    EXPECT_EQ(CorvickTest::readFile(projectsFile()), file);
}

// The saves that write no new job: a fixture putting back the records of its present job, and the
// scheduled preview. A store that cannot save (a damaged row makes it read only) refuses each with
// its own sentence, and projects.json stays as it was.
TEST_F(DemoFixture, SavesThatFailOnAReadOnlyStore)
{
    struct Case
    {
        const char *name;
        std::function<void()> prepare;
        std::function<void(Store &)> install;
        std::optional<QString> job; // the fixture's job, present before the call
        const char *refusal;
    };
    const auto lostRecords = [this] { ProjectsFile::write(store->home(), ProjectIndex()); };
    const Case cases[] = {
        {"invoice job present, its records gone",
         [&] {
             installInvoice(clock.now());
             lostRecords();
         },
         [&](Store &damaged) { CorvickTest::runTask(InvoiceFixture::install(damaged, clock.now())); },
         InvoiceFixture::loopID(), "Couldn't save invoice fixture"},
        {"faucet job present, its records gone",
         [&] {
             installFaucet(clock.now());
             lostRecords();
         },
         [&](Store &damaged) { FaucetFixture::install(damaged, clock.now(), newYork); }, FaucetFixture::loopID(),
         "Couldn't save faucet fixture"},
        {"scheduled preview", [&] { preview(); }, [](Store &damaged) { ScheduledPreview::install(damaged, newYork); },
         std::nullopt, "Couldn't save scheduled preview."},
    };
    int folder = 0;
    for (const Case &c : cases) {
        store = std::make_unique<Store>(path(QStringLiteral("demo%1").arg(++folder)), clock);
        c.prepare();
        store->database()->exec("INSERT INTO endpoints VALUES ('damaged', 'not a record')");
        const QString home = store->home();
        store.reset();
        const QByteArray file = CorvickTest::readFile(home + QStringLiteral("/projects.json"));
        Store damaged(home, clock);
        ASSERT_TRUE(damaged.readOnly()) << c.name;
        if (c.job) {
            ASSERT_TRUE(damaged.index(*c.job)) << c.name;
        }
        EXPECT_EQ(failure([&] { c.install(damaged); }), QString::fromUtf8(c.refusal)) << c.name;
        EXPECT_EQ(CorvickTest::readFile(home + QStringLiteral("/projects.json")), file) << c.name;
    }
}

TEST_F(DemoFixture, APresentJobStillGetsItsPlaceAndPeopleBack)
{
    installInvoice(clock.now());
    installFaucet(clock.now());
    const QString jobs = StoreJson::json(store->loops());
    // The index loses the fixtures' records (an edited folder, a rewritten project file).
    store->setProjects(ProjectIndex());
    installInvoice(clock.now());
    installFaucet(clock.now());
    EXPECT_EQ(StoreJson::json(store->loops()), jobs) << "the jobs are left alone";

    const ProjectIndex onDisk =
        ProjectIndex::fromJson(QJsonDocument::fromJson(CorvickTest::readFile(projectsFile())).object());
    QSet<QString> people;
    QSet<QString> places;
    for (const Project &project : onDisk.projects) {
        for (const Person &person : project.people)
            people.insert(person.id);
        for (const Place &place : project.places)
            places.insert(place.id);
    }
    for (const Loop &loop : store->loops()) {
        if (loop.placeID) {
            EXPECT_TRUE(places.contains(*loop.placeID)) << loop.placeID->toStdString();
        }
        if (loop.personID) {
            EXPECT_TRUE(people.contains(*loop.personID)) << loop.personID->toStdString();
        }
        for (const LoopParty &party : loop.allParties())
            EXPECT_TRUE(people.contains(*party.personID)) << party.personID->toStdString();
    }
    EXPECT_EQ(pmg().playbook.size(), 1);
}

TEST_F(DemoFixture, ScheduledPreview)
{
    ScheduledPreview::install(*store, newYork);
    EXPECT_TRUE(store->loops().isEmpty()) << "not demo data: nothing";

    preview();
    // The marker test is made once per store: the window opens a fresh one on the seeded folder.
    store.reset();
    store = std::make_unique<Store>(path(QStringLiteral("demo")), clock);
    ScheduledPreview::install(*store, newYork);
    const HeldSend &scheduled = store->heldSends().last();
    EXPECT_EQ(scheduled.kind(), HeldSend::Kind::scheduled);
    EXPECT_EQ(scheduled.stepID, QStringLiteral("step0"));
    EXPECT_EQ(scheduled.releaseAt, local(2026, 11, 2, 9, 0)) << "Friday: Monday 09:00";
    ASSERT_TRUE(scheduled.approval);
    EXPECT_EQ(scheduled.approval->payloadHash, scheduled.payloadHash);
    EXPECT_EQ(job(QStringLiteral("draft0")).urgency, Urgency::normal);
    const Loop &reminder = store->loops().last();
    EXPECT_EQ(reminder.title, QStringLiteral("Scheduled task"));
    EXPECT_EQ(reminder.dueAt, clock.now().addSecs(86400));
    EXPECT_EQ(store->routines().last().id(), QStringLiteral("scheduled-monthly"));
    EXPECT_EQ(store->routines().last().version, store->routines().last().contentVersion());

    const QString before = state() + StoreJson::json(store->heldSends()) + StoreJson::json(store->routines());
    ScheduledPreview::install(*store, newYork);
    EXPECT_EQ(state() + StoreJson::json(store->heldSends()) + StoreJson::json(store->routines()), before);
}

TEST_F(DemoFixture, ScheduledPreviewWithoutAQualifyingDraft)
{
    markDemo();
    clock.set(local(2026, 11, 2, 10, 0)); // a Monday: Tuesday 08:00
    Loop loop;
    loop.id = QStringLiteral("L1");
    loop.createdAt = loop.updatedAt = loop.lastInboundAt = clock.now();
    Step sent;
    sent.id = QStringLiteral("S0");
    sent.status = QStringLiteral("sent");
    sent.loopID = loop.id;
    Step orphan;
    orphan.id = QStringLiteral("S1");
    orphan.status = QStringLiteral("pending");
    orphan.loopID = QStringLiteral("gone");
    Step later = orphan;
    later.id = QStringLiteral("S2");
    later.loopID = loop.id;
    store->setLoops({loop});
    store->setSteps({sent, orphan, later});

    ScheduledPreview::install(*store, newYork);
    EXPECT_TRUE(store->heldSends().isEmpty()) << "the first qualifying draft names a missing job";
    EXPECT_EQ(store->loops().size(), 2);
    EXPECT_EQ(store->routines().size(), 1);
    ScheduledPreview::install(*store, newYork);
    EXPECT_EQ(store->loops().size(), 2) << "the routine already there stops a second reminder";
    EXPECT_EQ(store->routines().size(), 1);

    store->setSteps({sent, later});
    store->setRoutines({});
    ScheduledPreview::install(*store, newYork);
    ASSERT_EQ(store->heldSends().size(), 1);
    EXPECT_EQ(store->heldSends()[0].releaseAt, SendLaterPresets::options(clock.now(), newYork).last().at);
    EXPECT_EQ(store->heldSends()[0].releaseAt, local(2026, 11, 3, 8, 0));
}

} // namespace
} // namespace DemoFixtureTestsFile

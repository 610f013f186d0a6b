// The owner's routines in the store: proposing, turning on, editing, pausing and removing them,
// what can be turned on, rejections and offers; repeating routines firing once per occurrence; and
// the starters.
#include "CorvickCore/Routines/GatewayPolicy.hpp"
#include "CorvickCore/Routines/PreviewData.hpp"
#include "CorvickCore/Routines/PromotionOffers.hpp"
#include "CorvickCore/Routines/RepeatingRoutines.hpp"
#include "CorvickCore/Routines/RoutineLibrary.hpp"
#include "CorvickCore/Routines/RoutineStore.hpp"

#include "HeldSendTestSupport.hpp"

#include <QUuid>

namespace RoutineStoreTestsFile {
namespace {

using namespace Corvick;
using namespace HeldSendTest;
using namespace PolicyKit;

const QString kUnavailable = QStringLiteral("Routine unavailable");

QDateTime newYork(const char *local)
{
    return QDateTime(QDateTime::fromString(QString::fromLatin1(local), Qt::ISODate).date(),
                     QDateTime::fromString(QString::fromLatin1(local), Qt::ISODate).time(), kNewYork)
        .toUTC();
}

Routine routine(const QString &id, RoutineTrigger trigger = RoutineTrigger{},
                QStringList rules = {QStringLiteral("Be brief.")})
{
    return Routine(id, QString(), QStringLiteral("Routine ") + id, std::move(trigger), std::nullopt, std::move(rules),
                   {ActionClass::Draft, ActionClass::Send}, {RecipientClass(QStringLiteral("unknown"))},
                   Routine::Status::Proposed, {});
}

RoutineTrigger daily(int hour, int minute = 0)
{
    return RoutineTrigger{RoutineTrigger::Repeating{RepeatRule{RepeatRule::Daily{}, hour, minute}}};
}

class RoutineStoreTest : public HeldSendFixture
{
public:
    const Routine *stored(const QString &id) const
    {
        for (const Routine &r : store->routines())
            if (r.id() == id)
                return &r;
        return nullptr;
    }
    QStringList ids(const QList<Routine> &routines) const
    {
        QStringList ids;
        for (const Routine &r : routines)
            ids.append(r.id());
        return ids;
    }
    HeldSend holding(const QString &routineID)
    {
        HeldSend send;
        send.stepID = s1;
        send.routineID = routineID;
        send.heldSince = at(10);
        send.releaseAt = at(40);
        return send;
    }
    QString offerFor(const QString &routineID, const QString &version)
    {
        return PromotionOffers::identifier(
            TrustKey(routineID, ActionClass::Send, RecipientClass(QStringLiteral("unknown"))), version);
    }
};

TEST_F(RoutineStoreTest, ProposingAppendsAProposalOnceAndSavesOnlyWhenAsked)
{
    RoutineStore::proposeRoutine(*store, routine(QStringLiteral("a")), false);
    ASSERT_TRUE(stored(QStringLiteral("a")));
    EXPECT_EQ(stored(QStringLiteral("a"))->status, Routine::Status::Proposed);
    EXPECT_EQ(stored(QStringLiteral("a"))->version, routine(QStringLiteral("a")).contentVersion());
    EXPECT_EQ(failure([&] { RoutineStore::proposeRoutine(*store, routine(QStringLiteral("a")), true); }), kUnavailable);
    EXPECT_EQ(store->routines().size(), 1);
    open(); // never saved
    EXPECT_TRUE(store->routines().isEmpty());

    RoutineStore::proposeRoutine(*store, routine(QStringLiteral("b")), true);
    open();
    EXPECT_TRUE(stored(QStringLiteral("b")));
    refuseSaves();
    EXPECT_EQ(failure([&] { RoutineStore::proposeRoutine(*store, routine(QStringLiteral("c")), true); }),
              QStringLiteral("Could not save routine"));
    EXPECT_TRUE(stored(QStringLiteral("c")));
    store->block(QStringLiteral("test"));
    EXPECT_EQ(failure([&] { RoutineStore::proposeRoutine(*store, routine(QStringLiteral("d")), false); }),
              kUnavailable);
}

TEST_F(RoutineStoreTest, TurningOnValidatesTheTriggerAndReplacesTheProposalInPlace)
{
    RoutineStore::proposeRoutine(*store, routine(QStringLiteral("a")), false);
    RoutineStore::proposeRoutine(*store, routine(QStringLiteral("b")), false);
    store->trustLadder().recordApproval(TrustKey(QStringLiteral("a"), ActionClass::Send, QStringLiteral("unknown")),
                                        QStringLiteral("old"), false);
    Routine a = routine(QStringLiteral("a"));
    a.title = QStringLiteral("Renamed");
    RoutineStore::applyRoutine(*store, a, kNewYork);
    open();
    EXPECT_EQ(ids(store->routines()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(stored(QStringLiteral("a"))->status, Routine::Status::Active);
    EXPECT_EQ(stored(QStringLiteral("a"))->title, QStringLiteral("Renamed"));
    EXPECT_FALSE(stored(QStringLiteral("a"))->version.isEmpty());
    EXPECT_TRUE(store->trustLadder().records().empty()); // trust of another version dropped

    // Already on (or paused): left alone, no failure.
    Routine again = routine(QStringLiteral("a"));
    again.title = QStringLiteral("Again");
    RoutineStore::applyRoutine(*store, again, kNewYork);
    EXPECT_EQ(stored(QStringLiteral("a"))->title, QStringLiteral("Renamed"));

    struct Case
    {
        const char *what;
        RoutineTrigger trigger;
        std::optional<QString> projectID;
        QString expected;
    };
    const QString choose = QStringLiteral("Choose a request type and project or place before turning on this routine");
    const QString invalid = QStringLiteral("Choose a valid repeat schedule.");
    const auto context = [](std::optional<QString> type, std::optional<QString> place) {
        return RoutineTrigger{RoutineTrigger::Context{std::move(type), std::move(place)}};
    };
    const auto repeat = [](RepeatRule::Frequency frequency, int hour, int minute) {
        return RoutineTrigger{RoutineTrigger::Repeating{RepeatRule{std::move(frequency), hour, minute}}};
    };
    const Case cases[] = {
        {"payment, no project or place", context(QStringLiteral("payment"), std::nullopt), std::nullopt, choose},
        {"no request type", context(std::nullopt, QStringLiteral("22 Oak Ave")), QStringLiteral("p1"), choose},
        {"payment with a project", context(QStringLiteral("payment"), std::nullopt), QStringLiteral("p1"), QString()},
        {"payment at a place", context(QStringLiteral("payment"), QStringLiteral("22 Oak Ave")), std::nullopt,
         QString()},
        {"weekly without days", repeat(RepeatRule::Weekly{}, 8, 0), std::nullopt, invalid},
        {"hour 24", repeat(RepeatRule::Daily{}, 24, 0), std::nullopt, invalid},
        {"minute 60", repeat(RepeatRule::Daily{}, 8, 60), std::nullopt, invalid},
        {"daily 8:00", repeat(RepeatRule::Daily{}, 8, 0), std::nullopt, QString()},
    };
    int n = 0;
    for (const Case &c : cases) {
        Routine r = routine(QStringLiteral("t%1").arg(++n), c.trigger);
        r.projectID = c.projectID;
        EXPECT_EQ(failure([&] { RoutineStore::applyRoutine(*store, r, kNewYork); }), c.expected) << c.what;
        EXPECT_EQ(bool(stored(r.id())), c.expected.isEmpty()) << c.what;
    }
    // An edit cannot make a repeat invalid either.
    Routine broken = *stored(QStringLiteral("t8"));
    broken.trigger = repeat(RepeatRule::Daily{}, 24, 0);
    EXPECT_EQ(failure([&] { RoutineStore::updateRoutine(*store, broken, kNewYork); }), invalid);
    store->block(QStringLiteral("test"));
    EXPECT_EQ(failure([&] { RoutineStore::applyRoutine(*store, routine(QStringLiteral("z")), kNewYork); }),
              QStringLiteral("Store is read only"));
}

TEST_F(RoutineStoreTest, OnlyAContentChangeDropsTrustOffersAndUndoHolds)
{
    RoutineStore::applyRoutine(*store, routine(QStringLiteral("a")), kNewYork);
    const QString version = stored(QStringLiteral("a"))->version;
    const TrustKey key(QStringLiteral("a"), ActionClass::Send, RecipientClass(QStringLiteral("unknown")));
    store->trustLadder().recordApproval(key, version, false);
    store->promotionOffers().insert(offerFor(QStringLiteral("a"), version));
    store->setHeldSends({holding(QStringLiteral("a"))});

    Routine renamed = *stored(QStringLiteral("a"));
    renamed.title = QStringLiteral("New title");
    RoutineStore::updateRoutine(*store, renamed, kNewYork);
    EXPECT_EQ(stored(QStringLiteral("a"))->version, version);
    EXPECT_EQ(store->trustLadder().record(key, version).cleanStreak(), 1);
    EXPECT_EQ(store->promotionOffers().size(), 1);
    EXPECT_EQ(held().state, HeldSend::State::holding);

    Routine edited = *stored(QStringLiteral("a"));
    edited.rules = {QStringLiteral("Be kind.")};
    RoutineStore::updateRoutine(*store, edited, kNewYork);
    open();
    EXPECT_NE(stored(QStringLiteral("a"))->version, version);
    EXPECT_EQ(stored(QStringLiteral("a"))->title, QStringLiteral("New title"));
    EXPECT_TRUE(store->trustLadder().records().empty());
    EXPECT_TRUE(store->promotionOffers().isEmpty());
    EXPECT_EQ(held().state, HeldSend::State::cancelled);
    EXPECT_EQ(failure([&] { RoutineStore::updateRoutine(*store, routine(QStringLiteral("nope")), kNewYork); }),
              kUnavailable);
}

TEST_F(RoutineStoreTest, PausingCancelsHoldsEvenWhenTheSaveFailsAndRemovingAlwaysSaves)
{
    RoutineStore::applyRoutine(*store, routine(QStringLiteral("a")), kNewYork);
    const QString version = stored(QStringLiteral("a"))->version;
    store->setHeldSends({holding(QStringLiteral("a")), holding(QStringLiteral("b"))});
    refuseSaves();
    EXPECT_EQ(failure([&] { RoutineStore::pauseRoutine(*store, QStringLiteral("a"), true, kNewYork); }),
              QStringLiteral("Couldn't save routine"));
    EXPECT_EQ(held(0).state, HeldSend::State::cancelled);
    EXPECT_EQ(held(1).state, HeldSend::State::holding);
    EXPECT_EQ(stored(QStringLiteral("a"))->status, Routine::Status::Paused);
    allowSaves();
    RoutineStore::pauseRoutine(*store, QStringLiteral("a"), false, kNewYork);
    EXPECT_EQ(stored(QStringLiteral("a"))->status, Routine::Status::Active);
    EXPECT_EQ(stored(QStringLiteral("a"))->version, version); // status is not content
    EXPECT_EQ(held(0).state, HeldSend::State::cancelled);
    RoutineStore::pauseRoutine(*store, QStringLiteral("nope"), true, kNewYork); // nothing, no failure

    // Removing: every copy of the identifier goes, with its trust, offers and holds; jobs keep links.
    store->editRoutines([](QList<Routine> &routines) { routines.append(routines.first()); });
    store->promotionOffers() = {offerFor(QStringLiteral("a"), version), QStringLiteral("no colon"),
                                QStringLiteral("{\"x\":1}:v")};
    store->editAllLoops([](QList<Loop> &loops) { loops.first().handler = QStringLiteral("routine:a"); });
    RoutineStore::removeRoutine(*store, QStringLiteral("a"));
    open();
    EXPECT_FALSE(stored(QStringLiteral("a")));
    EXPECT_EQ(store->promotionOffers(), (QSet<QString>{QStringLiteral("no colon"), QStringLiteral("{\"x\":1}:v")}));
    EXPECT_EQ(job().handler, QStringLiteral("routine:a"));
    EXPECT_FALSE(PromotionOffers::key(QStringLiteral("no colon")));

    // An unknown identifier still saves: a change made beforehand is written (and refused) there.
    store->routineFires().insert(QStringLiteral("unsaved"), QStringLiteral("fire"));
    refuseSaves();
    EXPECT_EQ(failure([&] { RoutineStore::removeRoutine(*store, QStringLiteral("nope")); }),
              QStringLiteral("Couldn't save routine"));
}

TEST_F(RoutineStoreTest, ProposalsComeFromReviewedObservationsThenStartersUntilStored)
{
    const auto observation = [](const char *id, Observation::Kind kind, Observation::Status status) {
        Observation o;
        o.id = QString::fromLatin1(id);
        o.kind = kind;
        o.status = status;
        o.name = QStringLiteral("Late rent");
        o.text = QStringLiteral("Remind tenants on the 3rd.");
        o.projectID = QStringLiteral("pmg");
        o.placeAddress = QStringLiteral("22 Oak Ave");
        o.role = Relationship::Role::tenant;
        o.requestType = RequestType::payment;
        return o;
    };
    store->setObservations({observation("o1", Observation::Kind::playbook, Observation::Status::accepted),
                            observation("o2", Observation::Kind::decisionOwner, Observation::Status::edited),
                            observation("o3", Observation::Kind::playbook, Observation::Status::provisional),
                            observation("o4", Observation::Kind::person, Observation::Status::accepted)});
    const QStringList starters{QStringLiteral("lead-callback"),  QStringLiteral("maintenance"),
                               QStringLiteral("estimate-owner"), QStringLiteral("meeting-prep"),
                               QStringLiteral("bill-due"),       QStringLiteral("waiting-nudge")};
    QList<Routine> proposals = RoutineStore::routineProposals(*store);
    EXPECT_EQ(ids(proposals),
              QStringList({QStringLiteral("observation:o1"), QStringLiteral("observation:o2")}) + starters);
    const Routine &fromObservation = proposals.first();
    EXPECT_EQ(fromObservation.title, QStringLiteral("Late rent"));
    EXPECT_EQ(fromObservation.trigger,
              (RoutineTrigger{RoutineTrigger::Context{QStringLiteral("payment"), QStringLiteral("22 Oak Ave")}}));
    EXPECT_EQ(fromObservation.projectID, QStringLiteral("pmg"));
    EXPECT_EQ(fromObservation.rules, QStringList{QStringLiteral("Remind tenants on the 3rd.")});
    EXPECT_EQ(fromObservation.recipientClasses, QList<RecipientClass>{RecipientClass(QStringLiteral("tenant"))});
    EXPECT_TRUE(fromObservation.version.isEmpty());

    // Stored in any status, a proposal is not offered again.
    RoutineStore::applyRoutine(*store, proposals.first(), kNewYork);
    RoutineStore::applyRoutine(*store, RoutineLibrary::starters().last(), kNewYork);
    RoutineStore::pauseRoutine(*store, QStringLiteral("waiting-nudge"), true, kNewYork);
    proposals = RoutineStore::routineProposals(*store);
    EXPECT_EQ(ids(proposals), QStringList{QStringLiteral("observation:o2")} + starters.mid(0, 5));
    EXPECT_FALSE(stored(QStringLiteral("waiting-nudge"))->version.isEmpty());
}

TEST_F(RoutineStoreTest, TheStartersAreProposedAndTheMeetingPrepNeverSends)
{
    const QList<Routine> &starters = RoutineLibrary::starters();
    ASSERT_EQ(starters.size(), 6);
    for (const Routine &r : starters) {
        EXPECT_EQ(r.status, Routine::Status::Proposed) << r.id().toStdString();
        EXPECT_TRUE(r.version.isEmpty());
        EXPECT_FALSE(r.projectID);
    }
    EXPECT_EQ(starters.at(2).title, QStringLiteral("Vendor estimate \u2192 owner approval"));
    EXPECT_EQ(starters.at(2).floors, std::set<HardFloor>{HardFloor::Money});
    EXPECT_EQ(starters.at(2).trigger,
              (RoutineTrigger{RoutineTrigger::Source{QStringLiteral("mail"), QStringLiteral("estimate")}}));
    EXPECT_EQ(starters.at(5).rules.last(), QStringLiteral("Reply: Just checking in. Do you have an update?"));

    const Routine &meeting = starters.at(3);
    EXPECT_EQ(meeting.trigger, (RoutineTrigger{RoutineTrigger::Schedule{std::nullopt, 8, 0}}));
    RoutineStore::applyRoutine(*store, meeting, kNewYork);
    store->editAllLoops([](QList<Loop> &loops) { loops.first().handler = QStringLiteral("routine:meeting-prep"); });
    editStep([](Step &s) { s.routineID = QStringLiteral("meeting-prep"); });
    const GatewayPolicy policy = gatewayPolicy(*store, step());
    EXPECT_EQ(policy.routine.id(), QStringLiteral("meeting-prep"));
    EXPECT_TRUE(policy.revoked);
}

TEST_F(RoutineStoreTest, ARejectionRestartsTheStreakAndWithdrawsTheOffer)
{
    RoutineStore::applyRoutine(*store, routine(QStringLiteral("a")), kNewYork);
    const QString version = stored(QStringLiteral("a"))->version;
    store->editAllLoops([](QList<Loop> &loops) { loops.first().handler = QStringLiteral("routine:a"); });
    editStep([](Step &s) { s.routineID = QStringLiteral("a"); });
    const TrustKey key(QStringLiteral("a"), ActionClass::Send, RecipientClass(QStringLiteral("unknown")));
    store->trustLadder().recordApproval(key, version, false);
    store->promotionOffers() = {offerFor(QStringLiteral("a"), version), offerFor(QStringLiteral("b"), version)};
    RoutineStore::recordRoutineRejection(*store, step());
    EXPECT_EQ(store->trustLadder().record(key, version).cleanStreak(), 0);
    EXPECT_EQ(store->promotionOffers(), QSet<QString>{offerFor(QStringLiteral("b"), version)});
    EXPECT_EQ(PromotionOffers::key(offerFor(QStringLiteral("b"), version))->routineID(), QStringLiteral("b"));

    // A step no routine governs counts under "manual" version "0".
    editStep([](Step &s) { s.routineID.reset(); });
    const TrustKey manual(QStringLiteral("manual"), ActionClass::Send, RecipientClass(QStringLiteral("unknown")));
    store->trustLadder().recordApproval(manual, QStringLiteral("0"), false);
    RoutineStore::recordRoutineRejection(*store, step());
    EXPECT_EQ(store->trustLadder().record(manual, QStringLiteral("0")).cleanStreak(), 0);
}

TEST_F(RoutineStoreTest, AChangedRoutineLosesOffersHoldsAndTrustAndSaves)
{
    RoutineStore::applyRoutine(*store, routine(QStringLiteral("a")), kNewYork);
    const QString version = stored(QStringLiteral("a"))->version;
    const TrustKey key(QStringLiteral("a"), ActionClass::Send, RecipientClass(QStringLiteral("unknown")));
    store->trustLadder().recordApproval(key, version, false);
    store->promotionOffers() = {offerFor(QStringLiteral("a"), version)};
    store->setHeldSends({holding(QStringLiteral("a"))});
    RoutineStore::routineChanged(*store, QStringLiteral("a"), QStringLiteral("v9"));
    open();
    EXPECT_TRUE(store->promotionOffers().isEmpty());
    EXPECT_EQ(held().state, HeldSend::State::cancelled);
    EXPECT_EQ(store->trustLadder().record(key, version).cleanStreak(), 0);
}

class RepeatingRoutinesTest : public HeldSendFixture
{
public:
    int made = 0;
    bool failCreation = false;
    RepeatingRoutines::CreateJob createJob = [this](const QString &task, const QDateTime &now) {
        if (failCreation)
            throw CorvickError(QStringLiteral("Enter a task first."));
        Loop loop;
        loop.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        loop.origin = LoopOrigin::composer;
        loop.agentTask = task;
        loop.lastInboundAt = now;
        loop.createdAt = now;
        loop.updatedAt = now;
        store->editAllLoops([&](QList<Loop> &loops) { loops.append(loop); });
        ++made;
        return loop.id;
    };
    QStringList fire(const char *local)
    {
        const QDateTime now = newYork(local);
        clock.set(now);
        return RepeatingRoutines::fireRepeatingRoutines(*store, now, kNewYork, createJob);
    }
    void turnOn(const char *local, Routine r)
    {
        clock.set(newYork(local));
        RoutineStore::applyRoutine(*store, std::move(r), kNewYork);
    }
    qsizetype jobs() const { return store->loops().size(); }
};

TEST_F(RepeatingRoutinesTest, ADailyRoutineFiresOncePerOccurrenceFromTheDayAfterItWasTurnedOn)
{
    turnOn("2026-03-02T10:00:00",
           routine(QStringLiteral("a"), daily(8), {QStringLiteral("Check rent."), QStringLiteral("Be brief.")}));
    EXPECT_TRUE(fire("2026-03-02T10:01:00").isEmpty()); // today's 08:00 passed before it was on
    EXPECT_TRUE(fire("2026-03-03T07:59:00").isEmpty());
    const QStringList created = fire("2026-03-03T08:00:00");
    ASSERT_EQ(created.size(), 1);
    open(); // the job and its fire record are saved together
    const Loop loop = store->loops().at(*store->index(created.first()));
    EXPECT_EQ(loop.title, QStringLiteral("Routine a"));
    EXPECT_EQ(loop.handler, QStringLiteral("routine:a"));
    EXPECT_EQ(loop.agentTask, QStringLiteral("Check rent.\nBe brief."));
    EXPECT_EQ(loop.triggers, (QStringList{QStringLiteral("routine:a@2026-03-03 08:00"), QStringLiteral("routine:a")}));
    EXPECT_EQ(store->routineFires().value(QStringLiteral("a")), QStringLiteral("2026-03-03 08:00"));

    // Later passes that day create nothing and do not save.
    refuseSaves();
    EXPECT_TRUE(fire("2026-03-03T20:00:00").isEmpty());
    allowSaves();

    // Three days closed: one job, for the latest occurrence.
    const qsizetype before = jobs();
    EXPECT_EQ(fire("2026-03-06T09:00:00").size(), 1);
    EXPECT_EQ(jobs(), before + 1);
    EXPECT_EQ(store->routineFires().value(QStringLiteral("a")), QStringLiteral("2026-03-06 08:00"));
    // The clock moved back: nothing.
    EXPECT_TRUE(fire("2026-03-05T09:00:00").isEmpty());
    EXPECT_EQ(jobs(), before + 1);
}

TEST_F(RepeatingRoutinesTest, AnUnseenRoutineIsSeededFirstAndATaggedJobIsNeverDoubled)
{
    Routine r = routine(QStringLiteral("a"), daily(8));
    r.status = Routine::Status::Active;
    store->setRoutines({r}); // stored without being turned on here: no fire record
    EXPECT_TRUE(fire("2026-03-03T09:00:00").isEmpty());
    EXPECT_EQ(store->routineFires().value(QStringLiteral("a")), QStringLiteral("2026-03-03 08:00"));

    store->editAllLoops(
        [](QList<Loop> &loops) { loops.first().triggers = {QStringLiteral("routine:a@2026-03-04 08:00")}; });
    EXPECT_TRUE(fire("2026-03-04T09:00:00").isEmpty());
    EXPECT_EQ(made, 0);
    open(); // the fire key was saved
    EXPECT_EQ(store->routineFires().value(QStringLiteral("a")), QStringLiteral("2026-03-04 08:00"));
}

TEST_F(RepeatingRoutinesTest, AFailedPassLeavesJobsAndFireRecordsAsTheyWere)
{
    turnOn("2026-03-02T10:00:00", routine(QStringLiteral("a"), daily(8)));
    turnOn("2026-03-02T10:00:00", routine(QStringLiteral("b"), daily(9)));
    const qsizetype before = jobs();
    const TextMap fires = store->routineFires();

    refuseSaves();
    EXPECT_EQ(failure([&] { fire("2026-03-03T10:00:00"); }), QStringLiteral("Couldn't save repeating tasks."));
    EXPECT_EQ(jobs(), before);
    EXPECT_EQ(store->routineFires(), fires);
    allowSaves();

    // The second job cannot be made: the first is dropped too.
    int calls = 0;
    const RepeatingRoutines::CreateJob real = createJob;
    createJob = [&](const QString &task, const QDateTime &now) {
        if (++calls == 2)
            throw CorvickError(QStringLiteral("Enter a task first."));
        return real(task, now);
    };
    EXPECT_EQ(failure([&] { fire("2026-03-03T10:00:00"); }), QStringLiteral("Enter a task first."));
    EXPECT_EQ(jobs(), before);
    EXPECT_EQ(store->routineFires(), fires);
    createJob = real;
    EXPECT_EQ(fire("2026-03-03T10:00:00").size(), 2);
}

TEST_F(RepeatingRoutinesTest, NothingFiresOnAStoreThatMustNotWorkOrForAPausedRoutine)
{
    turnOn("2026-03-02T10:00:00", routine(QStringLiteral("a"), daily(8)));
    const std::pair<const char *, std::function<void(RepeatingRoutinesTest &)>> cases[] = {
        {"paused store", [](RepeatingRoutinesTest &t) { t.store->setPaused(true); }},
        {"setup not done", [](RepeatingRoutinesTest &t) { t.store->setSetupCompletedAt(std::nullopt); }},
        {"paused routine",
         [](RepeatingRoutinesTest &t) { RoutineStore::pauseRoutine(*t.store, QStringLiteral("a"), true, kNewYork); }},
        {"read-only", [](RepeatingRoutinesTest &t) { t.store->block(QStringLiteral("test")); }},
    };
    for (const auto &[what, arrange] : cases) {
        open();
        arrange(*this);
        EXPECT_TRUE(fire("2026-03-03T10:00:00").isEmpty()) << what;
        EXPECT_EQ(made, 0) << what;
    }
    // Resumed, the occurrence missed while paused fires once.
    open();
    RoutineStore::pauseRoutine(*store, QStringLiteral("a"), false, kNewYork);
    EXPECT_EQ(fire("2026-03-05T10:00:00").size(), 1);
}

TEST_F(RepeatingRoutinesTest, TheRepeatedHourOfTheAutumnChangeFiresOnce)
{
    turnOn("2026-10-31T12:00:00", routine(QStringLiteral("a"), daily(1, 30)));
    // 01:30 daylight time, then 01:30 standard time an hour later: one occurrence key.
    const QDateTime first = QDateTime::fromString(QStringLiteral("2026-11-01T05:30:00Z"), Qt::ISODate);
    clock.set(first);
    EXPECT_EQ(RepeatingRoutines::fireRepeatingRoutines(*store, first, kNewYork, createJob).size(), 1);
    const QDateTime second = first.addSecs(3600);
    clock.set(second);
    EXPECT_TRUE(RepeatingRoutines::fireRepeatingRoutines(*store, second, kNewYork, createJob).isEmpty());
    EXPECT_EQ(made, 1);
}

TEST(PreviewDataTest, TheCannedRowsAreFixedInNumberOrderAndForm)
{
    const auto ids = [](const QList<FeatureItem> &rows) {
        QStringList ids;
        for (const FeatureItem &row : rows)
            ids.append(row.id);
        return ids;
    };
    EXPECT_EQ(ids(PreviewData::observations()),
              (QStringList{"projects0", "projects1", "projects2", "projects3", "people0", "people1", "people2",
                           "facts0", "facts1", "facts2", "facts3"}));
    EXPECT_EQ(ids(PreviewData::facts()), (QStringList{"fact0", "fact1", "fact2", "fact3"}));
    EXPECT_EQ(ids(PreviewData::routines()), (QStringList{"proposed0", "proposed1", "proposed2", "active0", "active1",
                                                         "active2", "active3", "active4"}));
    for (const auto *rows : {&PreviewData::observations(), &PreviewData::facts(), &PreviewData::routines()}) {
        for (const FeatureItem &row : *rows) {
            EXPECT_FALSE(row.reviewText) << row.id.toStdString();
            EXPECT_FALSE(row.scopes) << row.id.toStdString();
            EXPECT_FALSE(row.title.isEmpty()) << row.id.toStdString();
        }
    }
    for (const FeatureItem &row : PreviewData::observations())
        EXPECT_TRUE(row.projectID.isEmpty() && row.personID.isEmpty()) << row.id.toStdString();
    const QString tenant = PreviewData::facts().first().personID;
    EXPECT_FALSE(tenant.isEmpty());
    QStringList factProjects;
    for (const FeatureItem &row : PreviewData::facts()) {
        EXPECT_EQ(row.personID, tenant);
        EXPECT_EQ(row.group, QStringLiteral("Facts"));
        factProjects.append(row.projectID);
    }
    EXPECT_EQ(factProjects, (QStringList{"", "hco", "pmg", "pmg"}));
    EXPECT_EQ(PreviewData::observations().at(5).state, QStringLiteral("merge"));
    EXPECT_EQ(PreviewData::observations().at(0).evidence,
              QStringLiteral("212 messages \u00B7 PMG line, office mail \u00B7 18 places"));
    QStringList states;
    for (const FeatureItem &row : PreviewData::routines()) {
        EXPECT_EQ(row.group, QStringLiteral("Routines"));
        states.append(row.state);
    }
    EXPECT_EQ(states, (QStringList{"Proposed", "Proposed", "Proposed", "L1", "L1", "L2", "L0", "L3"}));
    EXPECT_EQ(PreviewData::routines().first().detail,
              QStringLiteral("Web form or missed call on the HCO line \u2192 text back from the HCO line with the "
                             "scheduling link"));
}

} // namespace
} // namespace RoutineStoreTestsFile

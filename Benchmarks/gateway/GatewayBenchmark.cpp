// Gateway benchmark on the store benchmark's data folder (10,000 jobs, 40,000 steps, 2,000
// conversations, 200,000 ledger messages) with the attempts of 10,000 earlier sends, each figure
// beside a floor measured in the same run:
// (a) `check` then `execute` of one approved draft through a sender that records it, beside one
//     claim transaction plus one save of the rows the send changes (the draft, its attempt, its
//     job, the claim's state), and beside one claim plus those rows written by a minimal
//     transaction of prepared statements on a connection of its own (with the same JSON work);
// (b) `matchRoutines` over the 10,000 open jobs and 50 source routines, beside one pass of the
//     routines' compiled patterns over the jobs' last messages;
// (c) `releaseDue` with 10,000 held sends of which 100 scheduled sends are due, beside selecting
//     the due ones from a list sorted by release time, and beside that selection plus 100 sends of
//     the floor of (a) one after another, the least the 100 sends must write (target: 3 at most).
#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/Gateway/ReleaseDue.hpp"
#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Routines/RoutineMatching.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreViews.hpp"
#include "PolicyKit/Idempotency.hpp"
#include "Support/BestTime.hpp"
#include "Support/StoreDataset.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QVariant>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

using namespace Corvick;
using namespace CorvickBench;

namespace {

const StoreDataset::Size kSize;
// A count from the environment, for shorter runs on a busy machine.
int fromEnvironment(const char *name, int fallback)
{
    const int value = qEnvironmentVariableIntValue(name);
    return value > 0 ? value : fallback;
}

const int kSends = fromEnvironment("GATEWAY_SENDS", 15); // single sends timed, each of its own draft
constexpr int kRoutines = 50;
constexpr int kMatchEvery = 100; // one job in a hundred names a routine's words
constexpr int kHeld = 10'000;
const int kDue = std::min(fromEnvironment("GATEWAY_DUE", 100), 100);
const int kReleaseRuns = fromEnvironment("GATEWAY_RELEASE_RUNS", 2); // each run releases its own due drafts
constexpr int kEarlierSends = 10'000;
const QDateTime kNow = StoreDataset::at(1'000'000);
const QString kOwnerLine = QStringLiteral("+15550009999");

// Accepts every send at once, redeeming its token, and keeps what it was handed.
class RecordingSender : public OutboundSender
{
public:
    QList<SendRequest> sent;

    QCoro::Task<SendAttempt> send(SendRequest request, std::shared_ptr<GatewayToken> token) override
    {
        token->redeem(request);
        sent.append(request);
        co_return SendAttempt::make(request.step.id, request.step.revision, QStringLiteral("P-%1").arg(sent.size()));
    }
};

QCoro::Task<void> finish(QCoro::Task<void> task, std::exception_ptr *failure, bool *done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *failure = std::current_exception();
    }
    *done = true;
}

// Runs a task whose sender never suspends; stops the benchmark when it waited or failed.
void runNow(QCoro::Task<void> task)
{
    std::exception_ptr failure;
    bool done = false;
    QCoro::Task<void> driver = finish(std::move(task), &failure, &done);
    if (!done)
        qFatal("the task waited although nothing it calls suspends");
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            qFatal("the task failed: %s", qPrintable(Gateway::describe(error)));
        }
    }
}

QString routinePattern(int r)
{
    return QStringLiteral("gas meter %1").arg(r);
}

// The drafts of jobs sendable as the owner's line answering the job's tenant, who wrote in the
// conversation; every job's last message names a routine's words in one job of a hundred.
void prepare(StoreDataset::Records &records)
{
    for (Conversation &conversation : records.conversations) {
        conversation.account = kOwnerLine;
        conversation.activityVersion = 1;
    }
    QHash<QString, const Conversation *> conversations;
    for (const Conversation &conversation : records.conversations)
        conversations.insert(conversation.id, &conversation);
    for (qsizetype j = 0; j < records.loops.size(); ++j) {
        Loop &loop = records.loops[j];
        loop.source = Source::quo;
        if (j % kMatchEvery == 0)
            loop.lastMessage =
                QStringLiteral("Can you read the %1 this week?").arg(routinePattern(int(j / kMatchEvery) % kRoutines));
        else
            loop.lastMessage = QStringLiteral("Any update on the tap at unit %1?").arg(j);
    }
    for (Step &step : records.steps) {
        const Conversation &conversation = **conversations.constFind(*step.conversationID);
        step.sender = kOwnerLine;
        step.destinations = conversation.participantIDs;
        step.conversationVersion = conversation.activityVersion;
        step.partyVersions = QMap<QString, qint64>{{conversation.id, conversation.activityVersion}};
        step.partyActivityAt = QMap<QString, QDateTime>{{conversation.id, *conversation.lastActivityAt}};
        step.createdAt = kNow.addSecs(-3'600);
    }
}

struct Fixture
{
    Store &store;
    Gateway gateway{store};
    std::shared_ptr<RecordingSender> sender = std::make_shared<RecordingSender>();
    qsizetype floorClaims = 0;

    const Step &step(const QString &id) const { return store.steps().at(*store.approvalIndex(id)); }

    // One claim committed in a transaction of its own.
    void claim(const QString &key, const QString &hash)
    {
        SQLite &db = *store.database();
        db.exec("BEGIN IMMEDIATE");
        db.exec("INSERT INTO send_claims (key,payload_hash,state,updated_at,action) VALUES (?,?,'claimed',?,'send')",
                {key, hash, store.clock().now()});
        db.exec("COMMIT");
    }

    void send(const QString &stepID)
    {
        const Approval approval = StoreViews::approval(step(stepID));
        const SendRequest request{step(stepID), QStringLiteral("send"), std::nullopt, std::nullopt};
        benchmark::DoNotOptimize(gateway.check(request, approval, store.clock().now(), false, std::nullopt, false));
        runNow(gateway.execute(SendAction::send, {.stepID = stepID, .approval = approval, .sender = sender}));
    }

    // The least a recorded send writes: its claim, then the draft, its attempt, its job and the
    // claim's state in one save.
    void floorSend(const QString &stepID)
    {
        const qsizetype index = *store.approvalIndex(stepID);
        const Step drafted = store.steps().at(index);
        const SendRequest request{drafted, QStringLiteral("send"), std::nullopt, std::nullopt};
        const QString key = PolicyKit::IdempotencyKey(QStringLiteral("floor"), stepID, ++floorClaims).rawValue();
        claim(key, request.hash());
        const QDateTime now = store.clock().now();
        SendAttempt attempt = SendAttempt::make(stepID, drafted.revision, QStringLiteral("P-floor"));
        attempt.at = now;
        attempt.request = request;
        store.appendSendAttempt(attempt);
        store.editStep(index, [&](Step &step) {
            StepLifecycle::settle(step, StepStatus::sent);
            step.decidedAt = now;
        });
        store.editLoop(*store.index(*drafted.loopID), [&](Loop &loop) {
            loop.sentAt = now;
            LoopLifecycle::transition(loop, LoopState::waitingOnThem, now);
        });
        if (!store.save(Store::ClaimUpdate{key, QStringLiteral("accepted")}))
            qFatal("floor save failed");
    }

    // The least a recorded send must do with a store that writes only changed rows: its claim,
    // then the draft, its attempt, its job and the claim's state written in one transaction.
    void rawFloorSend(const QString &stepID)
    {
        Step sent = store.steps().at(*store.approvalIndex(stepID));
        const SendRequest request{sent, QStringLiteral("send"), std::nullopt, std::nullopt};
        const QString key = PolicyKit::IdempotencyKey(QStringLiteral("raw"), stepID, ++floorClaims).rawValue();
        claim(key, request.hash());
        const QDateTime now = store.clock().now();
        SendAttempt attempt = SendAttempt::make(stepID, sent.revision, QStringLiteral("P-raw"));
        attempt.at = now;
        attempt.request = request;
        StepLifecycle::settle(sent, StepStatus::sent);
        sent.decidedAt = now;
        Loop loop = store.loops().at(*store.index(*sent.loopID));
        loop.sentAt = now;
        LoopLifecycle::transition(loop, LoopState::waitingOnThem, now);

        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(store.filePath(QStringLiteral("corvick.db"))).constData(), &db,
                            SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            qFatal("cannot open the floor's connection");
        sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        const auto run = [db](const char *sql, std::initializer_list<QVariant> values) {
            sqlite3_stmt *statement = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
            int position = 0;
            for (const QVariant &value : values) {
                ++position;
                if (value.typeId() == QMetaType::Double) {
                    sqlite3_bind_double(statement, position, value.toDouble());
                } else {
                    const QByteArray utf8 = value.toString().toUtf8();
                    sqlite3_bind_text(statement, position, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
                }
            }
            if (sqlite3_step(statement) != SQLITE_DONE)
                qFatal("floor write failed: %s", sqlite3_errmsg(db));
            sqlite3_finalize(statement);
        };
        run("UPDATE steps SET status=?, data=? WHERE id=?", {sent.status, StoreJson::json(sent), sent.id});
        run("INSERT INTO send_attempts VALUES (?,?,?)", {attempt.id, stepID, StoreJson::json(attempt)});
        run("UPDATE loops SET status=?, updated_at=?, data=? WHERE id=?",
            {toWord(loop.status), double(loop.updatedAt.toMSecsSinceEpoch()) / 1000.0, StoreJson::json(loop), loop.id});
        run("UPDATE send_claims SET state=? WHERE key=?", {QStringLiteral("accepted"), key});
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            qFatal("floor commit failed: %s", sqlite3_errmsg(db));
        sqlite3_close(db);
    }
};

// Draft `s` of job j, for the sends of (a) (s = 0), their floor (s = 1) and the release runs (s = 2, 3).
QString draft(int job, int s)
{
    return QStringLiteral("S%1-%2").arg(job).arg(s);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    ManualClock clock(kNow);
    const std::unique_ptr<Store> opened = StoreDataset::open(dir.path(), kSize, prepare, clock);
    Store &store = *opened;
    store.setSetupCompletedAt(kNow.addDays(-30));
    // A long history: each job's first draft went out once before (an earlier revision), as in a
    // folder that has answered every job.
    QList<SendAttempt> earlier;
    earlier.reserve(kEarlierSends);
    for (int j = 0; j < kEarlierSends; ++j) {
        SendAttempt attempt = SendAttempt::make(draft(j, 0), 0, QStringLiteral("P-earlier-%1").arg(j));
        attempt.at = kNow.addDays(-1);
        earlier.append(attempt);
    }
    store.setSendAttempts(StoreDataset::unshared(earlier));
    if (!store.save())
        qFatal("cannot save setup");
    Fixture fixture{store};

    // (a) one approved send against its floor, interleaved, each on a job of its own.
    double sendMs = 1e100;
    double sendFloorMs = 1e100;
    double rawFloorMs = 1e100;
    for (int i = 0; i < kSends; ++i) {
        const int job = 100 + i;
        sendMs = std::min(sendMs, milliseconds([&] { fixture.send(draft(job, 0)); }));
        sendFloorMs = std::min(sendFloorMs, milliseconds([&] { fixture.floorSend(draft(job + 1'000, 1)); }));
        rawFloorMs = std::min(rawFloorMs, milliseconds([&] { fixture.rawFloorSend(draft(job + 4'000, 1)); }));
    }
    if (fixture.sender->sent.size() != kSends)
        qFatal("expected %d sends, got %lld", kSends, qint64(fixture.sender->sent.size()));
    reportMilliseconds("check + execute, one approved send", sendMs, sendFloorMs, 44);
    reportMilliseconds("  beside one claim + the changed rows written", sendMs, rawFloorMs, 44);
    std::fflush(stdout);

    // (b) matching: 50 source routines, each naming "gas meter <r>"; a first pass attaches them.
    QList<PolicyKit::Routine> routines;
    for (int r = 0; r < kRoutines; ++r) {
        routines.append(PolicyKit::Routine(
            QStringLiteral("R%1").arg(r), QStringLiteral("v1"), QStringLiteral("Meter %1").arg(r),
            PolicyKit::RoutineTrigger{PolicyKit::RoutineTrigger::Source{QStringLiteral("*"), routinePattern(r)}},
            std::nullopt, {QStringLiteral("Reply: The meter reading is booked.")},
            {PolicyKit::ActionClass::Draft, PolicyKit::ActionClass::Send},
            {PolicyKit::RecipientClass(QStringLiteral("unknown"))}, PolicyKit::Routine::Status::Active, {}));
    }
    store.setRoutines(routines);
    const QTimeZone zone("America/New_York");
    RoutineMatching::matchRoutines(store, kNow, zone);
    const qsizetype stepsAfterFirstPass = store.steps().size();
    qsizetype attached = 0;
    for (const Loop &loop : store.loops())
        attached += loop.handler.startsWith(u"routine:");
    QList<QRegularExpression> patterns;
    for (const PolicyKit::Routine &routine : routines)
        patterns.append(
            RoutineMatching::wordPattern(std::get<PolicyKit::RoutineTrigger::Source>(routine.trigger.value).pattern));
    for (QRegularExpression &pattern : patterns)
        pattern.optimize();
    qsizetype floorMatches = 0;
    const auto matchFloor = [&] {
        qsizetype matches = 0;
        for (const Loop &loop : store.loops())
            for (const QRegularExpression &pattern : std::as_const(patterns))
                matches += pattern.match(loop.lastMessage).hasMatch();
        floorMatches = matches;
    };
    double matchMs = 1e100;
    double matchFloorMs = 1e100;
    for (int i = 0; i < 5; ++i) {
        matchMs = std::min(matchMs, milliseconds([&] { RoutineMatching::matchRoutines(store, kNow, zone); }));
        matchFloorMs = std::min(matchFloorMs, milliseconds(matchFloor));
    }
    if (attached != floorMatches || attached == 0 || store.steps().size() != stepsAfterFirstPass)
        qFatal("matching attached %lld jobs where the patterns match %lld", qint64(attached), qint64(floorMatches));
    reportMilliseconds("matchRoutines, 10,000 jobs x 50 routines", matchMs, matchFloorMs, 44);
    std::fflush(stdout);
    store.setRoutines({});
    if (!store.save())
        qFatal("cannot save after matching");

    // (c) release: 10,000 held sends, of which 100 scheduled sends are due; the rest hold drafts of
    // other jobs until tomorrow. Each run gets fresh due drafts (untimed), then one pass is timed.
    QList<HeldSend> waiting;
    for (int i = 0; i < kHeld - kDue; ++i) {
        const Step &held = fixture.step(draft(i, 3));
        HeldSend send;
        send.stepID = held.id;
        send.revision = held.revision;
        send.payloadHash = *StoreViews::approval(held).payloadHash;
        send.heldSince = kNow.addSecs(-600);
        send.releaseAt = kNow.addSecs(86'400 + i);
        if (i % 2 == 0) {
            send.setKind(HeldSend::Kind::scheduled);
            send.approval = StoreViews::approval(held);
        } else {
            send.routineID = QStringLiteral("R0");
            send.routineVersion = QStringLiteral("v1");
        }
        waiting.append(send);
    }
    QList<HeldSend> base;
    int run = 0;
    const auto fresh = [&] {
        base = waiting;
        for (int k = 0; k < kDue; ++k) {
            const Step &due = fixture.step(draft(2'000 + run * kDue + k, 2));
            HeldSend send;
            send.stepID = due.id;
            send.revision = due.revision;
            send.payloadHash = *StoreViews::approval(due).payloadHash;
            send.heldSince = kNow.addSecs(-600);
            send.releaseAt = kNow.addSecs(-60 + k % 60);
            send.setKind(HeldSend::Kind::scheduled);
            send.approval = StoreViews::approval(due);
            // Spread through the list, as sends scheduled at different times are.
            base.insert(qsizetype(k) * (kHeld / kDue), send);
        }
        ++run;
        store.setHeldSends(StoreDataset::unshared(base));
        if (!store.save())
            qFatal("cannot save the held sends");
    };
    // The floor's list: the holding sends by release time, kept sorted as they are added.
    const auto selectFloor = [&] {
        QList<std::pair<QDateTime, qsizetype>> byTime;
        byTime.reserve(base.size());
        for (qsizetype i = 0; i < base.size(); ++i)
            byTime.append({base.at(i).releaseAt, i});
        std::sort(byTime.begin(), byTime.end());
        return byTime;
    };
    const QList<std::pair<QDateTime, qsizetype>> sorted = (fresh(), selectFloor());
    qsizetype selected = 0;
    const auto select = [&] {
        QStringList due;
        const auto end = std::upper_bound(sorted.cbegin(), sorted.cend(), kNow,
                                          [](const QDateTime &now, const auto &entry) { return now < entry.first; });
        for (auto it = sorted.cbegin(); it != end; ++it)
            due.append(base.at(it->second).id);
        selected = due.size();
    };
    // Counts the held sends' rows written: the pass may write a send's row only when it changed it
    // (each due send twice, "releasing" then "sent"), never in the gateway's own saves.
    store.database()->exec("CREATE TABLE held_rewrites (n INTEGER)");
    for (const char *event : {"INSERT", "UPDATE"})
        store.database()->exec(QStringLiteral("CREATE TRIGGER count_held_%1 AFTER %1 ON held_sends "
                                              "BEGIN INSERT INTO held_rewrites VALUES (1); END")
                                   .arg(QLatin1String(event)));
    const auto rewrites = [&] {
        return store.database()->rows("SELECT count(*) FROM held_rewrites").first().first().intValue().value_or(-1);
    };
    double releaseMs = 1e100;
    double selectMs = 1e100;
    double releaseFloorMs = 1e100;
    double sendsFloorMs = 1e100;
    const qsizetype sentBefore = fixture.sender->sent.size();
    for (int i = 0; i < kReleaseRuns; ++i) {
        if (i > 0)
            fresh();
        const auto rewritesBefore = rewrites();
        releaseMs = std::min(releaseMs, milliseconds([&] {
                                 runNow(ReleaseDue::releaseDue(&fixture.gateway, kNow, fixture.sender, true, zone));
                             }));
        if (rewrites() - rewritesBefore != 2 * kDue)
            qFatal("the pass wrote %lld rows of held sends for %d due sends", qint64(rewrites() - rewritesBefore),
                   kDue);
        selectMs = std::min(selectMs, bestMilliseconds(1'000, select));
        // The sends' floor as the pass meets it: as many floor sends one after another, timed
        // together (a hundred times the best single send left out every slow commit of a busy disk,
        // which the pass cannot).
        sendsFloorMs = std::min(sendsFloorMs, milliseconds([&] {
                                    for (int k = 0; k < kDue; ++k)
                                        fixture.floorSend(draft(5'000 + i * kDue + k, 1));
                                }));
    }
    releaseFloorMs = selectMs + sendsFloorMs;
    if (selected != kDue)
        qFatal("the floor selected %lld due sends", qint64(selected));
    const qsizetype released = fixture.sender->sent.size() - sentBefore;
    if (released != qsizetype(kDue) * kReleaseRuns)
        qFatal("the release passes sent %lld of %d", qint64(released), kDue * kReleaseRuns);

    const QByteArray what = QStringLiteral("releaseDue, %1 of %2 due").arg(kDue).arg(kHeld).toUtf8();
    reportMilliseconds(what.constData(), releaseMs, selectMs, 44);
    reportMilliseconds("  (floor: selection + each send's floor)", releaseMs, releaseFloorMs, 44);
    std::printf("  target: at most 3 times its floor%s\n", releaseMs <= 3 * releaseFloorMs ? "" : "  MISSED");
    return 0;
}

// The gateway's rows: claims, the audit trail, the key-value records and start-up recovery.
#include "PolicyKit/Idempotency.hpp"
#include "PolicyKit/Json.hpp"
#include "PolicyKit/Vocabulary.hpp"

#include "StoreTestSupport.hpp"

namespace GatewayRecordsTestsFile {
namespace {

using namespace Corvick;
using namespace StoreTest;

class GatewayRecordsTest : public CorvickTest::TempDirTest
{
protected:
    QString home() const { return path(QStringLiteral("data")); }
    static QString keyOf(const Step &s) { return PolicyKit::IdempotencyKey(*s.loopID, s.id, s.revision).rawValue(); }
    static QString claimState(Store &store, const QString &key)
    {
        return cell(store, "SELECT state FROM send_claims WHERE key=?", {key}).string().value_or(QString());
    }
    static void expectReplay(Store &store, const QString &key)
    {
        try {
            store.saveClaiming({key, QStringLiteral("h2"), QStringLiteral("send")});
            ADD_FAILURE() << "claimed twice";
        } catch (const PolicyKit::PolicyError &error) {
            EXPECT_EQ(error.code(), PolicyKit::PolicyError::Code::IdempotentReplay);
        }
    }
};

TEST_F(GatewayRecordsTest, AKeyIsClaimedOnceUntilItsClaimFails)
{
    Store store(home());
    ASSERT_TRUE(store.saveClaiming({QStringLiteral("k"), QStringLiteral("h1"), QStringLiteral("draft")}));
    EXPECT_EQ(claimState(store, QStringLiteral("k")), QStringLiteral("claimed"));
    EXPECT_EQ(cell(store, "SELECT action FROM send_claims").string(), QStringLiteral("draft"));
    expectReplay(store, QStringLiteral("k"));
    EXPECT_EQ(cell(store, "SELECT payload_hash FROM send_claims").string(), QStringLiteral("h1"));
    EXPECT_FALSE(store.database()->inTransaction());

    store.finishClaim(QStringLiteral("k"), QStringLiteral("unknown"));
    expectReplay(store, QStringLiteral("k"));
    store.finishClaim(QStringLiteral("k"), QStringLiteral("failed"));
    ASSERT_TRUE(store.saveClaiming({QStringLiteral("k"), QStringLiteral("h3"), QStringLiteral("send")}));
    EXPECT_EQ(cell(store, "SELECT payload_hash || action || state FROM send_claims").string(),
              QStringLiteral("h3sendclaimed"));
    store.finishClaim(QStringLiteral("no such key"), QStringLiteral("accepted")); // changes nothing, no error

    // A claim update in a save commits with it; a key without a row still lets the save succeed.
    EXPECT_TRUE(store.save(Store::ClaimUpdate{QStringLiteral("k"), QStringLiteral("accepted")}));
    EXPECT_EQ(claimState(store, QStringLiteral("k")), QStringLiteral("accepted"));
    EXPECT_TRUE(store.save(Store::ClaimUpdate{QStringLiteral("missing"), QStringLiteral("failed")}));
}

TEST_F(GatewayRecordsTest, ClaimsAndAuditAreRefusedWhileReadOnly)
{
    Store holder(home());
    Store store(home());
    ASSERT_TRUE(store.readOnly());
    const auto message = [](const auto &call) {
        try {
            call();
        } catch (const CorvickError &error) {
            return error.message();
        }
        return QString();
    };
    EXPECT_FALSE(store.saveClaiming({QStringLiteral("k"), QStringLiteral("h"), QStringLiteral("send")}));
    EXPECT_EQ(message([&] { store.finishClaim(QStringLiteral("k"), QStringLiteral("failed")); }),
              QStringLiteral("Send claim unavailable."));
    EXPECT_EQ(message([&] { store.audit(QStringLiteral("s"), QStringLiteral("deny"), {}, std::nullopt); }),
              QStringLiteral("Audit unavailable. Nothing was sent."));
}

TEST_F(GatewayRecordsTest, AuditRowsCarryReasonsAndTheRequest)
{
    Store store(home());
    store.audit(QStringLiteral("chat:A1"), QStringLiteral("chat-undo"), {QStringLiteral("rule")}, std::nullopt);
    const SendRequest request{step(QStringLiteral("S1"), QStringLiteral("L1")), QStringLiteral("send"), std::nullopt,
                              std::nullopt};
    store.audit(QStringLiteral("S1"), QStringLiteral("allow"), {}, request);
    const QList<SQLRow> rows = store.database()->rows("SELECT step_id, decision, data FROM audit ORDER BY id");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][2].string(), QStringLiteral(R"({"reasons":["rule"]})"));
    const QString withRequest = *rows[1][2].string();
    EXPECT_TRUE(withRequest.startsWith(QStringLiteral(R"({"hash":")") + request.hash() +
                                       QStringLiteral(R"(","reasons":[],"request":{)")))
        << withRequest.toStdString();
}

TEST_F(GatewayRecordsTest, ClaimsLeftInFlightAreRecoveredOnceAtStart)
{
    const Step sending = step(QStringLiteral("S1"), QStringLiteral("L1"), QStringLiteral("sending"));
    const Step opening = step(QStringLiteral("S2"), QStringLiteral("L1"), QStringLiteral("pending"));
    const Step loose = step(QStringLiteral("S3"), std::nullopt, QStringLiteral("pending"));
    {
        Store store(home());
        store.setLoops({loop(QStringLiteral("L1"))});
        store.setSteps({sending, opening, loose});
        ASSERT_TRUE(store.save());
        ASSERT_TRUE(store.saveClaiming({keyOf(sending), QStringLiteral("h"), QStringLiteral("send")}));
        ASSERT_TRUE(store.saveClaiming({keyOf(opening), QStringLiteral("h"), QStringLiteral("draft")}));
    }
    for (int start = 0; start < 2; ++start) {
        Store store(home());
        ASSERT_FALSE(store.readOnly());
        EXPECT_EQ(claimState(store, keyOf(sending)), QStringLiteral("unknown"));
        EXPECT_EQ(claimState(store, keyOf(opening)), QStringLiteral("failed"));
        const Step &s1 = store.steps()[*store.approvalIndex(QStringLiteral("S1"))];
        const Step &s2 = store.steps()[*store.approvalIndex(QStringLiteral("S2"))];
        EXPECT_EQ(s1.status, QStringLiteral("failed"));
        EXPECT_EQ(s1.error,
                  QStringLiteral("Corvick closed while sending. Check the conversation before trying again."));
        EXPECT_EQ(s2.error, QStringLiteral("Corvick closed while opening this draft. Try opening it again."));
        EXPECT_EQ(store.steps()[*store.approvalIndex(QStringLiteral("S3"))].status, QStringLiteral("pending"));
        ASSERT_EQ(store.sendAttempts().size(), 1) << "start " << start;
        const SendAttempt &attempt = store.sendAttempts().first();
        EXPECT_EQ(attempt.stepID, QStringLiteral("S1"));
        EXPECT_EQ(attempt.outcome, SendOutcome::unknown);
        ASSERT_TRUE(attempt.request);
        EXPECT_EQ(attempt.request->action, QStringLiteral("send"));
    }
}

TEST_F(GatewayRecordsTest, HeldSendsCaughtInFlightAreSettledAtStart)
{
    Step sent = step(QStringLiteral("S1"), QStringLiteral("L1"), QStringLiteral("sent"));
    sent.decidedAt = at(40);
    const QString hash = SendRequest{sent, QStringLiteral("send"), std::nullopt, std::nullopt}.hash();
    const auto held = [&](const char *id, HeldSend::State state, qint64 revision) {
        HeldSend send;
        send.id = QString::fromLatin1(id);
        send.stepID = sent.id;
        send.revision = revision;
        send.payloadHash = hash;
        send.heldSince = at(10);
        send.releaseAt = at(20);
        send.state = state;
        return send;
    };
    {
        Store store(home());
        store.setLoops({loop(QStringLiteral("L1"))});
        store.setSteps({sent});
        store.setHeldSends({held("releasingSent", HeldSend::State::releasing, 1),
                            held("releasingOtherRevision", HeldSend::State::releasing, 2),
                            held("holdingSent", HeldSend::State::holding, 1),
                            held("holdingOther", HeldSend::State::holding, 2)});
        ASSERT_TRUE(store.save());
    }
    Store store(home());
    QMap<QString, HeldSend> byId;
    for (const HeldSend &send : store.heldSends())
        byId.insert(send.id, send);
    EXPECT_EQ(byId[QStringLiteral("releasingSent")].state, HeldSend::State::sent);
    EXPECT_EQ(byId[QStringLiteral("releasingSent")].sentAt, at(40));
    EXPECT_EQ(byId[QStringLiteral("releasingOtherRevision")].state, HeldSend::State::failed);
    EXPECT_EQ(byId[QStringLiteral("releasingOtherRevision")].error,
              QStringLiteral("Corvick closed while sending. Check the conversation before trying again."));
    EXPECT_EQ(byId[QStringLiteral("holdingSent")].state, HeldSend::State::sent);
    EXPECT_EQ(byId[QStringLiteral("holdingOther")].state, HeldSend::State::holding);
}

TEST_F(GatewayRecordsTest, KeyValueRecordsRoundTripAndAFreshStoreWritesSix)
{
    {
        Store store(home());
        EXPECT_EQ(cell(store, "SELECT group_concat(key, ',') FROM (SELECT key FROM kv ORDER BY key)").string(),
                  QStringLiteral("cursors,promotion_offers,routine_fires,routines,setup,trust_ladder"));
        store.setSetupCompletedAt(at(5));
        store.setRoutines({PolicyKit::Routine::fromJson(PolicyKit::Json::parse(R"({"id":"r1","version":"v1"})"))});
        ASSERT_TRUE(store.save());
    }
    Store store(home());
    EXPECT_EQ(store.routines().size(), 1);
    EXPECT_EQ(cell(store, "SELECT value FROM kv WHERE key='setup'").string(),
              QStringLiteral(R"({"completedAt":"2026-05-28T20:26:45Z"})"));
}

// A save writes the rows of the held sends it changed: the rows must stay the whole list, in
// order, through edits, appends, replacements and a failed save.
TEST_F(GatewayRecordsTest, TheHeldSendsRowsHoldTheWholeListAfterEveryKindOfChange)
{
    auto opened = std::make_unique<Store>(home());
    Store &store = *opened;
    const auto send = [](const char *id, const char *error = nullptr) {
        HeldSend held;
        held.id = QString::fromLatin1(id);
        held.stepID = QStringLiteral("S/") + held.id;
        held.heldSince = at(1);
        held.releaseAt = at(2);
        if (error)
            held.error = QString::fromUtf8(error);
        return held;
    };
    const auto expectWhole = [&](const char *when) {
        ASSERT_TRUE(store.save()) << when;
        EXPECT_EQ(storedHeldSends(store), StoreJson::json(store.heldSends())) << when;
    };
    expectWhole("empty");
    store.setHeldSends({send("a"), send("b", "caf\u00e9 \"quoted\""), send("c")});
    expectWhole("three");
    store.editHeldSends([&](QList<HeldSend> &sends) {
        sends[1].state = HeldSend::State::sent;
        sends[1].sentAt = at(3);
        sends.append(send("d"));
    });
    expectWhole("the list edited whole: one changed, one appended");
    store.editHeldSend(2, [](HeldSend &edited) { edited.state = HeldSend::State::cancelled; });
    store.appendHeldSend(send("e"));
    store.editHeldSend(4, [](HeldSend &edited) { edited.error = QStringLiteral("later"); });
    expectWhole("one edited in place, one appended and edited");
    store.setHeldSends({send("c"), send("a")}); // a shorter list in the same places
    expectWhole("replaced");

    // The rows a failed save did not write are written by the next one.
    store.database()->exec(
        "CREATE TRIGGER refuse BEFORE UPDATE ON held_sends BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    store.editHeldSend(0, [](HeldSend &edited) { edited.state = HeldSend::State::cancelled; });
    ASSERT_FALSE(store.save());
    store.database()->exec("DROP TRIGGER refuse");
    store.editHeldSend(1, [](HeldSend &edited) { edited.state = HeldSend::State::failed; });
    expectWhole("after a failed save");
    const QList<HeldSend> saved = store.heldSends();
    opened.reset();
    EXPECT_EQ(Store(home()).heldSends(), saved);
}

// A folder an earlier version wrote keeps its held sends in one key-value record; opened now, they
// are listed as they were and kept in their rows from then on.
TEST_F(GatewayRecordsTest, HeldSendsInTheEarlierRecordAreListedAfterOpening)
{
    {
        Store store(home());
        ASSERT_TRUE(store.save());
    }
    {
        SQLite db = raw(home());
        db.exec("DROP TABLE held_sends");
        db.exec(
            "INSERT INTO kv VALUES ('held_sends', ?)",
            {QStringLiteral(
                R"([{"approval":{"conversationVersion":7,"payloadHash":"h1",)"
                R"("revision":2,"stepID":"S1"},"heldSince":"2026-05-28T20:26:41Z","id":"H1","kind":"scheduled",)"
                R"("payloadHash":"h1","releaseAt":"2026-05-29T09:00:00Z","revision":2,"sentAt":"2026-05-29T09:00:03Z",)"
                R"("state":"sent","stepID":"S1"},{"error":"Couldn't save send release","heldSince":"2026-05-28T20:26:42Z",)"
                R"("id":"H2","payloadHash":"h2","releaseAt":"2026-05-28T20:27:12Z","revision":1,)"
                R"("routineID":"R1","routineVersion":"v1","state":"failed","stepID":"S2"}])")});
    }
    auto opened = std::make_unique<Store>(home());
    Store &store = *opened;
    ASSERT_FALSE(store.readOnly()) << store.readOnlyReason().value_or(QString()).toStdString();
    ASSERT_EQ(store.heldSends().size(), 2);
    const HeldSend &scheduled = store.heldSends().at(0);
    EXPECT_EQ(scheduled.id, QStringLiteral("H1"));
    EXPECT_EQ(scheduled.kind(), HeldSend::Kind::scheduled);
    EXPECT_EQ(scheduled.state, HeldSend::State::sent);
    EXPECT_EQ(scheduled.releaseAt, QDateTime(QDate(2026, 5, 29), QTime(9, 0), Qt::UTC));
    EXPECT_EQ(scheduled.sentAt, QDateTime(QDate(2026, 5, 29), QTime(9, 0, 3), Qt::UTC));
    ASSERT_TRUE(scheduled.approval);
    EXPECT_EQ(scheduled.approval->conversationVersion, 7);
    const HeldSend &hold = store.heldSends().at(1);
    EXPECT_EQ(hold.kind(), HeldSend::Kind::undoHold);
    EXPECT_EQ(hold.state, HeldSend::State::failed);
    EXPECT_EQ(hold.error, QStringLiteral("Couldn't save send release"));
    EXPECT_EQ(hold.routineVersion, QStringLiteral("v1"));
    EXPECT_EQ(cell(store, "SELECT count(*) FROM kv WHERE key='held_sends'").intValue(), 0);

    store.editHeldSend(1, [](HeldSend &edited) { edited.error = QStringLiteral("Seen"); });
    ASSERT_TRUE(store.save());
    const QList<HeldSend> saved = store.heldSends();
    opened.reset();
    EXPECT_EQ(Store(home()).heldSends(), saved);
}

TEST_F(GatewayRecordsTest, AnUnreadableRecordStopsTheRecordsAfterIt)
{
    // An unreadable held send, in its row or in the record an earlier version kept them in.
    for (const char *damage :
         {"INSERT INTO held_sends VALUES (0, '{')", "INSERT OR REPLACE INTO kv VALUES ('held_sends', '{')"}) {
        SCOPED_TRACE(damage);
        QDir(home()).removeRecursively();
        {
            Store store(home());
            store.todayLastSeen() = at(1);
            store.promotionOffers().insert(QStringLiteral("x"));
            ASSERT_TRUE(store.save());
            store.database()->exec(damage);
        }
        Store store(home());
        EXPECT_EQ(store.readOnlyReason(),
                  QStringLiteral("Trust or send claims could not be read. Nothing will be saved."));
        EXPECT_FALSE(store.todayLastSeen());
        EXPECT_TRUE(store.promotionOffers().isEmpty());
    }
}

TEST_F(GatewayRecordsTest, SetupIsReadOrInferredWhenTheRecordIsMissing)
{
    struct Case
    {
        const char *name;
        const char *plant; // statements on a database that has been opened once
        bool completed;
        const char *reason;
    };
    const Case cases[] = {
        {"no record, nothing else", "DELETE FROM kv WHERE key='setup'", false, nullptr},
        {"no record, a job", "INSERT INTO loops (id,status,updated_at,data) SELECT 'L','open',1,data FROM loops_seed",
         true, nullptr},
        {"no record, a source that worked",
         R"(INSERT INTO source_freshness VALUES ('Mail','{"id":"Mail","lastSuccessAt":"2026-01-01T00:00:00Z"}'))", true,
         nullptr},
        {"an unreadable record", "INSERT INTO kv VALUES ('setup', '{\"step\":\"later\"}')", false,
         "Setup couldn't be read. Nothing will be saved."},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = path(QStringLiteral("setup%1").arg(n++));
        {
            Store store(folder);
            store.setLoops({loop(QStringLiteral("seed"))});
            ASSERT_TRUE(store.save());
            SQLite &db = *store.database();
            db.exec("CREATE TABLE loops_seed AS SELECT data FROM loops");
            db.exec("DELETE FROM loops");
            db.exec("DELETE FROM kv WHERE key='setup'");
            db.exec(c.plant);
        }
        ManualClock clock(at(500));
        Store store(folder, clock);
        EXPECT_EQ(store.readOnlyReason(), c.reason ? std::optional(QString::fromUtf8(c.reason)) : std::nullopt);
        EXPECT_EQ(store.setupCompletedAt(), c.completed ? std::optional(at(500)) : std::nullopt);
    }
}

TEST_F(GatewayRecordsTest, AnEarlierDesignFolderWithJobsCountsAsSetUp)
{
    for (const bool withJob : {true, false}) {
        const QString folder = path(withJob ? QStringLiteral("jobs") : QStringLiteral("empty"));
        {
            Store store(folder);
            store.setSetupStep(SetupStep::accounts); // a setup record without a completion time
            if (withJob)
                store.setLoops({loop(QStringLiteral("L1"))});
            ASSERT_TRUE(store.save());
        }
        CorvickTest::writeFile(folder + QStringLiteral("/flags.json"), "[]");
        ManualClock clock(at(900));
        Store store(folder, clock);
        EXPECT_EQ(store.setupCompletedAt(), withJob ? std::optional(at(900)) : std::nullopt) << withJob;
        EXPECT_EQ(store.setupStep(), SetupStep::accounts);
    }
}

} // namespace
} // namespace GatewayRecordsTestsFile

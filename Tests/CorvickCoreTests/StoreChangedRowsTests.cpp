// Edits of one job or step: the identifier indexes they keep, and saves that write only the rows
// they changed, which must leave the file as a save of the whole list would.
#include "CorvickCore/Alerts/AgentJobs.hpp"
#include "CorvickCore/Context/ContextQuestions.hpp"
#include "CorvickCore/Store/StoreEvaluationStamp.hpp"
#include "StoreTestSupport.hpp"

#include <QDir>

#include <functional>

namespace StoreChangedRowsTestsFile {
namespace {

using namespace Corvick;
using namespace StoreTest;

class StoreChangedRowsTest : public CorvickTest::TempDirTest
{
protected:
    // A folder with two conversations, three jobs, steps of which several share a creation time,
    // and a run.
    void seed(const QString &home)
    {
        ManualClock clock(at(100));
        Store store(home, clock);
        ASSERT_FALSE(store.readOnly());
        store.setEndpoints({endpoint(QStringLiteral("+15550001111")), endpoint(QStringLiteral("+15550002222"))});
        store.setConversations({conversation(QStringLiteral("c1"), {store.endpoints().at(0).id}),
                                conversation(QStringLiteral("c2"), {store.endpoints().at(1).id})});
        store.setLoops({loop(QStringLiteral("L1"), {QStringLiteral("c1")}),
                        loop(QStringLiteral("L2"), {QStringLiteral("c2")}),
                        loop(QStringLiteral("L3"), {QStringLiteral("c1"), QStringLiteral("c2")})});
        QList<Step> steps;
        for (int i = 0; i < 6; ++i) {
            steps.append(step(QStringLiteral("S%1").arg(i), QStringLiteral("L%1").arg(i % 3 + 1)));
            steps.last().createdAt = at(i < 4 ? 2 : 1);
        }
        store.setSteps(steps);
        store.setRuns({run(QStringLiteral("R1"), QStringLiteral("L2"))});
        ASSERT_TRUE(store.save());
    }

    // Every row of the tables the jobs and steps are written to, in the order the store reads
    // them back, and the records as a store reads them back.
    static QStringList contents(const QString &home)
    {
        ManualClock clock(at(500));
        Store store(home, clock);
        QStringList lines;
        for (const char *sql :
             {"SELECT json_array(id, status, updated_at, person_id, project_id, place_id, data) FROM loops ORDER BY "
              "rowid",
              "SELECT json_array(id, loop_id, status, created_at, conversation_id, data) FROM steps "
              "ORDER BY created_at, rowid",
              "SELECT json_array(id, loop_id, state, started_at, data) FROM runs ORDER BY rowid",
              "SELECT json_array(loop_id, conversation_id) FROM loop_conversations ORDER BY loop_id, conversation_id"})
            for (const SQLRow &row : store.database()->rows(sql))
                lines.append(row.value(0).string().value_or(QStringLiteral("?")));
        for (const Loop &record : store.loops())
            lines.append(StoreJson::json(record));
        for (const Step &record : store.steps())
            lines.append(StoreJson::json(record));
        return lines;
    }
};

// Each change made through the one-record edits, saved, gives the file and the records read back
// that the same change made to the whole list gives. `whole` says which way to make it.
TEST_F(StoreChangedRowsTest, AChangedRowSaveReopensAsAWholeSaveDoes)
{
    using Change = std::function<void(Store &, bool whole)>;
    const auto editLoopAt = [](Store &store, bool whole, qsizetype position, const std::function<void(Loop &)> &edit) {
        if (whole)
            store.editAllLoops([&](QList<Loop> &loops) { edit(loops[position]); });
        else
            store.editLoop(position, edit);
    };
    const auto editStepAt = [](Store &store, bool whole, qsizetype position, const std::function<void(Step &)> &edit) {
        if (whole)
            store.editAllSteps([&](QList<Step> &steps) { edit(steps[position]); });
        else
            store.editStep(position, edit);
    };
    const auto appendStep = [](Store &store, bool whole, const Step &added) {
        if (whole)
            store.editAllSteps([&](QList<Step> &steps) { steps.append(added); });
        else
            store.appendStep(added);
    };
    struct Case
    {
        const char *name;
        Change change;
    };
    const QList<Case> cases{
        {"a job's title",
         [&](Store &store, bool whole) {
             editLoopAt(store, whole, 1, [](Loop &l) { l.title = QStringLiteral("Roof"); });
         }},
        {"a job's conversations",
         [&](Store &store, bool whole) {
             editLoopAt(store, whole, 2, [](Loop &l) { l.conversationIDs = {QStringLiteral("c2")}; });
         }},
        {"every job's field at once",
         [&](Store &store, bool whole) {
             for (qsizetype i = 0; i < store.loops().size(); ++i)
                 editLoopAt(store, whole, i, [](Loop &l) { l.lastNotifiedAt = at(200); });
         }},
        {"a job naming a conversation twice",
         [&](Store &store, bool whole) {
             editLoopAt(store, whole, 0, [](Loop &l) {
                 l.conversationIDs = {QStringLiteral("c2"), QStringLiteral("c2")};
             });
         }},
        {"a job appended with its conversations",
         [&](Store &store, bool whole) {
             const Loop added = loop(QStringLiteral("L0"), {QStringLiteral("c2"), QStringLiteral("c1")});
             if (whole)
                 store.editAllLoops([&](QList<Loop> &loops) { loops.append(added); });
             else
                 store.appendLoop(added);
         }},
        {"two steps' statuses",
         [&](Store &store, bool whole) {
             editStepAt(store, whole, 4, [](Step &s) { s.status = QStringLiteral("sent"); });
             editStepAt(store, whole, 0, [](Step &s) { s.status = QStringLiteral("stale"); });
         }},
        {"a step appended at a creation time others share",
         [&](Store &store, bool whole) {
             Step added = step(QStringLiteral("A"), QStringLiteral("L1"));
             added.createdAt = at(1);
             appendStep(store, whole, added);
         }},
        {"a step appended without a creation time",
         [&](Store &store, bool whole) {
             Step added = step(QStringLiteral("U"), QStringLiteral("L2"));
             added.createdAt.reset();
             appendStep(store, whole, added);
         }},
        {"a step's creation time moved onto another's",
         [&](Store &store, bool whole) { editStepAt(store, whole, 5, [](Step &s) { s.createdAt = at(2); }); }},
        {"a step moved to another job",
         [&](Store &store, bool whole) {
             editStepAt(store, whole, 1, [](Step &s) { s.loopID = QStringLiteral("L3"); });
         }},
        {"a step renamed",
         [&](Store &store, bool whole) { editStepAt(store, whole, 2, [](Step &s) { s.id = QStringLiteral("S9"); }); }},
        {"a step appended under an identifier in use",
         [&](Store &store, bool whole) { appendStep(store, whole, step(QStringLiteral("S3"), QStringLiteral("L1"))); }},
        {"one-record edits, then the whole list",
         [&](Store &store, bool whole) {
             editStepAt(store, whole, 3, [](Step &s) { s.body = QStringLiteral("Later"); });
             store.editAllSteps([](QList<Step> &steps) { steps.move(0, 5); });
             editStepAt(store, whole, 0, [](Step &s) { s.body = QStringLiteral("First"); });
         }},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString byRecord = path(QStringLiteral("record%1").arg(n));
        const QString byList = path(QStringLiteral("list%1").arg(n));
        ++n;
        seed(byRecord);
        seed(byList);
        bool saved[2] = {false, false};
        for (const bool whole : {false, true}) {
            ManualClock clock(at(300));
            Store store(whole ? byList : byRecord, clock);
            ASSERT_FALSE(store.readOnly()) << c.name;
            c.change(store, whole);
            saved[whole] = store.save();
            // A second save after nothing changed (an undated step is written with its time again).
            clock.advanceSeconds(10);
            saved[whole] = store.save() && saved[whole];
        }
        EXPECT_EQ(saved[0], saved[1]) << c.name;
        EXPECT_EQ(contents(byRecord), contents(byList)) << c.name;
    }
}

// A save after one-record edits writes those rows and leaves every other row as it was.
TEST_F(StoreChangedRowsTest, OnlyTheEditedRowsAreWritten)
{
    const QString home = path(QStringLiteral("data"));
    seed(home);
    Store store(home);
    ASSERT_FALSE(store.readOnly());
    store.database()->exec("UPDATE loops SET status='untouched'");
    store.database()->exec("UPDATE steps SET status='untouched'");
    store.database()->exec("UPDATE runs SET state='untouched'");
    store.editLoop(*store.index(QStringLiteral("L2")), [](Loop &l) { l.title = QStringLiteral("Roof"); });
    store.editStep(*store.approvalIndex(QStringLiteral("S2")), [](Step &s) { s.body = QStringLiteral("Later"); });
    store.appendStep(step(QStringLiteral("A"), QStringLiteral("L2")));
    ASSERT_TRUE(store.save());
    const auto untouched = [&](const char *table, const char *column) {
        QStringList ids;
        for (const SQLRow &row :
             store.database()->rows(QStringLiteral("SELECT id FROM %1 WHERE %2='untouched' ORDER BY id")
                                        .arg(QLatin1String(table), QLatin1String(column))))
            ids.append(row.value(0).string().value_or(QString()));
        return ids;
    };
    EXPECT_EQ(untouched("loops", "status"), (QStringList{"L1", "L3"}));
    EXPECT_EQ(untouched("steps", "status"), (QStringList{"S0", "S1", "S3", "S4", "S5"}));
    EXPECT_EQ(untouched("runs", "state"), (QStringList{"R1"}));
    EXPECT_EQ(cell(store, "SELECT count(*) FROM steps WHERE id='A'").intValue(), 1);
    EXPECT_TRUE(cell(store, "SELECT data FROM loops WHERE id='L2'").string()->contains(QStringLiteral("Roof")));

    // A job added by a one-record edit writes the runs again: a run may name it.
    store.appendLoop(loop(QStringLiteral("L4")));
    ASSERT_TRUE(store.save());
    EXPECT_EQ(untouched("runs", "state"), QStringList());
    EXPECT_EQ(untouched("steps", "status"), (QStringList{"S0", "S1", "S3", "S4", "S5"}));
}

// An edit of chosen jobs at once marks their rows alone, names them in the journal, keeps the index
// and tells the change once; one that moves a job's stored order counts as a change of every row.
TEST_F(StoreChangedRowsTest, AnEditOfChosenJobsWritesTheirRowsAlone)
{
    const QString home = path(QStringLiteral("data"));
    seed(home);
    Store store(home);
    ASSERT_FALSE(store.readOnly());
    store.database()->exec("UPDATE loops SET status='untouched'");
    const quint64 start = store.loopsJournal().serial();
    int told = 0;
    QObject::connect(&store, &Store::loopsChanged, [&told] { ++told; });
    store.editLoopsAt({0, 2}, [](Loop &l) { l.lastNotifiedAt = at(200); });
    EXPECT_EQ(told, 1);
    EXPECT_EQ(store.loopsJournal().since(start), (std::optional<QList<QString>>(QList<QString>{"L1", "L3"})));
    EXPECT_TRUE(store.indexedLoops().has_value());
    ASSERT_TRUE(store.save());
    EXPECT_EQ(cell(store, "SELECT group_concat(id) FROM loops WHERE status='untouched'").string(),
              QStringLiteral("L2"));
    EXPECT_EQ(cell(store, "SELECT count(*) FROM loops WHERE data LIKE '%lastNotifiedAt%'").intValue(), 2);

    const quint64 before = store.loopsJournal().serial();
    store.editLoopsAt({1}, [](Loop &l) { l.id = QStringLiteral("L9"); });
    EXPECT_EQ(store.loopsJournal().since(before), std::nullopt);
    EXPECT_EQ(store.index(QStringLiteral("L9")), 1);
}

// The journals name the records changed one by one since a serial, each once, and answer
// "everything" across a change of the whole list or once the serial is older than they keep.
TEST_F(StoreChangedRowsTest, TheJournalsNameWhatChangedSinceASerial)
{
    const QString home = path(QStringLiteral("data"));
    seed(home);
    Store store(home);
    using Ids = std::optional<QList<QString>>;
    const quint64 start = store.loopsJournal().serial();
    const quint64 stepsStart = store.stepsJournal().serial();
    const auto rename = [&](const char *id) {
        store.editLoop(*store.index(QString::fromLatin1(id)), [](Loop &l) { l.title += QLatin1Char('!'); });
    };
    rename("L2");
    rename("L1");
    rename("L2");
    store.appendStep(step(QStringLiteral("A"), QStringLiteral("L2")));
    EXPECT_EQ(store.loopsJournal().since(start), Ids(QList<QString>{"L2", "L1"}));
    EXPECT_EQ(store.stepsJournal().since(stepsStart), Ids(QList<QString>{"A"}));
    const quint64 middle = store.loopsJournal().serial();
    EXPECT_EQ(store.loopsJournal().since(middle), Ids(QList<QString>{}));

    store.editAllLoops([](QList<Loop> &loops) { loops.first().title = QStringLiteral("Whole"); });
    EXPECT_EQ(store.loopsJournal().since(middle), std::nullopt);
    const quint64 afterWhole = store.loopsJournal().serial();
    rename("L3");
    EXPECT_EQ(store.loopsJournal().since(afterWhole), Ids(QList<QString>{"L3"}));

    const quint64 beforeMany = store.loopsJournal().serial();
    for (qsizetype i = 0; i < RecordJournal::kKept; ++i)
        rename("L1");
    EXPECT_EQ(store.loopsJournal().since(beforeMany), std::nullopt);
    const quint64 recent = store.loopsJournal().serial();
    rename("L3");
    EXPECT_EQ(store.loopsJournal().since(recent), Ids(QList<QString>{"L3"}));
}

// What changes one job changes its record alone: the next save writes that job's row and leaves the
// others' rows as they stand.
TEST_F(StoreChangedRowsTest, AChangeToOneJobWritesItsRowAlone)
{
    const QString home = path(QStringLiteral("data"));
    seed(home);
    const struct
    {
        const char *what;
        std::function<void(Store &)> change;
    } cases[] = {
        {"stamped as evaluated", [](Store &store) { EvaluationStamp::finish(store, QStringLiteral("L2"), at(200)); }},
        {"an agent run started",
         [](Store &store) { AgentJobs::markStarted(store, QStringLiteral("L2"), QStringLiteral("claude"), at(200)); }},
        {"an agent run failed",
         [](Store &store) {
             (void)AgentJobs::recordFailure(store, QStringLiteral("L2"), QStringLiteral("R1"), QStringLiteral("claude"),
                                            QStringLiteral("No answer."), at(200));
         }},
        {"its context enforced",
         [](Store &store) { (void)ContextQuestions::enforceContext(store, ContextFrame{}, QStringLiteral("L2")); }},
    };
    for (const auto &c : cases) {
        Store store(home);
        ASSERT_FALSE(store.readOnly());
        store.database()->exec("UPDATE loops SET status='untouched'");
        c.change(store);
        ASSERT_TRUE(store.save()) << c.what;
        QStringList untouched;
        for (const SQLRow &row : store.database()->rows("SELECT id FROM loops WHERE status='untouched' ORDER BY id"))
            untouched.append(row.value(0).string().value_or(QString()));
        EXPECT_EQ(untouched, (QStringList{"L1", "L3"})) << c.what;
        store.database()->exec("UPDATE loops SET status='open'");
    }
}

// A change of the whole list of jobs that keeps their identifiers and order updates their rows where
// they stand: the runs and the jobs' conversations that stay as they were are not written again.
// Reordered, the list is written whole.
TEST_F(StoreChangedRowsTest, AWholeListEditKeepsTheRowsItLeaves)
{
    const QString home = path(QStringLiteral("data"));
    seed(home);
    Store store(home);
    ASSERT_FALSE(store.readOnly());
    store.database()->exec("UPDATE runs SET state='untouched'");
    const auto pairs = [&store] {
        QStringList out;
        for (const SQLRow &row : store.database()->rows(
                 "SELECT rowid || ' ' || loop_id || ' ' || conversation_id FROM loop_conversations ORDER BY rowid"))
            out.append(row.value(0).string().value_or(QString()));
        return out;
    };
    const QStringList before = pairs();
    store.editAllLoops([](QList<Loop> &loops) {
        for (Loop &loop : loops)
            loop.lastNotifiedAt = at(200);
    });
    ASSERT_TRUE(store.save());
    EXPECT_EQ(cell(store, "SELECT count(*) FROM runs WHERE state='untouched'").intValue(), 1);
    EXPECT_EQ(pairs(), before);
    EXPECT_EQ(cell(store, "SELECT group_concat(id) FROM (SELECT id FROM loops ORDER BY rowid)").string(),
              QStringLiteral("L1,L2,L3"));
    EXPECT_EQ(cell(store, "SELECT count(*) FROM loops WHERE data LIKE '%lastNotifiedAt%'").intValue(), 3);

    store.editAllLoops([](QList<Loop> &loops) { loops.move(2, 0); });
    ASSERT_TRUE(store.save());
    EXPECT_EQ(cell(store, "SELECT count(*) FROM runs WHERE state='untouched'").intValue(), 0);
    EXPECT_EQ(cell(store, "SELECT group_concat(id) FROM (SELECT id FROM loops ORDER BY rowid)").string(),
              QStringLiteral("L3,L1,L2"));
}

// The positions the indexes give stay those of a walk from the start through every kind of edit,
// repeated identifiers included.
TEST_F(StoreChangedRowsTest, PositionsFollowEveryKindOfEdit)
{
    Store store(path(QStringLiteral("data")));
    ASSERT_FALSE(store.readOnly());
    const auto check = [&](const char *after) {
        QSet<QString> ids{QStringLiteral("absent")};
        QSet<QString> jobs{QStringLiteral("absent")};
        for (const Step &s : store.steps()) {
            ids.insert(s.id);
            if (s.loopID)
                jobs.insert(*s.loopID);
        }
        for (const QString &id : ids) {
            std::optional<qsizetype> walked;
            for (qsizetype i = 0; i < store.steps().size() && !walked; ++i)
                if (store.steps().at(i).id == id)
                    walked = i;
            EXPECT_EQ(store.approvalIndex(id), walked) << after << " " << id.toStdString();
        }
        for (const QString &job : jobs) {
            QList<qsizetype> walked;
            for (qsizetype i = 0; i < store.steps().size(); ++i)
                if (store.steps().at(i).loopID == job)
                    walked.append(i);
            EXPECT_EQ(store.stepsInGroup(job), walked) << after << " " << job.toStdString();
        }
        for (qsizetype i = 0; i < store.loops().size(); ++i)
            EXPECT_EQ(store.index(store.loops().at(i).id), i) << after;
    };
    struct Case
    {
        const char *name;
        std::function<void()> edit;
    };
    const QList<Case> cases{
        {"a list with a repeated identifier",
         [&] {
             store.setSteps(
                 {step("a", QStringLiteral("L1")), step("b", QStringLiteral("L2")), step("a", QStringLiteral("L2"))});
             store.setLoops({loop("L1"), loop("L2")});
         }},
        {"an append", [&] { store.appendStep(step("c", QStringLiteral("L1"))); }},
        {"an append of an identifier in use", [&] { store.appendStep(step("b", QStringLiteral("L1"))); }},
        {"a whole-list edit moving records", [&] { store.editAllSteps([](QList<Step> &s) { s.move(3, 0); }); }},
        {"a rename onto an earlier identifier",
         [&] { store.editStep(2, [](Step &s) { s.id = QStringLiteral("c"); }); }},
        {"a step moved to another job", [&] { store.editStep(0, [](Step &s) { s.loopID = QStringLiteral("L3"); }); }},
        {"a whole-list removal", [&] { store.editAllSteps([](QList<Step> &s) { s.removeFirst(); }); }},
        {"an append after it", [&] { store.appendStep(step("d", std::nullopt)); }},
        {"a job appended and renamed",
         [&] {
             store.appendLoop(loop("L3"));
             store.editLoop(0, [](Loop &l) { l.id = QStringLiteral("L0"); });
         }},
    };
    for (const Case &c : cases) {
        c.edit();
        // Twice: the first look-up after a whole-list edit walks, the second indexes.
        check(c.name);
        check(c.name);
    }
}

// Send attempts appended or edited one by one have only their rows written, updated where they
// stand, so the attempts read back in list order; a whole-list edit writes them all.
TEST_F(StoreChangedRowsTest, SendAttemptsEditedOneByOneWriteOnlyTheirRows)
{
    const QString home = path(QStringLiteral("data"));
    seed(home);
    {
        Store store(home);
        ASSERT_FALSE(store.readOnly());
        QList<SendAttempt> attempts;
        for (const char *id : {"S0", "S1", "S2"})
            attempts.append(SendAttempt::make(QString::fromLatin1(id), 1, QStringLiteral("P-%1").arg(id)));
        store.setSendAttempts(attempts);
        ASSERT_TRUE(store.save());
    }
    const auto providers = [](Store &store) {
        QStringList found;
        for (const SQLRow &row : store.database()->rows(
                 "SELECT step_id || '=' || json_extract(data, '$.providerID') FROM send_attempts ORDER BY rowid"))
            found.append(row.value(0).string().value_or(QString()));
        return found;
    };
    QStringList written;
    {
        Store store(home);
        ASSERT_FALSE(store.readOnly());
        store.database()->exec("UPDATE send_attempts SET data=json_set(data, '$.providerID', 'untouched')");
        const qsizetype second = *store.sendAttemptsPosition(store.sendAttempts().at(1).id);
        store.editSendAttempt(second, [](SendAttempt &attempt) { attempt.providerID = QStringLiteral("P-again"); });
        store.appendSendAttempt(SendAttempt::make(QStringLiteral("S3"), 1, QStringLiteral("P-S3")));
        ASSERT_TRUE(store.save());
        EXPECT_EQ(providers(store), (QStringList{"S0=untouched", "S1=P-again", "S2=untouched", "S3=P-S3"}));
        EXPECT_EQ(store.sendAttemptsInGroup(QStringLiteral("S3")), QList<qsizetype>{3});

        store.editAllSendAttempts(
            [](QList<SendAttempt> &attempts) { attempts.first().providerID = QStringLiteral("P-S0"); });
        ASSERT_TRUE(store.save());
        written = providers(store);
        EXPECT_EQ(written, (QStringList{"S0=P-S0", "S1=P-again", "S2=P-S2", "S3=P-S3"}));
    }
    Store reopened(home);
    QStringList read;
    for (const SendAttempt &attempt : reopened.sendAttempts())
        read.append(attempt.stepID + QLatin1Char('=') + attempt.providerID.value_or(QString()));
    EXPECT_EQ(read, written);
}

} // namespace
} // namespace StoreChangedRowsTestsFile

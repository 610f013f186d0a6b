// Triage benchmark on the store benchmark's data folder (10,000 jobs, 40,000 steps, 2,000
// conversations, 200,000 ledger messages): (a) both prompts for a batch of eight threads, each with
// its five open jobs, beside a floor of the store's JSON of the same jobs and steps the prompt
// selects; once with the threads' ledgers left out and once with them in (the floor then also
// renders the ledgers); (b) applying one result to an existing job, beside a floor of the two
// `observe` calls and the three ledger builds (times, and the two evidence passes) it makes;
// (b2) the same with a frame beside 200,000 answered questions of other jobs, beside one settling
// of the frame (the apply settles it once); (c) applyEvidence over every open job, per job, beside one ledger build per
// job (no target).
#include "CorvickCore/Context/ContextQuestions.hpp"
#include "CorvickCore/Evidence/Evidence.hpp"
#include "CorvickCore/Ledger/LoopLedger.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreLedger.hpp"
#include "CorvickCore/Support/StoreJson.hpp"
#include "CorvickCore/Triage/Triage.hpp"
#include "CorvickCore/Triage/TriageApply.hpp"
#include "Support/BestTime.hpp"
#include "Support/StoreDataset.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

using namespace Corvick;

namespace {

constexpr int kRepeats = 15;
constexpr int kBatch = 8;

// A list that shares no data with `list` and has room to grow, as the store's lists have in a
// running program (see the waits benchmark).
template <typename T> QList<T> unshared(const QList<T> &list, qsizetype room = 1'000)
{
    QList<T> copy;
    copy.reserve(list.size() + room);
    for (const T &item : list)
        copy.append(item);
    return copy;
}

ThreadCtx thread(const Conversation &conversation, const Loop &loop)
{
    ThreadCtx t;
    t.id = conversation.id;
    t.source = Source::quo;
    t.contact = loop.contact;
    t.handle = loop.handle;
    t.line = QStringLiteral("+15559990000");
    for (int i = 0; i < 3; ++i) {
        Entry entry;
        entry.at = StoreDataset::at(600'000 + i);
        entry.text = QStringLiteral("Is anyone coming about the tap today? It is still dripping.");
        t.entries.append(entry);
    }
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString home = dir.path();
    const std::unique_ptr<Store> opened = StoreDataset::open(home);
    Store &store = *opened;

    // What the poll cycle hands triage.
    Triage::Setup setup;
    setup.ownerFirst = [] { return QStringLiteral("Ann"); };
    Triage triage(store.config(), home, setup);
    triage.openLoops = store.loops();
    triage.waits = store.steps();
    triage.projects = store.projects();
    for (const Loop &loop : store.loops())
        triage.guidance.insert(loop.id, {});
    QList<ThreadCtx> batch;
    for (int c = 0; c < kBatch; ++c) {
        const Conversation &conversation = store.conversations().at(c * 100);
        const Loop &first = store.loops().at(c * 100);
        batch.append(thread(conversation, first));
    }
    QMap<QString, QList<LedgerMessage>> ledgers;
    for (const ThreadCtx &t : batch) {
        for (const Loop &loop : store.loops()) {
            if (loop.conversationIDs.contains(t.id)) {
                ledgers.insert(t.id, StoreLedger::ledger(store, loop));
                break;
            }
        }
    }

    // The floor: the store's JSON of what the prompt selects, found with one look-up per job.
    QList<QList<Loop>> selectedLoops;
    QList<QList<Step>> selectedSteps;
    for (const ThreadCtx &t : batch) {
        QList<Loop> loops;
        QSet<QString> ids;
        for (const Loop &loop : store.loops()) {
            if (loop.conversationIDs.contains(t.id)) {
                loops.append(loop);
                ids.insert(loop.id);
            }
        }
        QList<Step> steps;
        for (const Step &step : store.steps()) {
            if (step.loopID && ids.contains(*step.loopID))
                steps.append(step);
        }
        selectedLoops.append(loops);
        selectedSteps.append(steps);
    }
    qsizetype promptSize = 0;
    const auto prompts = [&] {
        const QString system = triage.systemPrompt(batch);
        const QString user = triage.userPrompt(batch);
        promptSize = system.size() + user.size();
        benchmark::DoNotOptimize(promptSize);
    };
    bool withLedgers = false;
    const auto floor = [&] {
        qsizetype size = 0;
        for (qsizetype i = 0; i < batch.size(); ++i) {
            size += StoreJson::json(selectedLoops[i]).size() + StoreJson::json(selectedSteps[i]).size();
            if (withLedgers)
                size += LoopLedger::render(ledgers.value(batch[i].id)).size();
        }
        benchmark::DoNotOptimize(size);
    };

    double promptMs = 1e300, floorMs = 1e300;
    for (int i = 0; i < kRepeats; ++i) {
        promptMs = std::min(promptMs, CorvickBench::milliseconds(prompts));
        floorMs = std::min(floorMs, CorvickBench::milliseconds(floor));
    }
    const qsizetype bareSize = promptSize;
    triage.ledgers = ledgers;
    withLedgers = true;
    double ledgerPromptMs = 1e300, ledgerFloorMs = 1e300;
    for (int i = 0; i < kRepeats; ++i) {
        ledgerPromptMs = std::min(ledgerPromptMs, CorvickBench::milliseconds(prompts));
        ledgerFloorMs = std::min(ledgerFloorMs, CorvickBench::milliseconds(floor));
    }
    qsizetype jobs = 0, steps = 0;
    for (qsizetype i = 0; i < batch.size(); ++i) {
        jobs += selectedLoops[i].size();
        steps += selectedSteps[i].size();
    }

    std::printf("(a) both prompts, 8 threads (%lld jobs, %lld steps of %lld jobs and %lld steps)\n", qlonglong(jobs),
                qlonglong(steps), qlonglong(store.loops().size()), qlonglong(store.steps().size()));
    std::printf("%-34s %10.3f ms   floor %10.3f ms   ratio %.2f   (%lld characters)\n", "  without ledgers", promptMs,
                floorMs, promptMs / floorMs, qlonglong(bareSize));
    std::printf("%-34s %10.3f ms   floor %10.3f ms   ratio %.2f   (%lld characters)\n", "  with ledgers",
                ledgerPromptMs, ledgerFloorMs, ledgerPromptMs / ledgerFloorMs, qlonglong(promptSize));

    // (b) one result for job L100 on its own conversation, after the thread was filed once.
    const QList<Loop> storedLoops = store.loops();
    const QList<Step> storedSteps = store.steps();
    const auto reset = [&] {
        store.setLoops(unshared(storedLoops));
        store.setSteps(unshared(storedSteps));
    };
    const Loop target = storedLoops.at(100);
    ThreadCtx applied = thread(store.conversations().at(100), target);
    (void)store.observe(applied);
    Triage::Result result;
    result.loop_id = target.id;
    result.title = QStringLiteral("Leaking tap");
    result.why = QStringLiteral("The tenant is waiting for the plumber");
    result.action = QStringLiteral("Book the plumber");
    result.done_condition = QStringLiteral("Plumber booked");
    result.urgency = QStringLiteral("high");
    result.state = LoopState::needsYou;
    result.draft_reply = QStringLiteral("The plumber comes Thursday morning.");
    const QDateTime now = StoreDataset::at(700'000);
    double applyMs = 1e300, applyFloorMs = 1e300;
    for (int i = 0; i < kRepeats; ++i) {
        reset();
        QElapsedTimer timer;
        timer.start();
        if (applyTriage(store, result, applied, std::nullopt, now) != target.id)
            qFatal("the result went to another job");
        applyMs = std::min(applyMs, double(timer.nsecsElapsed()) / 1e6);
        reset();
        timer.restart();
        benchmark::DoNotOptimize(store.observe(applied).activityVersion);
        benchmark::DoNotOptimize(store.observe(applied).activityVersion);
        for (int l = 0; l < 3; ++l)
            benchmark::DoNotOptimize(StoreLedger::ledger(store, store.loops().at(100)).size());
        applyFloorMs = std::min(applyFloorMs, double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("(b) applying one result to an existing job\n");
    std::printf("%-34s %10.3f ms   floor %10.3f ms   ratio %.2f\n", "  applyTriage", applyMs, applyFloorMs,
                applyMs / applyFloorMs);

    // (b2) the same result with a frame for the job, beside the owner's answers to other jobs'
    // questions: settling the frame walks every question, and an apply settles it once.
    constexpr qsizetype kAnswers = 200'000;
    QList<ContextQuestion> answers;
    answers.reserve(kAnswers);
    for (qsizetype i = 0; i < kAnswers; ++i) {
        ContextQuestion question;
        question.id = QStringLiteral("q%1").arg(i);
        question.loopID = QStringLiteral("other-%1").arg(i % 5000);
        question.slot = SlotName::who;
        question.answered = true;
        question.answer = QByteArrayLiteral("[]");
        answers.append(std::move(question));
    }
    const ContextFrame frame; // nothing known yet: the job is asked about a gap
    double framedMs = 1e300, settleMs = 1e300;
    for (int i = 0; i < kRepeats; ++i) {
        reset();
        store.frames().remove(target.id);
        QList<ContextQuestion> own = answers;
        own.reserve(kAnswers + 16); // the question asked is appended without copying the rest
        store.questions() = std::move(own);
        QElapsedTimer timer;
        timer.start();
        if (applyTriage(store, result, applied, frame, now) != target.id)
            qFatal("the result went to another job");
        framedMs = std::min(framedMs, double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        benchmark::DoNotOptimize(ContextQuestions::settled(store, frame, target.id).firstContact);
        settleMs = std::min(settleMs, double(timer.nsecsElapsed()) / 1e6);
    }
    store.questions().clear();
    std::printf("(b2) the same with a frame, %lld answered questions of other jobs\n", qlonglong(kAnswers));
    std::printf("%-34s %10.3f ms   one settling of the frame %.3f ms\n", "  applyTriage", framedMs, settleMs);

    // (c) evidence over every open job.
    reset();
    QStringList open;
    for (const Loop &loop : store.loops())
        if (loop.status == Loop::Status::open)
            open.append(loop.id);
    QElapsedTimer timer;
    timer.start();
    qsizetype settled = 0;
    for (const QString &id : std::as_const(open))
        settled += applyEvidence(store, id);
    const double evidenceMs = double(timer.nsecsElapsed()) / 1e6;
    reset();
    timer.restart();
    for (const Loop &loop : store.loops())
        benchmark::DoNotOptimize(StoreLedger::ledger(store, loop).size());
    const double ledgersMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("(c) applyEvidence over %lld open jobs (%lld settled something)\n", qlonglong(open.size()),
                qlonglong(settled));
    std::printf("%-34s %10.3f ms per job   (one ledger build per job: %.3f ms)\n", "  applyEvidence",
                evidenceMs / open.size(), ledgersMs / store.loops().size());
    return 0;
}

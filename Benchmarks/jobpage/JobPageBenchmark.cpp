// Job page benchmark on the store benchmark's data folder (10,000 jobs, 40,000 steps, 200,000
// messages) plus one job with 200 messages, 6 steps, 2 parties and a project of 50 people: the
// full rebuild of the page's derived state (page, conversation rows, card, approve button) after a
// change to that job's steps, beside a floor measured in the same run: the job's
// conversationMessages and steps(for:), and one pass over all steps, held sends and conversations.
// Also counts the rows and page signals of a change to another job and of an armed tick.
#include "Corvick/App/EngineJobActions.hpp"
#include "Corvick/Engine/Engine.hpp"
#include "Corvick/UI/Job/JobPageModel.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreLedger.hpp"
#include "CorvickCore/Store/StoreViews.hpp"
#include "Support/BestTime.hpp"
#include "Support/StoreDataset.hpp"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Corvick;

namespace {

constexpr int kRepeats = 15;
const QString kJob = QStringLiteral("JOB");

void addJob(StoreDataset::Records &records)
{
    Conversation conversation = records.conversations.first();
    conversation.id = QStringLiteral("quo:line:job");
    Loop loop = records.loops.first();
    loop.id = kJob;
    loop.conversationIDs = {conversation.id};
    loop.projectID = QStringLiteral("P");
    loop.placeID = QStringLiteral("P-place");
    loop.evaluatedAt = StoreDataset::at(10'000'000);
    LoopParty ann;
    ann.name = QStringLiteral("Ann Tenant");
    LoopParty bo;
    bo.name = QStringLiteral("Bo Plumber");
    loop.parties = QList<LoopParty>{ann, bo};
    QStringList previous;
    for (int s = 0; s < 6; ++s) {
        Step step = records.steps.first();
        step.id = QStringLiteral("JOB-S%1").arg(s);
        step.loopID = kJob;
        step.createdAt = StoreDataset::at(s);
        step.dependsOn = previous;
        step.conversationID = conversation.id;
        previous = {step.id};
        records.steps.append(step);
    }
    records.conversations.append(conversation);
    records.loops.append(loop);
}

ProjectIndex project()
{
    Project p;
    p.id = QStringLiteral("P");
    p.name = QStringLiteral("Maple Court");
    Place place;
    place.id = QStringLiteral("P-place");
    place.address = QStringLiteral("12 Oak St");
    p.places = {place};
    for (int i = 0; i < 50; ++i) {
        Person person;
        person.id = QStringLiteral("person%1").arg(i);
        person.name = QStringLiteral("Person %1").arg(i);
        person.endpoints = {
            Endpoint(std::nullopt, Endpoint::Kind::phone, QStringLiteral("+1555%1").arg(i, 7, 10, QLatin1Char('0')))};
        Relationship relation;
        relation.role = Relationship::Role::tenant;
        relation.place = place.id;
        person.relationships = {relation};
        p.people.append(person);
    }
    return ProjectIndex{{p}};
}

void addMessages(Store &store)
{
    for (int i = 0; i < 200; ++i) {
        LedgerMessage message;
        message.conversationID = QStringLiteral("quo:line:job");
        message.at = StoreDataset::at(1'000 + i);
        message.direction = i % 3 == 0 ? LedgerMessage::Direction::outbound : LedgerMessage::Direction::inbound;
        message.name = QStringLiteral("Ann Tenant");
        message.handle = QStringLiteral("+15550000001");
        message.text = QStringLiteral("Message %1 about the leaking tap in the kitchen").arg(i);
        message.source = Source::quo;
        message.id = QStringLiteral("job-m%1").arg(i);
        store.messageIndex().insert(message);
    }
}

qint64 floorPass(Store &store, const Loop &loop)
{
    qint64 seen = StoreLedger::conversationMessages(store, loop).size() + StoreViews::steps(store, loop.id).size();
    for (const Step &step : store.steps())
        seen += step.status.size() + step.id.size() + step.loopID.has_value();
    for (const HeldSend &send : store.heldSends())
        seen += send.stepID.size() + int(send.state);
    for (const Conversation &conversation : store.conversations())
        seen += conversation.id.size() + conversation.activityVersion;
    return seen;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    ManualClock clock(StoreDataset::at(10'000'100));
    const std::unique_ptr<Store> opened = StoreDataset::open(dir.path(), {}, addJob, clock);
    Store &store = *opened;
    store.setProjects(project());
    addMessages(store);
    Engine engine(store, nullptr, false, EngineParts{});

    Job::InspectorOpen inspector(nullptr);
    Job::JobPageModel::Options options;
    options.zone = QTimeZone("America/New_York");
    options.inspector = &inspector;
    EngineJobActions actions(engine);
    Job::JobPageModel page(actions, options);
    page.setLoopId(kJob);
    const Loop loop = store.loops().at(*store.index(kJob));

    qint64 floorSeen = 0;
    double rebuildMs = 1e300, floorMs = 1e300;
    int revision = 0;
    for (int i = 0; i < kRepeats; ++i) {
        // A change to this job's first step, then the rebuild the store's signal queues.
        store.editStep(*store.approvalIndex(QStringLiteral("JOB-S0")),
                       [&](Step &step) { step.why = QString::number(++revision); });
        rebuildMs = std::min(rebuildMs, CorvickBench::milliseconds([&] { page.refresh(); }));
        floorMs = std::min(floorMs, CorvickBench::milliseconds([&] { floorSeen = floorPass(store, loop); }));
    }
    benchmark::DoNotOptimize(floorSeen);
    std::printf("job: %d rows shown (%d hidden), current step %s\n", page.conversation()->rowCount(),
                page.conversation()->hiddenCount(), qPrintable(page.currentStepId()));
    std::printf("%-40s %9.2f ms   floor %9.2f ms   ratio %.2f\n", "rebuild after a change to the job", rebuildMs,
                floorMs, rebuildMs / floorMs);

    // Another job's change and an armed tick move no rows and no page state.
    qlonglong pageSignals = 0, rows = 0, resets = 0;
    QObject::connect(&page, &Job::JobPageModel::pageChanged, [&pageSignals] { ++pageSignals; });
    QObject::connect(page.conversation(), &QAbstractItemModel::dataChanged, [&rows] { ++rows; });
    QObject::connect(page.conversation(), &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    store.editAllLoops([](QList<Loop> &loops) { loops.first().title = QStringLiteral("Changed elsewhere"); });
    page.refresh();
    page.approve()->refresh();
    std::printf("another job's change: %lld page signals, %lld row changes, %lld resets\n", pageSignals, rows, resets);
    return 0;
}

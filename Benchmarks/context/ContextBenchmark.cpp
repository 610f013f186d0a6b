// Context resolution speed on the store benchmark's data folder (1,000 open jobs, 4,000 steps,
// 2,000 conversations, 200,000 ledger messages) with a project index of 50 projects with 20 people
// and 5 places each, 5,000 scan observations and the vault benchmark's 10,000-note index:
// Resolver::resolve per job with the memory, conversation, provisional and both vault providers,
// each job's input made from the store as an agent job makes it. Printed beside a floor measured
// in the same run: the note look-ups and passage queries the two vault providers issue for the same
// job, made bare against the same index, plus one pass over the observations.
//
// Usage: context_benchmark [JOBS-MEASURED]   (default 100 of the 1,000 jobs)
#include "Support/BestTime.hpp"
#include "Support/StoreDataset.hpp"
#include "Support/VaultNotes.hpp"

#include "CorvickCore/Context/BuiltInProviders.hpp"
#include "CorvickCore/Context/MemoryFacts.hpp"
#include "CorvickCore/Context/Resolver.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Vault/VaultProviders.hpp"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace Corvick;
using namespace CorvickBench;

namespace {

// Times context resolution over a sample of jobs, then a floor over the same sample. The data
// hangs together by arithmetic: projects, observations and jobs are built apart, and each spells
// the same identifiers, addresses and phones from the same index numbers, so a changed pattern has
// to change in all of them. The notes and the vault settings are written before the connector
// exists, and the index and the store are filled before either timing starts. Both timed loops add
// up what they find, which keeps their work in use.
constexpr int kJobs = 1'000;
// kProjects * kPeople equals kJobs (50 * 20 = 1,000), so each job gets a person of its own. With
// more jobs than people, tieJobs would name projects from P50 on, which makeProjects doesn't
// build.
constexpr int kProjects = 50;
constexpr int kPeople = 20;
constexpr int kPlaces = 5;
constexpr int kObservations = 5'000;
constexpr int kNotes = 10'000;

// Pads n to seven digits: phone(27) is +15550000027.
QString phone(int n)
{
    return QStringLiteral("+1555%1").arg(n, 7, 10, QLatin1Char('0'));
}

ProjectIndex makeProjects()
{
    ProjectIndex index;
    for (int p = 0; p < kProjects; ++p) {
        Project project;
        project.id = QStringLiteral("P%1").arg(p);
        project.name = QStringLiteral("Project %1").arg(p);
        // Places come before people because each person's relationship takes its place identifier
        // from this list.
        for (int l = 0; l < kPlaces; ++l)
            project.places.append(Place{project.id,
                                        QStringLiteral("P%1-L%2").arg(p).arg(l),
                                        QStringLiteral("%1 Elm Street %2").arg(l + 1).arg(p),
                                        {}});
        for (int n = 0; n < kPeople; ++n) {
            Person person;
            person.id = QStringLiteral("P%1-N%2").arg(p).arg(n);
            person.name = QStringLiteral("Person %1 %2").arg(p).arg(n);
            // The number runs on across projects, so no two people share a phone: person 7 of
            // project 1 has number 27, the same as the index of the job tied to that person.
            person.endpoints = {Endpoint(std::nullopt, Endpoint::Kind::phone, phone(p * kPeople + n))};
            Relationship relationship;
            // People 0, 4, 8, 12 and 16 are owners and fall on places 0, 4, 3, 2 and 1, so each
            // place has one owner and three tenants. This holds because 4 and kPlaces share no
            // factor.
            relationship.role = n % 4 == 0 ? Relationship::Role::owner : Relationship::Role::tenant;
            relationship.place = project.places.at(n % kPlaces).id;
            relationship.projectID = project.id;
            person.relationships = {relationship};
            project.people.append(person);
        }
        project.playbook = {PlaybookRule{std::nullopt, QStringLiteral("r%1").arg(p), QStringLiteral("maintenance"),
                                         std::nullopt, QStringLiteral("Send repairs to owner"),
                                         Relationship::Role::owner, std::nullopt}};
        index.projects.append(project);
    }
    return index;
}

QList<Observation> makeObservations()
{
    QList<Observation> observations;
    for (int o = 0; o < kObservations; ++o) {
        Observation observation;
        observation.id = QStringLiteral("O%1").arg(o);
        // The cast isn't range-checked; it takes the values 0 to 7 in turn.
        observation.kind = Observation::Kind(o % 8);
        observation.name = QStringLiteral("Someone %1").arg(o);
        // 7 shares no factor with the 1,000 phones, so the 5,000 observations name each phone
        // exactly five times. The phone's owner need not belong to the observation's project:
        // observation 1 names phone 7, of project 0, but carries P1.
        observation.endpoints = {phone(o * 7 % (kProjects * kPeople))};
        observation.projectID = QStringLiteral("P%1").arg(o % kProjects);
        // Every third observation has an address, spelled as makeProjects spells it and lying in
        // the observation's own project: observation 12 gets "3 Elm Street 12", which is place
        // P12-L2.
        if (o % 3 == 0)
            observation.placeAddress = QStringLiteral("%1 Elm Street %2").arg(o % kPlaces + 1).arg(o % kProjects);
        observation.role = Relationship::Role::owner;
        observation.requestType = RequestType::maintenance;
        observation.text = QStringLiteral("Owner decides on repairs");
        observation.evidence = {EvidenceRef{QStringLiteral("m"), QStringLiteral("c"), StoreDataset::at(o)}};
        observations.append(observation);
    }
    return observations;
}

// Ties the dataset's jobs to the project index: job j's handle is the phone of person j (project
// j / 20), so it is about that person's place, and its message asks for a repair.
void tieJobs(StoreDataset::Records &records)
{
    for (int j = 0; j < records.loops.size(); ++j) {
        Loop &loop = records.loops[j];
        // Job 47 gives p = 2 and n = 7, so it is tied to person P2-N7 at place P2-L2, the place
        // makeProjects gave that person.
        const int p = j / kPeople;
        const int n = j % kPeople;
        // p * kPeople + n is j again, so this stops the run unless the dataset gave job j the
        // phone of person j; otherwise handle and personID would point to different people.
        if (loop.handle != phone(p * kPeople + n))
            qFatal("the dataset's handles no longer follow the people's phones");
        loop.projectID = QStringLiteral("P%1").arg(p);
        loop.placeID = QStringLiteral("P%1-L%2").arg(p).arg(n % kPlaces);
        loop.personID = QStringLiteral("P%1-N%2").arg(p).arg(n);
        loop.transcript = QStringLiteral("The kitchen sink at unit %1 needs a repair before Monday.").arg(j);
        loop.lastMessage = *loop.transcript;
    }
}

// A topic note per project in the rules folder, among the generated notes.
void writeTopicNotes(const QString &root)
{
    QDir().mkpath(root + QStringLiteral("/Rules"));
    for (int p = 0; p < kProjects; ++p) {
        // The file name is the project's name from makeProjects, the name bareVaultQueries asks
        // the index for.
        QFile file(root + QStringLiteral("/Rules/Project %1.md").arg(p));
        const QByteArray text = "# Project " + QByteArray::number(p) +
                                "\n\n## Repairs\nThe owner decides on every repair.\n\n## Rent\nRent is due monthly.\n";
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("cannot write a topic note");
    }
}

// What the two vault providers ask of the index for one job, asked directly.
qint64 bareVaultQueries(VaultKit::VaultIndex &index, const ProjectIndex &projects, const Project &project)
{
    qint64 found = 0;
    if (const auto note = index.note(project.name)) {
        ++found;
        found += index.passages(project.name, 20).size();
    }
    // Goes through all projects, not just the job's: 50 * (1 + 20 + 5) = 1,300 look-ups per job,
    // besides the one above. A name without a note adds nothing to the count but still costs its
    // look-up.
    for (const Project &each : projects.projects) {
        found += index.note(each.name).has_value();
        for (const Person &person : each.people)
            found += index.note(person.name).has_value();
        for (const Place &place : each.places)
            found += index.note(place.address).has_value();
    }
    return found;
}

// Scans the whole list for each job, with no early exit; each match adds one.
qint64 observationPass(const QList<Observation> &observations, const QString &projectID)
{
    qint64 seen = 0;
    for (const Observation &observation : observations)
        seen += observation.status == Observation::Status::provisional && observation.projectID == projectID;
    return seen;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that isn't a number reads as 0 and is raised to 1, so it measures a single job.
    const int measured = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    // Declared before the store and the connector, so it is destroyed after them and the directory
    // outlasts its users.
    QTemporaryDir folder;
    const QString home = folder.filePath(QStringLiteral("home"));
    const QString notes = folder.filePath(QStringLiteral("notes"));
    StoreDataset::Size size;
    size.jobs = kJobs;
    const std::unique_ptr<Store> opened = StoreDataset::open(home, size, tieJobs);
    Store &store = *opened;
    std::printf("generating %d notes, %d projects, %d observations…\n", kNotes, kProjects, kObservations);
    std::fflush(stdout);
    BenchSupport::generateVault(notes, kNotes);
    writeTopicNotes(notes);
    QFile settings(home + QStringLiteral("/vault.json"));
    if (!settings.open(QIODevice::WriteOnly) ||
        settings.write(R"({"folders":[")" + notes.toUtf8() + R"("],"rulesFolders":["Rules"]})") < 0)
        qFatal("cannot write vault.json");
    // Flushes the settings before the connector is made on the same folder; the file object lives
    // until main ends, so the text could otherwise still sit in its buffer.
    settings.close();
    auto connector = std::make_shared<VaultConnector>(home);
    // Indexing happens here, outside both timings, and the floor later queries this same index.
    connector->index().reindexAll();

    store.setProjects(makeProjects());
    store.setObservations(makeObservations());
    for (int p = 0; p < kProjects; ++p)
        store.memory().append(MemoryFacts::make(MemoryScope::project(QStringLiteral("P%1").arg(p)),
                                                RequestType::maintenance, SlotName::history,
                                                R"(["Fixed the sink last spring"])", StoreDataset::at(p)));

    // The providers an agent job resolves with while a vault is open.
    const Resolver resolver({std::make_shared<MemoryProvider>(), std::make_shared<ConversationProvider>(),
                             std::make_shared<ProvisionalProvider>(store.observations()),
                             std::make_shared<VaultProvider>(connector),
                             std::make_shared<VaultMappingProvider>(connector)});

    const QList<Loop> &jobs = store.loops();
    if (jobs.size() != kJobs)
        qFatal("the dataset holds %lld jobs", qlonglong(jobs.size()));
    // Whole-number division spreads the sample over all projects but can measure more jobs than
    // asked: 300 gives a step of 3 and 334 jobs. The count below is therefore taken with the timed
    // loops' own stepping, and both averages divide by it.
    const int step = std::max(1, kJobs / measured);
    int count = 0;
    for (int j = 0; j < kJobs; j += step)
        ++count;

    qint64 filled = 0;
    const double resolveMs =
        milliseconds([&] {
            for (int j = 0; j < kJobs; j += step) {
                // Making the input from the store is part of the timed work, and waitFor blocks
                // until the task has finished, so jobs are resolved one after another.
                const ContextFrame frame = QCoro::waitFor(resolver.resolve(
                    ResolverInput::fromLoop(jobs.at(j), store.projects(), store.memory(), store.loops())));
                // A failed provider ends the run, since a frame it didn't contribute to would make
                // the average misleading.
                if (frame.providerIssues)
                    qFatal("a provider failed: %s", qPrintable(frame.providerIssues->join(QStringLiteral("; "))));
                filled += frame.playbook.has_value() + frame.decisionOwner.has_value() + frame.about.has_value();
            }
        }) /
        count;

    qint64 found = 0;
    const double floorMs = milliseconds([&] {
                               for (int j = 0; j < kJobs; j += step) {
                                   // This look-up is inside the timing, so it counts towards the
                                   // floor.
                                   const Project *project = findProject(store.projects(), jobs.at(j).projectID);
                                   if (!project)
                                       qFatal("job %d has no project", j);
                                   found += bareVaultQueries(connector->index(), store.projects(), *project);
                                   found += observationPass(store.observations(), project->id);
                               }
                           }) /
                           count;
    // Without a use of the two sums, the compiler could drop work whose results go nowhere.
    benchmark::DoNotOptimize(filled);
    benchmark::DoNotOptimize(found);

    std::printf("(%d of %d jobs measured)\n", count, kJobs);
    reportMilliseconds("resolve per job", resolveMs, floorMs);
    return 0;
}

// People screen benchmark on the store benchmark's data folder (2,000 conversations, 200,000
// messages, 10,000 jobs) with 500 known people holding the addresses of the first 500
// conversations. Each figure beside a floor measured in the same run:
// (a) the view-model's rebuild after one store change vs PeopleDirectory::input plus build alone;
// (b) one search keystroke vs PeopleQuery::matches over the same rows.
#include "Corvick/UI/People/PeopleModel.hpp"
#include "Corvick/UI/People/PeopleViewModel.hpp"
#include "CorvickCore/People/FeatureModel.hpp"
#include "CorvickCore/People/PeopleDirectory.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "Support/BestTime.hpp"
#include "Support/Headless.hpp"
#include "Support/KnownPeople.hpp"
#include "Support/StoreDataset.hpp"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Corvick;

namespace {

constexpr int kKnown = 500;
constexpr int kRepeats = 7;

} // namespace

int main(int argc, char **argv)
{
    CorvickBench::useOffscreenUnlessSet();
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const std::unique_ptr<Store> opened = StoreDataset::open(dir.path());
    Store &store = *opened;
    CorvickBench::addKnownPeople(store, kKnown);
    FeatureModel features(store);
    People::PeopleModel people;
    People::PeopleViewModel vm(store, people, features, nullptr);
    vm.shown();

    // (a) One store change (a job's title), then the rebuild the change signal schedules.
    int change = 0;
    const auto touch = [&] {
        store.editAllLoops([&](QList<Loop> &loops) { loops.first().title = QStringLiteral("Leak %1").arg(++change); });
    };
    QList<PersonRow> rows;
    const auto buildRows = [&] {
        rows = PeopleDirectory::build(PeopleDirectory::input(store, people.names(), people.mine()));
    };
    // The floor lets go of the rows it built before, as the view-model's rebuild lets go of its
    // directory (and with it the jobs the change replaced): one untimed pass first, so that the
    // first timed one has rows of its own to replace and not rows the view-model still shares.
    touch();
    buildRows();
    const double floorRebuild = CorvickBench::bestMilliseconds(kRepeats, touch, buildRows);
    const double rebuild = CorvickBench::bestMilliseconds(kRepeats, touch, [&] { vm.refresh(); });

    // (b) A keystroke: the search text grows by one letter ("T", "Te", ...), alternating.
    const QStringList texts{QStringLiteral("Te"), QStringLiteral("Ten")};
    int typed = 0;
    qsizetype matched = 0;
    const double floorKeystroke = CorvickBench::bestMilliseconds(kRepeats, [&] {
        PeopleQuery query;
        query.text = texts.at(typed++ % 2);
        matched = 0;
        for (const PersonRow &row : rows)
            matched += query.matches(row);
    });
    benchmark::DoNotOptimize(matched);
    const double keystroke = CorvickBench::bestMilliseconds(kRepeats, [&] { vm.setText(texts.at(typed++ % 2)); });

    std::printf("%lld rows, %lld visible after the search\n", qlonglong(rows.size()), qlonglong(vm.visible().size()));
    std::printf("%-32s %9.2f ms   floor %9.2f ms   ratio %.2f (target <= 1.3)\n", "rebuild after a change", rebuild,
                floorRebuild, rebuild / floorRebuild);
    std::printf("%-32s %9.2f ms   floor %9.2f ms   ratio %.2f (target <= 1.5)\n", "search keystroke", keystroke,
                floorKeystroke, keystroke / floorKeystroke);
    return 0;
}

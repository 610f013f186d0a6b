// People directory benchmark on the store benchmark's data folder (2,000 conversations, 200,000
// messages, 10,000 jobs) with 500 known people holding the addresses of the first 500
// conversations: (a) PeopleDirectory::input, (b) PeopleDirectory::build. Beside a floor measured in
// the same run: one pass over endpoints, conversations and jobs reading the same fields (the
// latest message of each conversation from the message index), plus a sort of the rows by name.
// With "--dump FILE" it also writes every row, columns and open jobs in full, so that two builds
// can be compared (run both with QT_HASH_SEED=0).
#include "CorvickCore/People/PeopleDirectory.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "Support/BestTime.hpp"
#include "Support/KnownPeople.hpp"
#include "Support/StoreDataset.hpp"

#include <QCollator>
#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

using namespace Corvick;

namespace {

constexpr int kKnown = 500;
constexpr int kRepeats = 7;

// What the directory cannot avoid: every endpoint, conversation and job read once, each
// conversation's latest message looked up, and the rows sorted by name.
qint64 floorPass(const Store &store)
{
    qint64 seen = 0;
    QHash<QString, qsizetype> byEndpoint;
    for (const Endpoint &endpoint : store.endpoints())
        byEndpoint.insert(endpoint.id, endpoint.value.size() + endpoint.personIDs.size());
    QStringList names;
    names.reserve(byEndpoint.size());
    for (const Conversation &conversation : store.conversations()) {
        for (const QString &participant : conversation.participantIDs)
            seen += byEndpoint.value(participant);
        if (const std::optional<LedgerMessage> latest = store.messageIndex().latest(conversation.id))
            seen += latest->at.toSecsSinceEpoch() & 1;
        names.append(conversation.id);
    }
    for (const Loop &loop : store.loops())
        seen += int(loop.status) + loop.conversationIDs.size() + loop.personID.has_value() + loop.contact.size();
    QCollator collator{QLocale(QLocale::English, QLocale::UnitedStates)};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(names.begin(), names.end(),
                     [&collator](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return seen + names.size();
}

void dump(const QList<PersonRow> &rows, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return;
    }
    const auto list = [](const QStringList &items) { return items.join(QLatin1Char('|')).toUtf8(); };
    for (const PersonRow &row : rows) {
        file.write(row.id().toUtf8() + '\t' + row.name().toUtf8() + '\t' + (row.isKnown ? "known" : "seen") + '\t' +
                   list(row.roles) + '\t' + list(row.businessIDs) + '\t' + list(row.businessNames) + '\t' +
                   list(row.channels) + '\t' + list(row.conversationIDs) + '\t' +
                   (row.lastContact ? row.lastContact->toString(Qt::ISODateWithMs).toUtf8() : "-") + '\n');
        for (const Loop &loop : row.openJobs)
            file.write("  " + Json::compact(loop.toJson()) + '\n');
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const std::unique_ptr<Store> opened = StoreDataset::open(dir.path());
    Store &store = *opened;
    CorvickBench::addKnownPeople(store, kKnown);

    PeopleDirectory::Input input;
    QList<PersonRow> rows;
    qint64 floorSeen = 0;
    double inputMs = 1e300, buildMs = 1e300, floorMs = 1e300;
    for (int i = 0; i < kRepeats; ++i) {
        inputMs = std::min(inputMs, CorvickBench::milliseconds([&] { input = PeopleDirectory::input(store, {}, {}); }));
        buildMs = std::min(buildMs, CorvickBench::milliseconds([&] { rows = PeopleDirectory::build(input); }));
        floorMs = std::min(floorMs, CorvickBench::milliseconds([&] { floorSeen = floorPass(store); }));
    }
    benchmark::DoNotOptimize(floorSeen);
    qsizetype known = 0;
    for (const PersonRow &row : rows)
        known += row.isKnown;
    std::printf("%lld rows (%lld known)\n", qlonglong(rows.size()), qlonglong(known));
    std::printf("%-32s %9.2f ms   floor %9.2f ms   ratio %.2f\n", "peopleDirectoryInput", inputMs, floorMs,
                inputMs / floorMs);
    std::printf("%-32s %9.2f ms   floor %9.2f ms   ratio %.2f\n", "build", buildMs, floorMs, buildMs / floorMs);
    if (const qsizetype at = QCoreApplication::arguments().indexOf(QStringLiteral("--dump"));
        at >= 0 && at + 1 < QCoreApplication::arguments().size())
        dump(rows, QCoreApplication::arguments().at(at + 1));
    std::printf("%-32s %9.2f ms   floor %9.2f ms   ratio %.2f\n", "input + build", inputMs + buildMs, floorMs,
                (inputMs + buildMs) / floorMs);
    return 0;
}

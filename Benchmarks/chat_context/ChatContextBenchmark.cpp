// The chat field's "@" completion on the store benchmark's data folder (10,000 jobs, 2,000
// conversations) with 500 known people: (a) building the candidates when "@" is typed
// (ChatContext::choices plus folding the labels; the panel keeps its filter, so a label that
// stays in place keeps its folded text, and the first "@" folds every label), (b) the
// per-keystroke filter for "d", "da", "dana w" and "zzz", (c) the candidates after one job was
// edited, after a conversation moved, after a thread from a new address came in and after a rule
// of the project was edited (what the store keeps for the people list is then brought up to
// date). Beside floors measured in the same run: (a, c) copying every label, (b) indexOf of the
// folded query over labels folded beforehand, stopping at 8 hits.
#include "Corvick/UI/Chat/ChatChoiceFilter.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "Support/BestTime.hpp"
#include "Support/KnownPeople.hpp"
#include "Support/StoreDataset.hpp"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Corvick;

namespace {

constexpr int kKnown = 500;
constexpr int kRepeats = 7;
constexpr int kFilterRuns = 200;

// Names that share first names and surnames, so the filter's prefixes match many people.
QString personName(int i)
{
    static const char *first[] = {"Dana", "Dale", "Adam", "Maria", "Sam", "Priya", "Tom", "Lena", "Omar", "Ruth"};
    static const char *last[] = {"Whitfield", "Nguyen", "Okafor", "Lindqvist", "Reyes", "Dahl", "Moreau", "Park"};
    return QStringLiteral("%1 %2 %3")
        .arg(QString::fromLatin1(first[i % 10]), QString::fromLatin1(last[(i / 10) % 8]), QString::number(i));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const std::unique_ptr<Store> opened = StoreDataset::open(dir.path());
    Store &store = *opened;
    CorvickBench::addKnownPeople(store, kKnown, personName);

    ChatUI::ChatChoiceFilter filter;
    const double buildMs =
        CorvickBench::bestMilliseconds(kRepeats, [&] { filter.setChoices(ChatContext::choices(store, {}, {})); });
    const double firstMs = CorvickBench::bestMilliseconds(kRepeats, [&] {
        ChatUI::ChatChoiceFilter fresh;
        fresh.setChoices(ChatContext::choices(store, {}, {}));
        benchmark::DoNotOptimize(fresh);
    });
    // The store keeps the people index while the people, endpoints and conversations stay as they
    // are, and the open jobs it links while the jobs do too: an edit of one job makes the next "@"
    // link the jobs again; a new conversation makes it build the index as well.
    int edits = 0;
    const double afterJobMs = CorvickBench::bestMilliseconds(
        kRepeats,
        [&] { store.editLoop(0, [&](Loop &loop) { loop.title = QStringLiteral("Edited %1").arg(++edits); }); },
        [&] { filter.setChoices(ChatContext::choices(store, {}, {})); });
    const double afterConversationMs = CorvickBench::bestMilliseconds(
        kRepeats,
        [&] {
            store.editConversations([](QList<Conversation> &conversations) {
                conversations.first().lastActivityAt =
                    conversations.first().lastActivityAt.value_or(QDateTime()).addSecs(1);
            });
        },
        [&] { filter.setChoices(ChatContext::choices(store, {}, {})); });
    // A rule of the project edited: the project index changes, its people and names do not.
    PlaybookRule rule;
    rule.id = QStringLiteral("bench-rule");
    rule.trigger = QStringLiteral("A tenant reports a leak");
    store.editableProjects().projects.first().playbook.append(rule);
    int ruleEdits = 0;
    const double afterRuleMs = CorvickBench::bestMilliseconds(
        kRepeats,
        [&] {
            store.editableProjects().projects.first().playbook.last().action =
                QStringLiteral("Call the plumber (%1)").arg(++ruleEdits);
        },
        [&] { filter.setChoices(ChatContext::choices(store, {}, {})); });
    // A thread from an address never seen before: a new endpoint and conversation, a new row.
    int threads = 0;
    const double afterThreadMs = CorvickBench::bestMilliseconds(
        kRepeats,
        [&] {
            ThreadCtx thread;
            thread.id = QStringLiteral("bench-thread-%1").arg(++threads);
            thread.handle = QStringLiteral("+1555019%1").arg(threads, 4, 10, QLatin1Char('0'));
            Entry entry;
            entry.at = QDateTime::currentDateTimeUtc();
            entry.text = QStringLiteral("Are you around?");
            thread.entries = {entry};
            (void)store.observe(thread);
        },
        [&] { filter.setChoices(ChatContext::choices(store, {}, {})); });
    QStringList labels;
    for (const ChatContextRef &choice : filter.choices())
        labels.append(choice.label);
    const double copyMs = CorvickBench::bestMilliseconds(kRepeats, [&] {
        QStringList copied;
        copied.reserve(labels.size());
        for (const QString &label : std::as_const(labels))
            copied.append(QString(label.constData(), label.size()));
        benchmark::DoNotOptimize(copied);
    });
    std::printf("%lld candidates\n", qlonglong(labels.size()));
    std::printf("%-24s %9.3f ms   floor %9.3f ms   ratio %.2f\n", "@ candidates", buildMs, copyMs, buildMs / copyMs);
    std::printf("%-24s %9.3f ms   floor %9.3f ms   ratio %.2f\n", "@ candidates, first @", firstMs, copyMs,
                firstMs / copyMs);
    std::printf("%-24s %9.3f ms   floor %9.3f ms   ratio %.2f\n", "@ after a job edit", afterJobMs, copyMs,
                afterJobMs / copyMs);
    std::printf("%-24s %9.3f ms   floor %9.3f ms   ratio %.2f\n", "@ after a new message", afterConversationMs, copyMs,
                afterConversationMs / copyMs);
    std::printf("%-24s %9.3f ms   floor %9.3f ms   ratio %.2f\n", "@ after a new address", afterThreadMs, copyMs,
                afterThreadMs / copyMs);
    std::printf("%-24s %9.3f ms   floor %9.3f ms   ratio %.2f\n", "@ after a rule edit", afterRuleMs, copyMs,
                afterRuleMs / copyMs);

    QStringList folded;
    for (const QString &label : std::as_const(labels))
        folded.append(Text::folded(label));
    for (const char *query : {"d", "da", "dana w", "zzz"}) {
        const QString typed = QString::fromUtf8(query);
        qsizetype hits = 0;
        const double filterMs = CorvickBench::bestMilliseconds(kRepeats, [&] {
            for (int i = 0; i < kFilterRuns; ++i) {
                const QList<ChatContextRef> found = filter.matches(typed, 8);
                hits = found.size();
                benchmark::DoNotOptimize(found);
            }
        });
        const double floorMs = CorvickBench::bestMilliseconds(kRepeats, [&] {
            for (int i = 0; i < kFilterRuns; ++i) {
                const QString needle = Text::folded(typed);
                int found = 0;
                for (qsizetype j = 0; j < folded.size() && found < 8; ++j)
                    found += folded.at(j).indexOf(needle) >= 0;
                benchmark::DoNotOptimize(found);
            }
        });
        std::printf("filter %-17s %9.4f ms   floor %9.4f ms   ratio %.2f   (%lld shown)\n",
                    (QStringLiteral("\"") + typed + QStringLiteral("\"")).toUtf8().constData(), filterMs / kFilterRuns,
                    floorMs / kFilterRuns, filterMs / floorMs, qlonglong(hits));
    }
    return 0;
}

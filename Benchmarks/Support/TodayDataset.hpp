// The Today benchmarks' data: the store benchmark's jobs spread over states, urgencies, times and
// the calendar, 1,000 held sends and seven freshness rows, all relative to one fixed instant.
#pragma once

#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "Support/StoreDataset.hpp"

#include <QTemporaryDir>

namespace TodayDataset {

using namespace Corvick;

inline constexpr int kHeld = 1'000;
inline const QDateTime kNow = StoreDataset::at(60'000);

// States, urgencies, times and sources spread so that every section and the linking have work.
inline void spread(StoreDataset::Records &records)
{
    static const LoopState states[] = {LoopState::needsYou,      LoopState::working,  LoopState::sent,
                                       LoopState::waitingOnThem, LoopState::promised, LoopState::readyForYou};
    for (qsizetype j = 0; j < records.loops.size(); ++j) {
        Loop &loop = records.loops[j];
        loop.state = states[j % 6];
        if (j % 50 == 0)
            loop.urgency = Urgency::priority;
        else if (j % 7 == 0)
            loop.urgency = Urgency::high;
        if (j % 4 == 0)
            loop.dueAt = kNow.addSecs((j % 200) * 3600 - 36'000);
        if (j % 20 == 0) {
            loop.source = Source::calendar;
            loop.title = QStringLiteral("Plumber visit at unit %1").arg(j);
        }
        if (j % 10 == 1)
            loop.startsAt = kNow.addSecs((j % 150) * 3600);
        if (j % 9 == 0) {
            loop.status = Loop::Status::done;
            loop.updatedAt = kNow.addSecs(-(j % 500) * 60);
        }
        if (j % 33 == 0)
            loop.snoozedUntil = kNow.addSecs(3600);
    }
    // A quarter of the jobs have their drafts decided, so they fall through to the other sections.
    for (Step &step : records.steps) {
        const int job = step.loopID->mid(1).toInt();
        if (job % 4 != 0)
            StepLifecycle::carryOver(step, StepStatus::sent);
    }
}

inline QList<Corvick::HeldSend> heldSends(const QList<Step> &steps)
{
    QList<HeldSend> sends;
    for (int i = 0; i < kHeld; ++i) {
        const Step &step = steps.at(qsizetype(i) * 37 % steps.size());
        HeldSend send;
        send.id = QStringLiteral("H%1").arg(i);
        send.stepID = step.id;
        send.revision = step.revision;
        send.payloadHash = QStringLiteral("sha256:%1").arg(i);
        send.heldSince = kNow.addSecs(-7200);
        send.releaseAt = kNow.addSecs((i % 100) * 600);
        if (i % 2 == 0)
            send.setKind(HeldSend::Kind::scheduled);
        if (i % 3 == 0) {
            send.state = HeldSend::State::sent;
            send.sentAt = kNow.addSecs(-(i % 90) * 60);
        }
        sends.append(send);
    }
    return sends;
}

inline QList<Corvick::SourceFreshness> freshness()
{
    QList<SourceFreshness> rows;
    const char *ids[] = {"imessage", "quo", "calendar", "mail", "slack", "basecamp", "projects"};
    for (int i = 0; i < 7; ++i) {
        SourceFreshness row;
        row.id = QString::fromLatin1(ids[i]);
        row.lastSuccessAt = kNow.addSecs(-i * 600);
        if (i == 4)
            row.lastError = QStringLiteral("Token expired");
        rows.append(row);
    }
    return rows;
}

// Generates the spread folder at `home` (of `size`), opens it with the held sends and freshness
// rows, and marks Today as last seen an hour before `kNow`.
inline std::unique_ptr<Store> open(const QString &home, Clock &clock = Clock::system(),
                                   const StoreDataset::Size &size = {})
{
    std::unique_ptr<Store> store = StoreDataset::open(home, size, spread, clock);
    store->setHeldSends(heldSends(store->steps()));
    store->setFreshness(freshness());
    store->todayLastSeen() = kNow.addSecs(-3600);
    return store;
}

// The spread folder in a temporary directory, its store on a clock standing at `kNow`, for the
// screens' benchmarks (made after the application object).
struct Folder
{
    QTemporaryDir dir;
    ManualClock clock{kNow};
    std::unique_ptr<Store> store = open(dir.path(), clock);
};

} // namespace TodayDataset

// Builders of the records the presenters read: jobs, steps and held sends around a fixed "now"
// (Wednesday 2026-03-04 15:00 UTC), and a digest built with the Today screen's arguments.
#pragma once

#include "CorvickCore/Presenters/TodayBuilder.hpp"
#include "CorvickCore/Presenters/TodaySummaryWriting.hpp"

#include <QDateTime>
#include <QPromise>
#include <QStringList>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <utility>

namespace PresentersTest {

using namespace Corvick;

inline const QTimeZone kUTC = QTimeZone::utc();
inline const QDateTime kNow(QDate(2026, 3, 4), QTime(15, 0), kUTC);

inline QDateTime at(qint64 secondsFromNow)
{
    return kNow.addSecs(secondsFromNow);
}

inline Loop job(const QString &id, LoopState state = LoopState::needsYou)
{
    Loop loop;
    loop.id = id;
    loop.title = QStringLiteral("Job ") + id;
    loop.why = QStringLiteral("Because");
    loop.contact = QStringLiteral("Ana Lopez");
    loop.handle = QStringLiteral("+15550100");
    loop.state = state;
    loop.lastMessage = QStringLiteral("Hello");
    loop.createdAt = at(-86400);
    loop.updatedAt = at(-3600);
    loop.lastInboundAt = at(-3600);
    return loop;
}

template <typename Edit> Loop job(const QString &id, Edit edit)
{
    Loop loop = job(id);
    edit(loop);
    return loop;
}

inline Step draft(const QString &id, const QString &loopID, const QString &status = QStringLiteral("pending"))
{
    Step step;
    step.id = id;
    step.loopID = loopID;
    step.kind = StepKind::draft;
    step.status = status;
    step.channel = Channel::text;
    step.to = QStringLiteral("+15550100");
    step.body = QStringLiteral("On my way");
    step.createdAt = at(-600);
    return step;
}

inline Step question(const QString &id, const QString &loopID, const QString &status = QStringLiteral("pending"))
{
    Step step = draft(id, loopID, status);
    step.kind = StepKind::question;
    step.body = QStringLiteral("Who decides on requests here?");
    return step;
}

// The job as a failed agent run leaves it.
inline void failedRun(Loop &loop)
{
    loop.state = LoopState::needsInput;
    loop.agentState = QStringLiteral("failed");
}

inline Step wait(const QString &id, const QString &loopID, const QDateTime &nudgeAt,
                 const QString &status = QStringLiteral("watching"), const QString &name = QStringLiteral("Dana Reyes"))
{
    Step step;
    step.id = id;
    step.loopID = loopID;
    step.kind = StepKind::wait;
    step.status = status;
    step.createdAt = at(-300);
    StepWait record;
    record.name = name;
    record.asked = QStringLiteral("Can you come Thursday?");
    record.askedAt = at(-300);
    record.nudgeAt = nudgeAt;
    record.channels = QStringLiteral("texts");
    step.wait = record;
    return step;
}

inline HeldSend held(const QString &id, const QString &stepID, std::optional<HeldSend::Kind> kind,
                     HeldSend::State state, const QDateTime &releaseAt,
                     const std::optional<QDateTime> &sentAt = std::nullopt)
{
    HeldSend send;
    send.id = id;
    send.stepID = stepID;
    send.storedKind = kind;
    send.state = state;
    send.heldSince = at(-7200);
    send.releaseAt = releaseAt;
    send.sentAt = sentAt;
    return send;
}

struct Inputs
{
    QList<Loop> loops = {};
    QList<Step> steps = {};
    QList<HeldSend> held = {};
    QList<SourceFreshness> freshness = {};
    std::optional<QDateTime> lastSeenAt = {};
    qint64 limit = TodayBuilder::everything;
    ProjectIndex projects = {};
    QDateTime now = kNow;
    QTimeZone zone = kUTC;
    QList<SendAttempt> sendAttempts = {};

    [[nodiscard]] TodayDigest build() const
    {
        return TodayBuilder::build(loops, steps, freshness, held, sendAttempts, lastSeenAt, now, limit, projects, zone);
    }
};

inline QStringList ids(const QList<Loop> &loops)
{
    QStringList list;
    for (const Loop &loop : loops)
        list.append(loop.id);
    return list;
}

inline QStringList ids(const QList<HeldSend> &sends)
{
    QStringList list;
    for (const HeldSend &send : sends)
        list.append(send.id);
    return list;
}

// Where a job landed: "urgent", a section key, or "" for nowhere.
inline QString placeOf(const TodayDigest &digest, const QString &id)
{
    QStringList places;
    if (ids(digest.emergencies).contains(id))
        places.append(QStringLiteral("urgent"));
    for (const QString &key : TodayDigest::sectionOrder()) {
        if (ids(digest.sections.value(key).items).contains(id))
            places.append(key);
    }
    return places.join(QLatin1Char('+'));
}

// A briefing writer whose every write waits for the test to deliver its text; it keeps the
// cancellation token each write was given.
class GatedWriter final : public TodaySummaryWriting
{
public:
    QList<std::shared_ptr<QPromise<QString>>> pending;
    QList<ConnectorKit::CancelToken> tokens;

    QCoro::Task<QString> write(TodayDigest digest, ConnectorKit::CancelToken cancel) override
    {
        Q_UNUSED(digest);
        tokens.append(cancel);
        auto promise = std::make_shared<QPromise<QString>>();
        promise->start();
        pending.append(promise);
        QFuture<QString> future = promise->future();
        const QString text = co_await future;
        co_return text;
    }
    void deliver(qsizetype write, const QString &text)
    {
        pending[write]->addResult(text);
        pending[write]->finish();
    }
};

} // namespace PresentersTest

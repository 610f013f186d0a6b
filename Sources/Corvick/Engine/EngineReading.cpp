// The cycle's reading steps: the walk over the readers of Messages, the phone line and Mail, and the
// refresh of the conversations of jobs answered in the last half hour. A read never writes the
// saved cursors: it writes its reader's fields of the working cursors, which only a complete cycle
// writes back.
#include "Corvick/Engine/EngineCycle.hpp"

#include "Corvick/Engine/CycleReaders.hpp"
#include "Corvick/Engine/EngineLog.hpp"
#include "Corvick/Engine/EngineOutcome.hpp"
#include "CorvickCore/Store/Store.hpp"

namespace Corvick {

namespace {

const QString messagesID = QStringLiteral("imessage");

// A local database the system refuses to open is almost always missing Full Disk Access.
QString localReadLine(const QString &source, const QString &error)
{
    if (error.contains(u"authorization denied") || error.contains(u"unable to open"))
        return source + QStringLiteral(": grant Full Disk Access to Corvick");
    return source + QStringLiteral(": ") + error;
}

} // namespace

QCoro::Task<void> Engine::readSources(Cycle &cycle)
{
    std::vector<Reading> readings;
    if (cycle.config.imessage) {
        const bool fromStart = cycle.saved.imessageRowID == 0;
        readings.push_back({std::make_shared<MessagesCollection>(m_parts.messages, cycle.lookbackStart),
                            QStringLiteral("Messages"), QStringLiteral("iMessage"), true,
                            [&cycle, fromStart] { return fromStart && !readBefore(cycle.saved, messagesID); }});
    }
    if (std::shared_ptr<PhoneLine> client = quoSource(cycle.config)) {
        const bool unread = !cycle.saved.quoMsgCursor && !cycle.saved.quoCallCursor;
        readings.push_back({std::make_shared<PhoneLineCollection>(std::move(client), cycle.lookbackStart),
                            QStringLiteral("phone line"), QStringLiteral("Quo"), false, [unread] { return unread; }});
    }
    if (cycle.config.mail) {
        // The store's value after the read, not the working copy.
        readings.push_back({std::make_shared<MailCollection>(m_parts.mail, cycle.lookbackStart, cycle.config.myEmails),
                            QStringLiteral("Mail"), QStringLiteral("Mail"), true,
                            [this] { return !m_store.state().mailRowID; }});
        // Mail's database is read while Messages' is: the two reads share nothing, and their
        // results are still taken in order.
        Reading &mail = readings.back();
        mail.started = mail.reader->collect(cursorOf(m_store.state(), mail.reader->id()));
    }
    for (Reading &reading : readings)
        co_await readSource(cycle, reading);
}

QCoro::Task<void> Engine::readSource(Cycle &cycle, Reading &reading)
{
    const QString id = reading.reader->id();
    QCoro::Task<Collection> read = reading.started ? std::move(*std::exchange(reading.started, std::nullopt))
                                                   : reading.reader->collect(cursorOf(m_store.state(), id));
    Outcome<Collection> outcome = co_await attempt(std::move(read));
    ensureAlive(cycle.engine);
    if (outcome.value) {
        cycle.collected.append(outcome.value->threads);
        // Taken even when lower: a rebuilt database starts its rows again.
        keepCursor(cycle.working, id, outcome.value->cursor);
        m_store.recordFreshness(id, std::nullopt);
        for (const QString &line : std::as_const(outcome.value->warnings)) {
            qWarning(engineLog) << line;
            cycle.errors.append(line);
        }
        if (reading.firstRead())
            cycle.firstRun = true;
    } else {
        const QString error = describeError(outcome.error);
        qDebug(engineLog).noquote() << reading.traceName + QStringLiteral(": not read:") << error;
        m_store.recordFreshness(id, error);
        cycle.errors.append(reading.local ? localReadLine(reading.errorName, error)
                                          : reading.errorName + QStringLiteral(": ") + error);
        cycle.messageCheck = false;
    }
}

QCoro::Task<void> Engine::refreshOpenJobs(Cycle &cycle)
{
    QSet<QString> collectedIDs;
    for (const ThreadCtx &thread : cycle.collected)
        collectedIDs.insert(thread.id);
    const QDateTime cutoff = m_store.clock().now().addSecs(-1800);
    // Copies: jobs changed during a read do not change which jobs this pass visits.
    const QList<Loop> jobs = m_store.loops();
    const QList<qsizetype> sent = timedJobs().sent;
    for (const qsizetype position : sent) {
        const Loop &job = jobs.at(position);
        if (!(*job.sentAt > cutoff))
            continue;
        if (std::any_of(job.conversationIDs.cbegin(), job.conversationIDs.cend(),
                        [&](const QString &id) { return collectedIDs.contains(id); }))
            continue;
        Outcome<std::optional<ThreadCtx>> outcome;
        if (job.source == Source::imessage) {
            // The owner switched Messages off: its database is not read for any reason.
            if (!cycle.config.imessage)
                continue;
            std::shared_ptr<MessagesReader> reader = m_parts.messages;
            const QString handle = job.handle;
            QCoro::Task<std::optional<ThreadCtx>> read = off([reader, handle] {
                if (!reader)
                    notAvailable("Messages");
                return reader->thread(handle);
            });
            outcome = co_await attempt(std::move(read));
        } else if (job.source == Source::quo && job.lineId) {
            std::shared_ptr<PhoneLine> client = quoSource(cycle.config);
            if (!client)
                continue;
            QCoro::Task<std::optional<ThreadCtx>> read = client->refresh(*job.lineId, job.handle);
            outcome = co_await attempt(std::move(read));
        } else {
            continue;
        }
        ensureAlive(cycle.engine);
        // A failed refresh is silent: the job qualifies again next cycle while its send is recent.
        if (outcome.value && *outcome.value) {
            qDebug(engineLog).noquote() << "refreshed the conversation of answered job" << job.id;
            cycle.collected.append(**outcome.value);
        }
    }
}

} // namespace Corvick

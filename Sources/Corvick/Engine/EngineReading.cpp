// The cycle's reading steps: Messages, the phone line, Mail and the refresh of the conversations
// of jobs answered in the last half hour. A reading step never writes the saved cursors: it
// writes its own fields of the working cursors, which only a complete cycle writes back.
#include "Corvick/Engine/EngineCycle.hpp"

#include "Corvick/Engine/EngineLog.hpp"
#include "Corvick/Engine/EngineOutcome.hpp"
#include "CorvickCore/Store/Store.hpp"

namespace Corvick {

namespace {

const QString imessageID = QStringLiteral("imessage");

// A local database the system refuses to open is almost always missing Full Disk Access.
QString localReadLine(const QString &source, const QString &error)
{
    if (error.contains(u"authorization denied") || error.contains(u"unable to open"))
        return source + QStringLiteral(": grant Full Disk Access to Corvick");
    return source + QStringLiteral(": ") + error;
}

[[noreturn]] void notAvailable(const char *source)
{
    throw CorvickError(QString::fromUtf8(source) + QStringLiteral(" reading is not available in this build."));
}

} // namespace

QCoro::Task<void> Engine::readMessages(Cycle &cycle)
{
    if (!cycle.config.imessage) {
        cycle.messageCheck = true;
        cycle.firstRun = !cycle.saved.initialized;
        co_return;
    }
    const qint64 after = cycle.saved.imessageRowID;
    const std::optional<QDateTime> since = after == 0 ? std::optional(cycle.lookbackStart) : std::nullopt;
    std::shared_ptr<MessagesReader> reader = m_parts.messages;
    QCoro::Task<MessagesReader::Result> read = off([reader, after, since] {
        if (!reader)
            notAvailable("Messages");
        return reader->collect(after, since);
    });
    Outcome<MessagesReader::Result> outcome = co_await attempt(std::move(read));
    ensureAlive(cycle.engine);
    if (outcome.value) {
        qDebug(engineLog).noquote() << "Messages:" << outcome.value->threads.size() << "threads after row" << after
                                    << "up to" << outcome.value->maxRowID;
        cycle.collected.append(outcome.value->threads);
        // Taken even when lower: a rebuilt database starts its rows again.
        cycle.working.imessageRowID = outcome.value->maxRowID;
        m_store.recordFreshness(imessageID, std::nullopt);
        cycle.messageCheck = true;
        cycle.firstRun = !cycle.saved.initialized || (after == 0 && !readBefore(cycle.saved, imessageID));
        markRead(cycle.working, imessageID);
    } else {
        const QString error = describeError(outcome.error);
        qDebug(engineLog).noquote() << "Messages: not read:" << error;
        m_store.recordFreshness(imessageID, error);
        cycle.errors.append(localReadLine(QStringLiteral("iMessage"), error));
        cycle.messageCheck = false;
        cycle.firstRun = !cycle.saved.initialized;
    }
}

QCoro::Task<void> Engine::readPhoneLine(Cycle &cycle)
{
    std::shared_ptr<PhoneLine> client = quoSource(cycle.config);
    if (!client)
        co_return;
    const bool unread = !cycle.saved.quoMsgCursor && !cycle.saved.quoCallCursor;
    const std::optional<QDateTime> since = unread ? std::optional(cycle.lookbackStart) : std::nullopt;
    const Cursors &state = m_store.state();
    // Kept by records written since the ids at the cursors' seconds were kept; both or neither.
    const std::optional<PhoneLine::Seen> seen =
        state.quoMsgSeen && state.quoCallSeen ? std::optional(PhoneLine::Seen{*state.quoMsgSeen, *state.quoCallSeen})
                                              : std::nullopt;
    QCoro::Task<PhoneLine::Result> read = client->collect(state.quoMsgCursor, state.quoCallCursor, since, seen);
    Outcome<PhoneLine::Result> outcome = co_await attempt(std::move(read));
    ensureAlive(cycle.engine);
    if (outcome.value) {
        qDebug(engineLog).noquote() << "phone line:" << outcome.value->threads.size() << "threads";
        cycle.collected.append(outcome.value->threads);
        cycle.working.quoMsgCursor = outcome.value->msgCursor;
        cycle.working.quoCallCursor = outcome.value->callCursor;
        cycle.working.quoMsgSeen = outcome.value->seen.messages;
        cycle.working.quoCallSeen = outcome.value->seen.calls;
        m_store.recordFreshness(QStringLiteral("quo"), std::nullopt);
        if (outcome.value->skippedOlder) {
            const QString line = QStringLiteral("Quo: more than 500 new items since the last check; older ones "
                                                "were skipped. Run a history scan to read them.");
            qWarning(engineLog) << line;
            cycle.errors.append(line);
        }
        if (unread)
            cycle.firstRun = true;
    } else {
        const QString error = describeError(outcome.error);
        qDebug(engineLog).noquote() << "phone line: not read:" << error;
        m_store.recordFreshness(QStringLiteral("quo"), error);
        cycle.errors.append(QStringLiteral("Quo: ") + error);
        cycle.messageCheck = false;
    }
}

QCoro::Task<MailReader::Result> startMailRead(std::shared_ptr<MailReader> reader, qint64 after, QDateTime notBefore,
                                              QStringList extraMine)
{
    if (reader)
        reader->ensureRunning();
    return Engine::off([reader, after, notBefore, extraMine] {
        if (!reader)
            notAvailable("Mail");
        return reader->collect(after, notBefore, extraMine);
    });
}

QCoro::Task<void> Engine::readMail(Cycle &cycle)
{
    if (!cycle.config.mail)
        co_return;
    QCoro::Task<MailReader::Result> read = cycle.mailRead
                                               ? std::move(*std::exchange(cycle.mailRead, std::nullopt))
                                               : startMailRead(m_parts.mail, m_store.state().mailRowID.value_or(0),
                                                               cycle.lookbackStart, cycle.config.myEmails);
    Outcome<MailReader::Result> outcome = co_await attempt(std::move(read));
    ensureAlive(cycle.engine);
    if (outcome.value) {
        qDebug(engineLog).noquote() << "Mail:" << outcome.value->threads.size() << "threads up to row"
                                    << outcome.value->maxRowID;
        cycle.collected.append(outcome.value->threads);
        // The store's value after the read, not the working copy.
        if (!m_store.state().mailRowID)
            cycle.firstRun = true;
        cycle.working.mailRowID = outcome.value->maxRowID;
        m_store.recordFreshness(QStringLiteral("mail"), std::nullopt);
    } else {
        const QString error = describeError(outcome.error);
        qDebug(engineLog).noquote() << "Mail: not read:" << error;
        m_store.recordFreshness(QStringLiteral("mail"), error);
        cycle.errors.append(localReadLine(QStringLiteral("Mail"), error));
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

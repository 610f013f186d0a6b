// The cycle's reading: the one list of the readers the configuration switches on (Messages, the
// phone line, Mail, each work app, the calendar), walked step by step with one booking of a read,
// and the refresh of the conversations of jobs answered in the last half hour. A read never writes
// the saved cursors: it writes its reader's fields of the working cursors, which only a complete
// cycle writes back.
#include "Corvick/Engine/EngineCycle.hpp"

#include "Corvick/Engine/CycleReaders.hpp"
#include "Corvick/Engine/EngineLog.hpp"
#include "Corvick/Engine/EngineOutcome.hpp"
#include "CorvickCore/People/ContactNaming.hpp"
#include "CorvickCore/Platform/ContactNames.hpp"
#include "CorvickCore/Platform/SecretStore.hpp"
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

QSet<QString> knownConversations(const QList<Loop> &loops)
{
    QSet<QString> ids;
    for (const Loop &loop : loops) {
        for (const QString &id : loop.conversationIDs)
            ids.insert(id);
    }
    return ids;
}

// The owner-facing text of a work app's failed read; none for a deferral, which leaves no trace.
std::optional<QString> workAppFailure(const std::exception_ptr &error, const SourceConnector &connector)
{
    try {
        std::rethrow_exception(error);
    } catch (const SourceConnectorError &failure) {
        if (failure.kind() == SourceConnectorError::Kind::deferred)
            return std::nullopt;
        return failure.description();
    } catch (const SecretStoreUnavailable &failure) {
        return failure.message();
    } catch (...) {
        return QStringLiteral("Couldn't check ") + connector.displayName() + QStringLiteral(".");
    }
}

void setEntry(std::optional<QMap<QString, QString>> &map, const QString &key, const QString &value)
{
    if (!map)
        map = QMap<QString, QString>();
    map->insert(key, value);
}

void removeEntry(std::optional<QMap<QString, QString>> &map, const QString &key)
{
    if (map)
        map->remove(key);
}

} // namespace

std::vector<Engine::Reading> Engine::readers(const Cycle &cycle)
{
    std::vector<Reading> readings;
    // A stand-in collector replaces the message sources' readers.
    if (!m_parts.messageCollector) {
        if (cycle.config.imessage) {
            const bool fromStart = cycle.saved.imessageRowID == 0;
            const Cursors &saved = cycle.saved;
            readings.push_back({std::make_shared<MessagesCollection>(m_parts.messages, cycle.lookbackStart),
                                ReadStep::messages, QStringLiteral("Messages"), QStringLiteral("iMessage"), true,
                                [&saved, fromStart] { return fromStart && !readBefore(saved, messagesID); }});
        }
        if (std::shared_ptr<PhoneLine> client = quoSource(cycle.config)) {
            const bool unread = !cycle.saved.quoMsgCursor && !cycle.saved.quoCallCursor;
            readings.push_back({std::make_shared<PhoneLineCollection>(std::move(client), cycle.lookbackStart),
                                ReadStep::messages, QStringLiteral("phone line"), QStringLiteral("Quo"), false,
                                [unread] { return unread; }});
        }
        if (cycle.config.mail) {
            // Mail's database is read while Messages' is: the two reads share nothing, and their
            // results are still taken in order. A first read asks the store's value after the read,
            // not the working copy.
            readings.push_back(
                {std::make_shared<MailCollection>(m_parts.mail, cycle.lookbackStart, cycle.config.myEmails),
                 ReadStep::messages, QStringLiteral("Mail"), QStringLiteral("Mail"), true,
                 [this] { return !m_store.state().mailRowID; }, true});
        }
    }

    // The work apps' readers are rebuilt only when the connected work apps change, so what a reader
    // keeps in memory between cycles survives as long as its configuration does.
    if (m_cachedWorkApps != cycle.config.workApps) {
        m_workConnectors =
            m_parts.workApps ? m_parts.workApps(cycle.config) : QList<std::shared_ptr<SourceConnector>>();
        m_cachedWorkApps = cycle.config.workApps;
    }
    const QList<std::shared_ptr<SourceConnector>> connectors =
        m_parts.sourceConnectors ? *m_parts.sourceConnectors : m_workConnectors;
    for (const std::shared_ptr<SourceConnector> &connector : connectors) {
        const QString id = connector->id();
        readings.push_back({connector, ReadStep::workApps, QStringLiteral("work app ") + connector->displayName(),
                            connector->displayName(), false,
                            [this, id] {
                                const Cursors &stored = m_store.state();
                                return !cursorOf(stored, id) && !readBefore(stored, id);
                            },
                            false, std::nullopt, connector});
    }

    if (cycle.config.calendar) {
        std::shared_ptr<SourceReader> calendar =
            m_parts.calendar ? m_parts.calendar : std::make_shared<MeetingCalendar>(*this, cycle.config);
        readings.push_back({std::move(calendar), ReadStep::calendar, QStringLiteral("calendar"),
                            QStringLiteral("Calendar"), false, [] { return false; }});
    }
    return readings;
}

QCoro::Task<void> Engine::readSources(Cycle &cycle, ReadStep step)
{
    for (Reading &reading : cycle.readings) {
        if (reading.step == step && reading.early)
            reading.started = reading.reader->collect(cursorOf(m_store.state(), reading.reader->id()));
    }
    for (Reading &reading : cycle.readings) {
        if (reading.step == step)
            co_await readSource(cycle, reading);
    }
    if (step == ReadStep::workApps)
        noteWorkAppFreshness(cycle);
}

QCoro::Task<void> Engine::readSource(Cycle &cycle, Reading &reading)
{
    const QString id = reading.reader->id();
    if (reading.workApp)
        reading.workApp->setKnownConversations(knownConversations(m_store.loops()));
    QCoro::Task<Collection> read = reading.started ? std::move(*std::exchange(reading.started, std::nullopt))
                                                   : reading.reader->collect(cursorOf(m_store.state(), id));
    Outcome<Collection> outcome = co_await attempt(std::move(read));
    ensureAlive(cycle.engine);
    if (outcome.value) {
        if (reading.firstRead())
            cycle.firstRun = true;
        if (reading.workApp) {
            qDebug(engineLog).noquote() << "work app" << id + QLatin1Char(':') << outcome.value->threads.size()
                                        << "threads";
            removeEntry(cycle.working.connectorReconnect, id);
            removeEntry(m_store.state().connectorReconnect, id);
        } else {
            m_store.recordFreshness(id, std::nullopt);
        }
        cycle.collected.append(outcome.value->threads);
        // Taken even when lower: a rebuilt database starts its rows again.
        keepCursor(cycle.working, id, outcome.value->cursor);
        for (const QString &line : std::as_const(outcome.value->warnings)) {
            qWarning(engineLog) << line;
            cycle.errors.append(line);
        }
        co_return;
    }
    if (reading.workApp) {
        const std::optional<QString> text = workAppFailure(outcome.error, *reading.workApp);
        if (!text)
            co_return;
        cycle.workAppErrors.insert(toWord(reading.workApp->source()), *text);
        cycle.errors.append(reading.errorName + QStringLiteral(": ") + *text);
        qWarning(engineLog) << "work app" << reading.workApp->displayName() << "failed:" << *text;
        if (reading.workApp->status() == ConnectorStatus::needsReconnect) {
            setEntry(cycle.working.connectorReconnect, id, *text);
            setEntry(m_store.state().connectorReconnect, id, *text);
        }
        co_return;
    }
    const QString error = describeError(outcome.error);
    qDebug(engineLog).noquote() << reading.traceName + QStringLiteral(": not read:") << error;
    m_store.recordFreshness(id, error);
    cycle.errors.append(reading.local ? localReadLine(reading.errorName, error)
                                      : reading.errorName + QStringLiteral(": ") + error);
    // A message source not read may hold replies this check has not seen.
    if (reading.step == ReadStep::messages)
        cycle.messageCheck = false;
}

void Engine::noteWorkAppFreshness(Cycle &cycle)
{
    QList<std::shared_ptr<SourceConnector>> connectors;
    QStringList sources;
    for (const Reading &reading : cycle.readings) {
        if (!reading.workApp)
            continue;
        connectors.append(reading.workApp);
        const QString source = toWord(reading.workApp->source());
        if (!sources.contains(source))
            sources.append(source);
    }
    for (const QString &source : std::as_const(sources)) {
        const auto error = cycle.workAppErrors.constFind(source);
        m_store.recordFreshness(source, error == cycle.workAppErrors.cend() ? std::nullopt : std::optional(*error));
        std::optional<QString> note;
        for (const std::shared_ptr<SourceConnector> &connector : std::as_const(connectors)) {
            if (toWord(connector->source()) == source) {
                note = connector->collectionNote();
                if (note)
                    break;
            }
        }
        m_store.editFreshness([&](QList<SourceFreshness> &records) {
            for (SourceFreshness &record : records) {
                if (record.id == source)
                    record.collectionNote = note;
            }
        });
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

QCoro::Task<void> Engine::nameKnownSenders(Cycle &cycle)
{
    const QStringList handles = m_naming.handles(m_store);
    // The name the owner gave someone in People is his own word on who a number is; the address
    // book is asked only for the numbers People does not name.
    QHash<QString, QString> names = ContactNaming::peopleNames(m_store, handles);
    QStringList asked;
    for (const QString &handle : handles)
        if (!names.contains(handle))
            asked.append(handle);
    if (m_parts.contacts && !asked.isEmpty()) {
        // The address book may be read again for the lookup: off the main thread.
        std::shared_ptr<ContactNames> contacts = m_parts.contacts;
        QCoro::Task<QHash<QString, QString>> lookup = off([contacts, asked] {
            QHash<QString, QString> found;
            for (const QString &handle : asked)
                if (const std::optional<QString> name = contacts->name(handle))
                    found.insert(handle, *name);
            return found;
        });
        names.insert(co_await std::move(lookup));
        ensureAlive(cycle.engine);
    }
    // Read from the list as it is now, which may have changed during the lookup. Jobs named before
    // their parties were (by an earlier check, or by their thread) have their parties named too.
    m_naming.nameJobs(m_store, names);
}

} // namespace Corvick

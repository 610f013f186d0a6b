// The cycle's work-app step: every connected Slack workspace and Basecamp account, read one after
// another from its saved cursor. New cursors go to the working cursors only; reconnect notices go
// to the store at once, so the recording step's save keeps them even in an incomplete cycle.
#include "Corvick/Engine/EngineCycle.hpp"

#include "Corvick/Engine/EngineLog.hpp"
#include "Corvick/Engine/EngineOutcome.hpp"
#include "CorvickCore/Platform/SecretStore.hpp"
#include "CorvickCore/SourceConnector/SourceConnector.hpp"
#include "CorvickCore/Store/Store.hpp"

namespace Corvick {

namespace {

QSet<QString> knownConversations(const QList<Loop> &loops)
{
    QSet<QString> ids;
    for (const Loop &loop : loops) {
        for (const QString &id : loop.conversationIDs)
            ids.insert(id);
    }
    return ids;
}

std::optional<QString> savedCursor(const Cursors &cursors, const QString &connectorID)
{
    if (!cursors.connectorCursors)
        return std::nullopt;
    const auto found = cursors.connectorCursors->constFind(connectorID);
    if (found == cursors.connectorCursors->cend())
        return std::nullopt;
    return *found;
}

// The owner-facing text of a failed read; none for a deferral, which leaves no trace.
std::optional<QString> failureText(const std::exception_ptr &error, const SourceConnector &connector)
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

QCoro::Task<void> Engine::readWorkApps(Cycle &cycle)
{
    // The readers are rebuilt only when the connected work apps change, so what a reader keeps in
    // memory between cycles survives as long as its configuration does.
    if (m_cachedWorkApps != cycle.config.workApps) {
        m_workConnectors =
            m_parts.workApps ? m_parts.workApps(cycle.config) : QList<std::shared_ptr<SourceConnector>>();
        m_cachedWorkApps = cycle.config.workApps;
    }
    // A copy: a rebuild during a read must not change the list being read.
    const QList<std::shared_ptr<SourceConnector>> connectors =
        m_parts.sourceConnectors ? *m_parts.sourceConnectors : m_workConnectors;
    if (connectors.isEmpty())
        co_return;

    QMap<QString, QString> errorsBySource;
    for (const std::shared_ptr<SourceConnector> &connector : connectors) {
        connector->setKnownConversations(knownConversations(m_store.loops()));
        const QString id = connector->id();
        QCoro::Task<Collection> read = connector->collect(savedCursor(m_store.state(), id));
        Outcome<Collection> outcome = co_await attempt(std::move(read));
        ensureAlive(cycle.engine);
        Cursors &stored = m_store.state();
        if (outcome.value) {
            // A reader that keeps no cursor is still a first read only once.
            if (!savedCursor(stored, id) && !readBefore(stored, id))
                cycle.firstRun = true;
            qDebug(engineLog).noquote() << "work app" << id + QLatin1Char(':') << outcome.value->threads.size()
                                        << "threads";
            cycle.collected.append(outcome.value->threads);
            if (!cycle.working.connectorCursors)
                cycle.working.connectorCursors = QMap<QString, QString>();
            if (outcome.value->cursor)
                cycle.working.connectorCursors->insert(id, *outcome.value->cursor);
            else
                cycle.working.connectorCursors->remove(id);
            markRead(cycle.working, id);
            removeEntry(cycle.working.connectorReconnect, id);
            removeEntry(stored.connectorReconnect, id);
            continue;
        }
        const std::optional<QString> text = failureText(outcome.error, *connector);
        if (!text)
            continue;
        errorsBySource.insert(toWord(connector->source()), *text);
        cycle.errors.append(connector->displayName() + QStringLiteral(": ") + *text);
        qWarning(engineLog) << "work app" << connector->displayName() << "failed:" << *text;
        if (connector->status() == ConnectorStatus::needsReconnect) {
            setEntry(cycle.working.connectorReconnect, id, *text);
            setEntry(stored.connectorReconnect, id, *text);
        }
    }

    QStringList sources;
    for (const std::shared_ptr<SourceConnector> &connector : connectors) {
        const QString source = toWord(connector->source());
        if (!sources.contains(source))
            sources.append(source);
    }
    for (const QString &source : std::as_const(sources)) {
        const auto error = errorsBySource.constFind(source);
        m_store.recordFreshness(source, error == errorsBySource.cend() ? std::nullopt : std::optional(*error));
        std::optional<QString> note;
        for (const std::shared_ptr<SourceConnector> &connector : connectors) {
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

} // namespace Corvick

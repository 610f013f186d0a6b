// The working values of one check cycle, shared by the files that hold its steps.
#pragma once

#include "Corvick/Engine/Engine.hpp"
#include "CorvickCore/Platform/SourceReader.hpp"
#include "CorvickCore/SourceConnector/SourceConnector.hpp"

#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace Corvick {

// One reader as the cycle walks it: the step of the cycle that reads it, and what a read of it means
// for the cycle besides its threads and its cursor.
struct Engine::Reading
{
    std::shared_ptr<SourceReader> reader;
    ReadStep step = ReadStep::messages;
    // How its failures are traced ("Messages") and said in the check's errors ("iMessage").
    QString traceName;
    QString errorName;
    // A local database: a refused open says which access to grant.
    bool local = false;
    // Whether a successful read makes the cycle a first run; asked once the read is done.
    std::function<bool()> firstRead;
    // Read on the pool from the start of its step, while the readers before it are read.
    bool early = false;
    // Its read, when it was started before the walk reached it.
    std::optional<QCoro::Task<Collection>> started = std::nullopt;
    // A work app's reader (the same object as `reader`): told the conversations the jobs hold, its
    // failures said in its own words (a deferral not at all), a refused token kept as a reconnect
    // notice, and its freshness kept per app rather than per reader.
    std::shared_ptr<SourceConnector> workApp = nullptr;
};

struct Engine::Cycle
{
    // Checked after every suspension: the engine may have been destroyed meanwhile.
    QPointer<Engine> engine;
    int startGeneration = 0;
    QDateTime start;
    Config config;
    QDateTime lookbackStart;
    // The store's cursors as the cycle found them.
    Cursors saved;
    Cursors working;
    QStringList errors;
    QList<ThreadCtx> collected;
    QList<ThreadCtx> toTriage;
    bool firstRun = false;
    bool messageCheck = true;

    // How each job stood when the cycle began, in the list's order then: what the owner settles
    // while the cycle reads and triages (done, snoozed) is told apart from what was already so
    // (Engine::settledMeanwhile). Kept as a list, found by the job's place: a hash of every job
    // made on every check cost more than the rest of a check with nothing new.
    struct Standing
    {
        QString id;
        Loop::Status status = Loop::Status::open;
        std::optional<QDateTime> snoozedUntil;
    };
    std::vector<Standing> standing;
    // How the job stood when the cycle began, or none for a job made since; `position` is its place
    // in the list now, where it stood then unless jobs were taken out meanwhile.
    [[nodiscard]] const Standing *standingOf(const QString &loopID, qsizetype position) const;

    // Jobs due for review this cycle (identifiers), chosen while recording.
    QList<Loop> dueJobs;
    TriageInput request;
    // Whether triage will read `request`; its store-wide parts are filled only then.
    bool requestUsed = false;
    QList<std::shared_ptr<ContextProvider>> providers;
    // Threads whose context failed, with their "Context: " line.
    QMap<QString, QString> contextFailures;
    // `triaged` keys this cycle stamped or removed; only these go back to the store.
    QSet<QString> triagedTouched;
    // The readers this cycle walks, in order (Engine::readers), and the work apps' failure texts
    // by app ("slack"), for their freshness records.
    std::vector<Reading> readings;
    QMap<QString, QString> workAppErrors;

private:
    // The places in `standing` by id, made when a job is not found at its place.
    mutable std::optional<QHash<QString, qsizetype>> m_standingAt;
};

// Thrown inside a cycle when the engine was destroyed during a suspension: nothing of it may be
// touched any more, so the cycle unwinds without bookkeeping.
struct EngineGone
{
};

inline void ensureAlive(const QPointer<Engine> &self)
{
    if (!self)
        throw EngineGone{};
}

// The first open job holding the conversation; snoozed or hidden jobs count, done ones do not.
[[nodiscard]] std::optional<Loop> openJobOf(const QList<Loop> &loops, const QString &conversationID);

// Whether a source was read before, so that an empty cursor is not taken for a first read.
[[nodiscard]] inline bool readBefore(const Cursors &cursors, const QString &sourceID)
{
    return cursors.readOnce && cursors.readOnce->contains(sourceID);
}

inline void markRead(Cursors &cursors, const QString &sourceID)
{
    if (!cursors.readOnce)
        cursors.readOnce = QStringList();
    if (!cursors.readOnce->contains(sourceID))
        cursors.readOnce->append(sourceID);
}

} // namespace Corvick

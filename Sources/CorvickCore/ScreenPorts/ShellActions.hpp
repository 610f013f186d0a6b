// What the main window and the tray ask of the engine. The application implements it over the
// engine; tests record the calls.
#pragma once

#include <QString>

namespace Corvick {

class ShellActions
{
public:
    virtual ~ShellActions() = default;
    // Starts one check of every source and returns at once.
    virtual void checkNow() = 0;
    // A notification action word ("OPEN", "DONE", "SNOOZE", "CLAUDE", "CODEX") for one job.
    virtual void handle(const QString &loopID, const QString &action) = 0;
    virtual void runAgent(const QString &loopID, const QString &runner) = 0;
    virtual void reject(const QString &loopID, const QString &stepID) = 0;
    virtual void queueReevaluation(const QString &loopID, bool force) = 0;
    // Cancels a send waiting for its time; throws when it can no longer be cancelled.
    virtual void cancelScheduledSend(const QString &heldSendID) = 0;
    // The owner opened the job: it is recorded as seen, as the engine's own "seen" records it (its
    // row alone), and saved (a failed save is ignored). Nothing for an unknown job.
    virtual void markSeen(const QString &loopID) = 0;
    // The owner looked at Today: the time is kept as his last look and saved (a read-only store
    // keeps it in memory).
    virtual void markTodaySeen() = 0;
    // A source failed with the reader's own sentence, kept as a check keeps it (in memory; the next
    // save stores it). The demo's screens show their failures this way.
    virtual void recordSourceFailure(const QString &sourceID, const QString &error) = 0;
};

} // namespace Corvick

// The store side of an agent job on one job: the texts handed to the agent, what its answer does
// to the job, its steps and its run record, and the recovery of runs a quit or crash cut short.
#pragma once

#include "CorvickCore/Agent/Agent.hpp"
#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Domain/Loop.hpp"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace Corvick {

class Store;

namespace AgentJobs {

// "Codex" for exactly "codex", "Claude" for every other runner.
[[nodiscard]] QString displayName(const QString &runner);

// The approved rules of the active routine that owns the job, with its allowed actions; empty when
// no routine owns it.
[[nodiscard]] QString routineRules(const Store &store, const Loop &loop);

// The whole context text of a run: the brief's context, the routine's rules, the plan and waits,
// the conversations on offer and the owner's sender addresses.
[[nodiscard]] QString contextText(const Store &store, const Loop &loop, const QString &briefContext,
                                  const QList<Conversation> &conversations, const QStringList &myEmails);

// The agent fields set at the start of a run: working, handler (a routine keeps its own), running.
void markStarted(Store &store, const QString &loopID, const QString &runner, const QDateTime &now);

// What the run saw when it started.
struct Snapshot
{
    QString loopID;
    QString runID;
    QString runner;
    QList<Conversation> conversations;
    QStringList emailAccounts;
    QList<Endpoint> endpoints;
    QStringList allowedRecipients;
    QMap<QString, qint64> partyVersions;
    QMap<QString, QDateTime> partyActivity;
};

// Applies an answer: run done, steps checked and added, earlier drafts superseded, endpoints
// recorded, the job's state and log line. Returns the notice's title, or nothing when the job is
// gone (the run record is updated all the same). Throws the validation's error after marking the
// run done; the caller then records the failure. Does not save.
[[nodiscard]] std::optional<QString> applyOutput(Store &store, const Snapshot &snapshot, const Agent::Output &output,
                                                 const QDateTime &now);

// Records a failed run: the run record failed with the error, the job needsInput with the error as
// its output, the log line. Returns the notice's title, or nothing when the job is gone. Does not save.
[[nodiscard]] std::optional<QString> recordFailure(Store &store, const QString &loopID, const QString &runID,
                                                   const QString &runner, const QString &error, const QDateTime &now);

// Marks as failed the jobs and run records a quit or crash left "running": no process can be
// running them once this store holds the folder. True when anything changed (the caller saves).
bool recoverInterrupted(Store &store, const QDateTime &now);

// The notice body of a failure: the first 200 characters of the error.
[[nodiscard]] QString noticeBody(const QString &text);

} // namespace AgentJobs
} // namespace Corvick

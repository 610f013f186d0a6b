// Judging a job again when its conversations moved on: resolve its context, let the owner's own
// messages settle steps, ask the model, and apply the answer only if the job did not change while
// the resolver or the model ran.
#pragma once

#include "CorvickCore/Domain/Context.hpp"
#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Triage/Triage.hpp"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace Corvick {

class Store;

namespace LoopEvaluator {

// The context resolver for one job.
using Resolve = std::function<QCoro::Task<ContextFrame>(Loop)>;
// The model's judgement of one job from its frame and ledger.
using Model = std::function<QCoro::Task<Triage::Result>(Loop, ContextFrame, QList<LedgerMessage>)>;

// Evaluates the job again and saves: true when it was evaluated, false when nothing was done (a
// read-only store, an unknown job, a job without conversations, a done job even when forced, an
// unchanged job unless `force`, or a job that changed or vanished while `resolve` or `model` ran, whose work is then
// dropped). A job that only waits on its parties is stamped without asking the model. Errors of
// `resolve` and `model` reach the caller unchanged. Main thread only.
[[nodiscard]] QCoro::Task<bool> reevaluate(Store &store, QString loopID, bool force, Resolve resolve, Model model);

// The job's JSON with what changes without changing the job left out (`updatedAt` as `createdAt`;
// no `lastNotifiedAt`, `agentState`, `agentOutput`): equal texts mean an unchanged job.
[[nodiscard]] QString comparisonForm(const Loop &loop);

} // namespace LoopEvaluator
} // namespace Corvick

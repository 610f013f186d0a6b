// Attaching collected threads to open jobs, and the owner's answer when several jobs were possible.
#include "CorvickCore/Store/StoreAttach.hpp"

#include "CorvickCore/Store/StoreLedger.hpp"

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Domain/ThreadCtx.hpp"
#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Support/Error.hpp"

namespace Corvick {

namespace {
const QString kAttachPrefix = QStringLiteral("attach:");
}

LoopMatcher::Match StoreAttach::attach(Store &store, const ThreadCtx &thread)
{
    const LoopMatcher::Match answer =
        LoopMatcher::match(thread, store.loops(), store.conversations(), StoreLedger::messageLookup(store),
                           store.endpoints(), store.projects());
    switch (answer.kind) {
    case LoopMatcher::Match::Kind::attach: {
        const auto index = store.index(answer.loopIDs.first());
        if (!index || store.loops().at(*index).conversationIDs.contains(thread.id))
            break;
        store.editLoop(*index, [&](Loop &loop) {
            loop.conversationIDs.append(thread.id);
            loop.triggers.append(thread.id);
            loop.evaluatedAt.reset();
        });
        break;
    }
    case LoopMatcher::Match::Kind::ambiguous: {
        const auto first = store.index(answer.loopIDs.first());
        const QString questionID = kAttachPrefix + thread.id;
        if (!first || store.approvalIndex(questionID))
            break;
        Step question;
        question.id = questionID;
        question.loopID = answer.loopIDs.first();
        question.kind = StepKind::question;
        question.revision = 1;
        question.body = QStringLiteral("Is this about ") + store.loops().at(*first).title + QLatin1Char('?');
        question.subject = thread.id;
        question.why = answer.loopIDs.join(QLatin1Char(','));
        question.by = QStringLiteral("Corvick");
        StepLifecycle::plan(question, StepStatus::pending);
        question.createdAt = store.clock().now();
        question.conversationVersion = 0;
        store.appendStep(question);
        break;
    }
    case LoopMatcher::Match::Kind::none:
        break;
    }
    return answer;
}

void StoreAttach::answerAttachment(Store &store, const QString &stepID, const std::optional<QString> &loopID)
{
    if (store.readOnly())
        return;
    const auto stepIndex = store.approvalIndex(stepID);
    if (!stepIndex)
        return;
    const Step question = store.steps().at(*stepIndex);
    if (question.kind != StepKind::question || !stepID.startsWith(kAttachPrefix))
        return;
    const QString threadID = question.subject;
    const QStringList listed = question.why.split(QLatin1Char(','));
    // A choice outside the list would leave the thread with no job and out of triage: refuse it.
    if (loopID && !listed.contains(*loopID))
        throw CorvickError(QStringLiteral("That job isn't one of the choices for this conversation."));
    if (loopID && !store.index(*loopID))
        throw CorvickError(QStringLiteral("Job not found."));

    const QDateTime now = store.clock().now();
    for (const QString &listedID : listed) {
        const auto index = store.index(listedID);
        if (!index)
            continue;
        store.editLoop(*index, [&](Loop &loop) {
            if (!loopID || listedID != *loopID) {
                if (!loop.declinedConversationIDs)
                    loop.declinedConversationIDs = QStringList{};
                loop.declinedConversationIDs->append(threadID);
            } else {
                if (!loop.conversationIDs.contains(threadID))
                    loop.conversationIDs.append(threadID);
                loop.evaluatedAt.reset();
            }
        });
    }

    if (!loopID) {
        store.state().triaged.remove(threadID);
    } else {
        // Jobs opened for this thread alone while the question waited.
        QSet<QString> duplicates;
        store.editAllLoops([&](QList<Loop> &loops) {
            for (Loop &candidate : loops) {
                if (candidate.id == *loopID || listed.contains(candidate.id) ||
                    candidate.status != Loop::Status::open || candidate.conversationIDs != QStringList{threadID})
                    continue;
                LoopLifecycle::transition(candidate, LoopState::done, now);
                duplicates.insert(candidate.id);
            }
            if (const auto chosen = store.index(*loopID))
                loops[*chosen].evaluatedAt.reset();
        });
        if (!duplicates.isEmpty())
            store.editAllSteps([&](QList<Step> &steps) {
                for (Step &step : steps) {
                    if (!step.loopID || !duplicates.contains(*step.loopID))
                        continue;
                    step.loopID = *loopID;
                    if (step.kind == StepKind::draft)
                        StepLifecycle::withdraw(step);
                }
            });
    }

    store.editStep(*stepIndex, [](Step &edited) { StepLifecycle::answer(edited); });
    store.save();
}

} // namespace Corvick

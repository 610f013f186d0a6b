// Attaching collected threads to open jobs, and the owner's answer when several jobs were possible.
#include "CorvickCore/Store/Store.hpp"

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

LoopMatcher::Match Store::attach(const ThreadCtx &thread)
{
    const LoopMatcher::Match answer =
        LoopMatcher::match(thread, loops(), conversations(), messageLookup(), endpoints(), projects());
    switch (answer.kind) {
    case LoopMatcher::Match::Kind::attach: {
        const auto index = this->index(answer.loopIDs.first());
        if (!index || loops().at(*index).conversationIDs.contains(thread.id))
            break;
        editLoops([&](QList<Loop> &loops) {
            Loop &loop = loops[*index];
            loop.conversationIDs.append(thread.id);
            loop.triggers.append(thread.id);
            loop.evaluatedAt.reset();
        });
        break;
    }
    case LoopMatcher::Match::Kind::ambiguous: {
        const auto first = this->index(answer.loopIDs.first());
        const QString questionID = kAttachPrefix + thread.id;
        if (!first || approvalIndex(questionID))
            break;
        Step question;
        question.id = questionID;
        question.loopID = answer.loopIDs.first();
        question.kind = StepKind::question;
        question.revision = 1;
        question.body = QStringLiteral("Is this about ") + loops().at(*first).title + QLatin1Char('?');
        question.subject = thread.id;
        question.why = answer.loopIDs.join(QLatin1Char(','));
        question.by = QStringLiteral("Corvick");
        StepLifecycle::plan(question, StepStatus::pending);
        question.createdAt = clock().now();
        question.conversationVersion = 0;
        appendStep(question);
        break;
    }
    case LoopMatcher::Match::Kind::none:
        break;
    }
    return answer;
}

void Store::answerAttachment(const QString &stepID, const std::optional<QString> &loopID)
{
    if (readOnly())
        return;
    const auto stepIndex = approvalIndex(stepID);
    if (!stepIndex)
        return;
    const Step question = steps().at(*stepIndex);
    if (question.kind != StepKind::question || !stepID.startsWith(kAttachPrefix))
        return;
    const QString threadID = question.subject;
    const QStringList listed = question.why.split(QLatin1Char(','));
    // A choice outside the list would leave the thread with no job and out of triage: refuse it.
    if (loopID && !listed.contains(*loopID))
        throw CorvickError(QStringLiteral("That job isn't one of the choices for this conversation."));
    if (loopID && !index(*loopID))
        throw CorvickError(QStringLiteral("Job not found."));

    const QDateTime now = clock().now();
    for (const QString &listedID : listed) {
        const auto index = this->index(listedID);
        if (!index)
            continue;
        editLoops([&](QList<Loop> &loops) {
            Loop &loop = loops[*index];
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
        state().triaged.remove(threadID);
    } else {
        // Jobs opened for this thread alone while the question waited.
        QSet<QString> duplicates;
        editLoops([&](QList<Loop> &loops) {
            for (Loop &candidate : loops) {
                if (candidate.id == *loopID || listed.contains(candidate.id) ||
                    candidate.status != Loop::Status::open || candidate.conversationIDs != QStringList{threadID})
                    continue;
                LoopLifecycle::transition(candidate, LoopState::done, now);
                duplicates.insert(candidate.id);
            }
            if (const auto chosen = index(*loopID))
                loops[*chosen].evaluatedAt.reset();
        });
        if (!duplicates.isEmpty())
            editSteps([&](QList<Step> &steps) {
                for (Step &step : steps) {
                    if (!step.loopID || !duplicates.contains(*step.loopID))
                        continue;
                    step.loopID = *loopID;
                    if (step.kind == StepKind::draft)
                        StepLifecycle::withdraw(step);
                }
            });
    }

    editStep(*stepIndex, [](Step &edited) { StepLifecycle::answer(edited); });
    save();
}

} // namespace Corvick

// Converts the earlier design's records into the current ones.
#include "CorvickCore/Legacy/LegacyMapper.hpp"

#include "CorvickCore/Domain/StepStatus.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QHash>
#include <QSet>

namespace Corvick::LegacyMapper {

namespace {

using Legacy::Flag;
using Legacy::Proposal;

// The owner's account or line a flag's conversation runs through.
QString accountOf(const Flag &flag)
{
    switch (flag.source) {
    case Source::mail:
        return flag.line.value_or(QString());
    case Source::quo:
        return flag.lineId.value_or(QString());
    default:
        return QStringLiteral("imessage");
    }
}

struct Mapping
{
    // Flag id to new job id. Looked up only, never iterated into output.
    QHash<QString, QString> jobIDs;
    QSet<QString> stepIDs;
    Mapped result;

    Step step(const Proposal &proposal, const Flag *flag) const
    {
        Step step;
        step.kind = StepKind::draft;
        step.revision = 1;
        step.sender = flag ? accountOf(*flag) : QString();
        step.destinations = QStringList{proposal.to};
        if (flag)
            step.conversationID = flag->id;
        step.conversationVersion = flag ? 1 : 0;
        step.id = proposal.id;
        step.channel = proposal.channel();
        step.to = proposal.to;
        step.subject = proposal.subject;
        step.body = proposal.body;
        step.why = proposal.why;
        step.by = proposal.by;
        step.status = proposal.status;
        step.error = proposal.error;
        step.runID = proposal.runID;
        step.decidedAt = proposal.decidedAt;
        if (flag)
            step.loopID = jobIDs.value(flag->id);
        step.createdAt = proposal.createdAt;
        if (!step.createdAt && flag)
            step.createdAt = flag->updatedAt;
        return step;
    }

    void appendStep(Step step)
    {
        if (stepIDs.contains(step.id)) {
            result.skippedDuplicates.append(QStringLiteral("proposal ") + step.id);
            return;
        }
        stepIDs.insert(step.id);
        result.steps.append(std::move(step));
    }
};

Loop jobFrom(const Flag &flag, const QString &jobID, LoopState state)
{
    Loop loop;
    loop.state = state;
    loop.origin = LoopOrigin::legacy;
    loop.doneCondition = QStringLiteral("Explicitly marked done");
    loop.action = flag.title;
    loop.handler = QStringLiteral("you");
    loop.triggers = QStringList{flag.id};
    loop.conversationIDs = QStringList{flag.id};
    loop.lastSeenActivityVersion = 0;
    loop.legacyFlagID = flag.id;
    loop.id = jobID;
    loop.source = flag.source;
    loop.contact = flag.contact;
    loop.handle = flag.handle;
    loop.line = flag.line;
    loop.isGroup = flag.isGroup;
    loop.openURL = flag.openURL;
    loop.title = flag.title;
    loop.why = flag.why;
    loop.reply = flag.reply;
    loop.urgency = flag.urgency;
    loop.lastInboundAt = flag.lastInboundAt;
    loop.lastMessage = flag.lastMessage;
    loop.createdAt = flag.createdAt;
    loop.updatedAt = flag.updatedAt;
    loop.status = flag.status == Flag::Status::done ? Loop::Status::done : Loop::Status::open;
    loop.snoozedUntil = flag.snoozedUntil;
    loop.lastNotifiedAt = flag.lastNotifiedAt;
    loop.resolvedReason = flag.resolvedReason;
    loop.category = flag.category;
    loop.lineId = flag.lineId;
    loop.transcript = flag.transcript;
    loop.agentTask = flag.agentTask;
    loop.agentState = flag.agentState;
    loop.agentRunner = flag.agentRunner;
    loop.agentOutput = flag.agentOutput;
    loop.sentAt = flag.sentAt;
    loop.sendStatus =
        flag.sendStatus == u"sending" ? std::optional<QString>(QStringLiteral("unknown")) : flag.sendStatus;
    loop.startsAt = flag.startsAt;
    loop.endsAt = flag.endsAt;
    loop.visibleFrom = flag.visibleFrom;
    return loop;
}

Proposal replyOf(const Flag &flag)
{
    Proposal reply;
    reply.id = Text::newIdentifier();
    reply.kind = flag.source == Source::mail ? QStringLiteral("email") : QStringLiteral("text");
    reply.to = flag.handle;
    reply.body = flag.reply;
    reply.why = flag.why;
    reply.by = QStringLiteral("Draft");
    if (flag.sendStatus == u"sending" || flag.sendStatus == u"unknown")
        reply.status = toWord(StepStatus::sending);
    else
        reply.status = toWord(flag.sentAt ? StepStatus::sent : StepStatus::pending);
    return reply;
}

} // namespace

Mapped map(const QList<Flag> &flags, const QList<Proposal> &proposals, const QList<Run> &runs, bool includeReplies)
{
    Mapping mapping;
    Mapped &result = mapping.result;
    for (const Flag &flag : flags) {
        if (!mapping.jobIDs.contains(flag.id))
            mapping.jobIDs.insert(flag.id, Text::newIdentifier());
    }

    QSet<QString> mappedFlags;
    for (const Flag &flag : flags) {
        // A second flag with a taken id would become a second job with the first one's id and
        // overwrite it on save: the first flag wins and the rest are reported.
        if (mappedFlags.contains(flag.id)) {
            result.skippedDuplicates.append(QStringLiteral("flag ") + flag.id);
            continue;
        }
        mappedFlags.insert(flag.id);

        QList<Proposal> own;
        for (const Proposal &proposal : proposals) {
            if (proposal.flagID && *proposal.flagID == flag.id)
                own.append(proposal);
        }
        if (flag.proposals)
            own.append(*flag.proposals);

        LoopState state = LoopState::needsYou;
        if (flag.status == Flag::Status::done)
            state = LoopState::done;
        else if (std::any_of(own.begin(), own.end(), [](const Proposal &p) { return p.isWaiting(); }))
            state = LoopState::readyForYou;

        for (const Proposal &proposal : own)
            mapping.appendStep(mapping.step(proposal, &flag));
        if (flag.status == Flag::Status::open && includeReplies && !Text::isBlank(flag.reply)) {
            mapping.appendStep(mapping.step(replyOf(flag), &flag));
            state = LoopState::readyForYou;
        }
        result.loops.append(jobFrom(flag, mapping.jobIDs.value(flag.id), state));

        const Endpoint::Kind kind = Endpoint::kindFor(flag.handle);
        const QString key = Endpoint::key(kind, flag.handle);
        if (std::none_of(result.endpoints.begin(), result.endpoints.end(),
                         [&key](const Endpoint &endpoint) { return endpoint.id == key; }))
            result.endpoints.append(Endpoint(key, kind, flag.handle, Endpoint::Resolution::unresolved, {}));

        Conversation conversation;
        conversation.id = flag.id;
        conversation.channel = flag.source;
        conversation.account = accountOf(flag);
        conversation.participantIDs = QStringList{key};
        conversation.isGroup = flag.isGroup;
        conversation.activityVersion = 1;
        conversation.lastActivityAt = flag.lastInboundAt;
        result.conversations.append(conversation);
    }

    for (const Proposal &proposal : proposals) {
        if (!mapping.jobIDs.contains(proposal.flagID.value_or(QString())))
            mapping.appendStep(mapping.step(proposal, nullptr));
    }

    for (Run run : runs) {
        if (const auto it = mapping.jobIDs.constFind(run.loopID); it != mapping.jobIDs.constEnd())
            run.loopID = *it;
        result.runs.append(std::move(run));
    }
    return result;
}

} // namespace Corvick::LegacyMapper

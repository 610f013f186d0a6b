// The conversion of the earlier design's flags and proposals into jobs, steps, conversations and
// endpoints.
#include "CorvickCore/Legacy/LegacyMapper.hpp"

#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace LegacyMapperTestsFile {
namespace {

using namespace Corvick;
using Legacy::Flag;
using Legacy::Proposal;

// The same instant as "updatedAt" in the flag below. The tests compare step dates with it, so the
// two have to be changed together.
const QDateTime updated = QDateTime::fromString(QStringLiteral("2026-03-01T10:05:00Z"), Qt::ISODate);

// Builds an open flag by decoding JSON with the required fields, then sets the id, source and
// handle from the arguments. The reply is empty and no proposals are set, so by itself the flag
// gives a job without steps.
Flag flag(const QString &id, Source source = Source::imessage,
          const QString &handle = QStringLiteral("+1 555 010 0100"))
{
    Flag flag = Flag::fromJson(QJsonDocument::fromJson(R"({
        "id": "x", "source": "imessage", "contact": "Ann", "handle": "x", "isGroup": false,
        "openURL": "", "title": "Gutter", "why": "asks a price", "reply": "", "urgency": "high",
        "lastInboundAt": "2026-03-01T10:00:00Z", "lastMessage": "how much?",
        "createdAt": "2026-03-01T10:00:00Z", "updatedAt": "2026-03-01T10:05:00Z", "status": "open"})")
                                   .object());
    flag.id = id;
    flag.source = source;
    flag.handle = handle;
    return flag;
}

// Builds a proposal without a creation date, which lets the tests see where a step's date comes
// from. The default status "sent" is not a waiting one, so adding such a proposal does not by
// itself make a job ready.
Proposal proposal(const QString &id, const QString &status = QStringLiteral("sent"),
                  std::optional<QString> flagID = std::nullopt)
{
    Proposal proposal;
    proposal.id = id;
    proposal.kind = QStringLiteral("text");
    proposal.to = QStringLiteral("+15550100100");
    proposal.body = QStringLiteral("On my way");
    proposal.why = QStringLiteral("w");
    proposal.by = QStringLiteral("Claude");
    proposal.status = status;
    proposal.flagID = std::move(flagID);
    return proposal;
}

// Reduces the steps to their ids in order, so one comparison checks which steps exist, how they
// are sorted and that none appears twice.
QStringList stepIDs(const LegacyMapper::Mapped &mapped)
{
    QStringList ids;
    for (const Step &step : mapped.steps)
        ids.append(step.id);
    return ids;
}

// Accepts only upper-case hex digits in groups of 8-4-4-4-12. An old id such as "F1" fails, which
// is how the tests tell that a new id was made.
bool isUpperUuid(const QString &text)
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return uuid.match(text).hasMatch();
}

TEST(LegacyMapper, EmptyInputGivesEmptyLists)
{
    // The arguments are the flags, the proposals stored apart, the runs, and whether replies of
    // open flags become steps.
    const auto mapped = LegacyMapper::map({}, {}, {}, true);
    EXPECT_TRUE(mapped.loops.isEmpty() && mapped.steps.isEmpty() && mapped.runs.isEmpty() &&
                mapped.conversations.isEmpty() && mapped.endpoints.isEmpty());
}

TEST(LegacyMapper, OpenFlagWithReplyBecomesAReadyJobWithItsDraft)
{
    Flag open = flag("F1");
    open.reply = QStringLiteral("Tuesday works");
    open.sentAt = updated; // the reply went out: its step is "sent", the job still ready for review
    const auto mapped = LegacyMapper::map({open}, {}, {}, true);
    // A fatal check, because the next line indexes the list.
    ASSERT_EQ(mapped.loops.size(), 1);
    const Loop &loop = mapped.loops[0];
    EXPECT_TRUE(isUpperUuid(loop.id));
    EXPECT_EQ(loop.state, LoopState::readyForYou);
    EXPECT_EQ(loop.origin, LoopOrigin::legacy);
    EXPECT_EQ(loop.doneCondition, "Explicitly marked done");
    EXPECT_EQ(loop.action, "Gutter");
    // The job has a new id, but the flag's old id lives on in its triggers, its conversation and
    // legacyFlagID, so the job can still be traced to the flag.
    EXPECT_EQ(loop.triggers, QStringList{"F1"});
    EXPECT_EQ(loop.conversationIDs, QStringList{"F1"});
    EXPECT_EQ(loop.legacyFlagID, "F1");
    EXPECT_EQ(loop.urgency, Urgency::high);
    // The job holds no proposals of its own; its drafts are separate steps that point back through
    // loopID.
    EXPECT_FALSE(loop.proposals);

    ASSERT_EQ(mapped.steps.size(), 1);
    const Step &reply = mapped.steps[0];
    EXPECT_TRUE(isUpperUuid(reply.id));
    EXPECT_EQ(reply.status, "sent");
    EXPECT_EQ(reply.channel, Channel::text);
    EXPECT_EQ(reply.by, "Draft");
    EXPECT_EQ(reply.body, "Tuesday works");
    // The recipient keeps the handle exactly as written. Only the endpoint id below is normalised.
    EXPECT_EQ(reply.to, "+1 555 010 0100");
    EXPECT_EQ(reply.destinations, QStringList{"+1 555 010 0100"});
    EXPECT_EQ(reply.sender, "imessage");
    EXPECT_EQ(reply.loopID, loop.id);
    EXPECT_EQ(reply.conversationID, "F1");
    // Matches the conversation's activityVersion checked further down, so the draft counts as
    // written against the current state of the conversation.
    EXPECT_EQ(reply.conversationVersion, 1);
    // This is 10:05, the flag's update time and here also its sentAt, and not its creation time of
    // 10:00.
    EXPECT_EQ(reply.createdAt, updated);

    ASSERT_EQ(mapped.endpoints.size(), 1);
    // The id is a normalised key: "+1 555 010 0100" loses its spaces, plus sign and leading 1 and
    // becomes 5550100100. The value keeps the original text.
    EXPECT_EQ(mapped.endpoints[0].id, "phone:5550100100");
    EXPECT_EQ(mapped.endpoints[0].value, "+1 555 010 0100");
    EXPECT_EQ(mapped.endpoints[0].resolution, Endpoint::Resolution::unresolved);
    ASSERT_EQ(mapped.conversations.size(), 1);
    const Conversation &conversation = mapped.conversations[0];
    // The conversation takes over the flag's id unchanged, unlike the job and the reply step, and
    // names its participants by endpoint id.
    EXPECT_EQ(conversation.id, "F1");
    EXPECT_EQ(conversation.account, "imessage");
    EXPECT_EQ(conversation.participantIDs, QStringList{"phone:5550100100"});
    EXPECT_EQ(conversation.activityVersion, 1);
    EXPECT_EQ(conversation.lastActivityAt, open.lastInboundAt);
}

TEST(LegacyMapper, JobStateAndReplyStatusFollowTheFlag)
{
    // The first members describe the flag: its status, reply, send status, whether sentAt is set,
    // and its inline proposals. The last three are the expected job state, reply step status and
    // job send status.
    struct Case
    {
        const char *name;
        Flag::Status status;
        const char *reply;
        std::optional<QString> sendStatus;
        bool sent;
        QList<Proposal> inline_;
        LoopState state;
        std::optional<QString> replyStatus; // none: no reply step
        std::optional<QString> jobSendStatus;
    };
    // A done flag gets no reply step even with reply text, but its proposals are kept. A reply of
    // only whitespace counts as empty, so the job needs the user, unless a waiting proposal such
    // as a failed one makes it ready. For the reply step, "sending" wins over a set sentAt, and a
    // set sentAt wins over "failed"; the job's own send status still records the failure. A send
    // in progress or of unknown outcome gives the step "sending" and the job "unknown".
    const Case cases[] = {
        {"doneKeepsProposalsNoReply",
         Flag::Status::done,
         "text",
         {},
         false,
         {proposal("P1", "pending")},
         LoopState::done,
         {},
         {}},
        {"blankReply", Flag::Status::open, " \n\t", {}, false, {}, LoopState::needsYou, {}, {}},
        {"blankReplyWaitingProposal",
         Flag::Status::open,
         "\n",
         {},
         false,
         {proposal("P1", "failed")},
         LoopState::readyForYou,
         {},
         {}},
        {"pendingReply", Flag::Status::open, "hi", {}, false, {}, LoopState::readyForYou, "pending", {}},
        {"sendingReply", Flag::Status::open, "hi", "sending", true, {}, LoopState::readyForYou, "sending", "unknown"},
        {"unknownReply", Flag::Status::open, "hi", "unknown", false, {}, LoopState::readyForYou, "sending", "unknown"},
        {"failedSendWasSent", Flag::Status::open, "hi", "failed", true, {}, LoopState::readyForYou, "sent", "failed"},
    };
    for (const Case &c : cases) {
        Flag f = flag("F1");
        f.status = c.status;
        f.reply = QString::fromUtf8(c.reply);
        f.sendStatus = c.sendStatus;
        // Only the presence of sentAt varies between the rows, so one fixed time will do.
        if (c.sent)
            f.sentAt = updated;
        f.proposals = c.inline_;
        const auto mapped = LegacyMapper::map({f}, {}, {}, true);
        ASSERT_EQ(mapped.loops.size(), 1) << c.name;
        EXPECT_EQ(mapped.loops[0].state, c.state) << c.name;
        EXPECT_EQ(mapped.loops[0].status == Loop::Status::done, c.status == Flag::Status::done) << c.name;
        EXPECT_EQ(mapped.loops[0].sendStatus, c.jobSendStatus) << c.name;
        // Each inline proposal gives one step and the reply at most one more: the done row expects
        // 1 + 0, the pending reply row 0 + 1.
        const qsizetype expectedSteps = c.inline_.size() + (c.replyStatus ? 1 : 0);
        ASSERT_EQ(mapped.steps.size(), expectedSteps) << c.name;
        if (c.replyStatus) {
            // No row has both proposals and a reply step, so the last step is the only one here.
            EXPECT_EQ(mapped.steps.last().status, *c.replyStatus) << c.name;
        }
    }
    // Without includeReplies an open flag's reply makes no step.
    Flag f = flag("F1");
    // The same flag gave one "pending" step in the table above; only the last argument differs.
    f.reply = QStringLiteral("hi");
    EXPECT_TRUE(LegacyMapper::map({f}, {}, {}, false).steps.isEmpty());
}

TEST(LegacyMapper, ProposalsOrderSendersAndOrphans)
{
    // The three flags cover the ways a sender is found: mail with its line set, a phone line
    // without one, and a handle that is not a phone number. Their empty replies add no steps, so
    // the order below concerns proposals alone.
    Flag mail = flag("M1", Source::mail, QStringLiteral("ann@example.com"));
    mail.line = QStringLiteral("owner@example.com");
    mail.proposals = QList<Proposal>{proposal("inline")};
    Flag quo = flag("Q1", Source::quo);
    Flag slack = flag("S1", Source::slack, QStringLiteral("slack:U1"));
    // One proposal names a flag that is not in the input, one belongs to the mail flag, and one
    // names no flag at all.
    const QList<Proposal> separate{proposal("orphan", "sent", QStringLiteral("gone")),
                                   proposal("apart", "sent", QStringLiteral("M1")), proposal("noflag")};
    Proposal undated = proposal("undatedQuo", "sent", QStringLiteral("Q1"));
    QList<Proposal> all = separate;
    all.append(undated);
    const auto mapped = LegacyMapper::map({mail, quo, slack}, all, {}, true);

    // Steps follow the order of the flags, and within a flag the proposals stored apart come
    // before the inline ones. So M1 gives "apart" and "inline", and Q1 gives "undatedQuo".
    // Proposals without a known flag come last, in input order, although "orphan" was first in the
    // list.
    EXPECT_EQ(stepIDs(mapped), (QStringList{"apart", "inline", "undatedQuo", "orphan", "noflag"}));
    // The sender of a mail step is the flag's own line, not the contact's address in its handle.
    EXPECT_EQ(mapped.steps[0].sender, "owner@example.com");
    EXPECT_EQ(mapped.steps[2].sender, ""); // a phone-line flag without its line id
    // A proposal without a date takes the update time of its flag.
    EXPECT_EQ(mapped.steps[2].createdAt, updated);
    // A flag id that matches nothing is treated like no flag id: the step is kept, but with no
    // job, conversation or date, and with version 0 where a linked step has 1.
    for (const Step &orphan : {mapped.steps[3], mapped.steps[4]}) {
        EXPECT_FALSE(orphan.loopID);
        EXPECT_FALSE(orphan.conversationID);
        EXPECT_FALSE(orphan.createdAt);
        EXPECT_EQ(orphan.conversationVersion, 0);
        EXPECT_EQ(orphan.sender, "");
    }
    ASSERT_EQ(mapped.conversations.size(), 3);
    EXPECT_EQ(mapped.conversations[0].account, "owner@example.com");
    EXPECT_EQ(mapped.conversations[1].account, "");
    EXPECT_EQ(mapped.conversations[2].account, "imessage");
    // A handle that is not a phone number gets the prefix "handle:" and is lower-cased, so
    // "slack:U1" becomes "handle:slack:u1".
    EXPECT_EQ(mapped.endpoints[2].id, "handle:slack:u1");
    EXPECT_EQ(mapped.endpoints[2].kind, Endpoint::Kind::handle);
}

TEST(LegacyMapper, SharedHandlesShareOneEndpointAndRunsFollowTheirFlag)
{
    Corvick::Run known;
    // Before mapping, a run refers to its job by the old flag id.
    known.loopID = QStringLiteral("F2");
    Corvick::Run stranger;
    stranger.loopID = QStringLiteral("elsewhere");
    const auto mapped =
        LegacyMapper::map({flag("F1", Source::imessage, "(555) 010-0100"), flag("F2")}, {}, {known, stranger}, true);
    // "(555) 010-0100" and "+1 555 010 0100" reduce to the same phone key, so both conversations
    // share one participant.
    ASSERT_EQ(mapped.endpoints.size(), 1);
    ASSERT_EQ(mapped.conversations.size(), 2);
    EXPECT_EQ(mapped.conversations[0].participantIDs, mapped.conversations[1].participantIDs);
    // Sharing an endpoint does not merge the jobs; each flag keeps its own.
    EXPECT_NE(mapped.loops[0].id, mapped.loops[1].id);
    // The run of F2 is moved to the new id of the second job. A run whose id matches no flag keeps
    // its loopID untouched, as the next check shows.
    EXPECT_EQ(mapped.runs[0].loopID, mapped.loops[1].id);
    EXPECT_EQ(mapped.runs[1].loopID, "elsewhere");
}

TEST(LegacyMapper, DuplicateIdentifiersKeepTheFirstRecord)
{
    Flag first = flag("F1");
    first.title = QStringLiteral("first");
    first.proposals = QList<Proposal>{proposal("P1")};
    // Same id as the first flag but with a different title and proposal, so the result shows which
    // of the two was used.
    Flag second = flag("F1");
    second.title = QStringLiteral("second");
    second.proposals = QList<Proposal>{proposal("P2")};
    // P1 also stored apart: one step, from the separate list (which comes first).
    Proposal apart = proposal("P1", "pending", QStringLiteral("F1"));
    const auto mapped = LegacyMapper::map({first, second}, {apart}, {}, true);
    ASSERT_EQ(mapped.loops.size(), 1);
    EXPECT_EQ(mapped.loops[0].title, "first");
    EXPECT_EQ(mapped.conversations.size(), 1);
    // P2 is gone because its whole flag was skipped, proposals included.
    EXPECT_EQ(stepIDs(mapped), QStringList{"P1"});
    // "pending" comes from the copy stored apart; the inline P1 has the status "sent".
    EXPECT_EQ(mapped.steps[0].status, "pending");
    // Skipped records are reported by kind and id. P2 is not listed on its own, since only its
    // flag was a duplicate.
    EXPECT_EQ(mapped.skippedDuplicates, (QStringList{"proposal P1", "flag F1"}));
}

} // namespace
} // namespace LegacyMapperTestsFile

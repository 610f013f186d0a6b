// Turns the steps an agent proposed into the job's steps, or refuses the whole answer: keys and
// dependencies checked, every draft routed to a conversation, sender and recipients it may use,
// and drafts that wait on an answer held back.
#pragma once

#include "CorvickCore/Agent/Agent.hpp"
#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Domain/Step.hpp"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Corvick::AgentSteps {

// The first line of a draft that could not be routed, turned into a question to the owner; the
// draft's own body follows it.
inline constexpr QStringView kRoutingQuestion = u"Which recipient, sender and conversation should this draft use?\n";

// What `prepare` needs besides the answer.
struct Frame
{
    QString loopID;
    QString runID;
    QString by;                                   // recorded as the steps' author
    QList<Conversation> conversations;            // the conversations the steps may use
    QStringList emailAccounts;                    // the owner's own addresses
    QList<Endpoint> endpoints;                    // every known endpoint
    std::optional<QStringList> allowedRecipients; // when present, the only addresses allowed
    // The conversation the job's last reply went out on, when it is among `conversations`: a
    // follow-up that leaves out its route goes there, as a reply on a job of one conversation goes
    // to that one.
    std::optional<QString> wentOutOn;
    QDateTime now;
};

// The steps in the order of the actions (one action's steps together, in recipient order).
// Throws CorvickError with one sentence and returns nothing when the answer is refused.
[[nodiscard]] QList<Step> prepare(const Agent::Output &output, const Frame &frame);

// A draft to a known conversation whose activity moved on since the run started becomes "stale";
// so does every such draft without a conversation. Drafts to new recipients stay as they are.
void invalidateChangedConversations(QList<Step> &steps, const QList<Conversation> &current);

} // namespace Corvick::AgentSteps

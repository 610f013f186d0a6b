// What the chat engine asks of its host (the engine) when the owner applies a proposal.
#pragma once

#include <QString>

namespace Corvick {

// The chat engine holds its host without owning it; the host outlives the chat engine or
// clears itself from it first. None of these reports a result or an error: the host answers
// failures in its own way (alerts, the job's rail).
class ChatHost
{
public:
    virtual ~ChatHost() = default;

    /// @brief Starts an agent run on the job with the chosen runner ("claude" or "codex"); returns at once.
    virtual void chatStartAgent(const QString &loopID, const QString &runner) = 0;
    /// @brief Records the owner's free-text guidance on the job and asks for it to be planned again.
    virtual void chatGuide(const QString &loopID, const QString &text) = 0;
    /// @brief Removes the job's delivered notification, if any.
    virtual void chatClearNotification(const QString &loopID) = 0;

protected:
    ChatHost() = default;
    ChatHost(const ChatHost &) = default;
    ChatHost &operator=(const ChatHost &) = default;
};

} // namespace Corvick

// What the gateway is asked to do with one step: send it, or open it as a draft in the owner's own
// app, with the approval and the edits that came with the request.
#pragma once

#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Gateway/OutboundSender.hpp"

#include <QString>

#include <memory>
#include <optional>

namespace Corvick {

enum class SendAction { send, draft };

// "send" or "draft": the word the request's payload, its claim and its audit rows carry.
[[nodiscard]] QString toWord(SendAction action);

// Every member but the step starts empty, so an order names only what it has.
struct SendOrder
{
    QString stepID;
    std::optional<Approval> approval{};
    std::shared_ptr<OutboundSender> sender{};
    // The owner's edits made with the approval; an edit raises the step's revision first.
    std::optional<QString> editedBody{};
    std::optional<QString> editedTo{};
    // The mail the send answers.
    std::optional<QString> mailReplyID{};
    // The job the step must still belong to ("Review this draft again." otherwise).
    std::optional<QString> expectedLoopID{};
};

} // namespace Corvick

// The proposed action's defaults and its same-conversation test.
#include "PolicyKit/ProposedAction.hpp"

namespace PolicyKit {

ProposedAction::ProposedAction(QString actionName, Routine routine, QList<RecipientClass> recipientClasses,
                               std::optional<PermissionLevel> grant)
    : actionName(std::move(actionName))
    , routine(std::move(routine))
    , recipientClasses(std::move(recipientClasses))
    , grant(grant)
{
}

bool ProposedAction::isSameConversationReply() const
{
    // Both optionals are tested before they are dereferenced, so the order of the terms matters.
    // Without the emptiness tests, two blank endpoints or two blank conversation ids would compare
    // equal and pass as the same conversation.
    return kind == ActionKind::Reply && target && origin && !target->endpoint.isEmpty() &&
           !target->conversationID.isEmpty() && target->endpoint == origin->endpoint &&
           target->conversationID == origin->conversationID;
}

} // namespace PolicyKit

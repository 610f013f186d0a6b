// Everything the policy needs to judge one action.
#pragma once

#include "PolicyKit/Routine.hpp"
#include "PolicyKit/Vocabulary.hpp"

#include <QList>
#include <QString>

#include <optional>
#include <set>

namespace PolicyKit {

struct ProposedAction
{
    ProposedAction(QString actionName, Routine routine, QList<RecipientClass> recipientClasses,
                   std::optional<PermissionLevel> grant);

    // Judged as an action class by word; an unknown word is a send.
    QString actionName;
    // "manual" when no routine governs the action.
    Routine routine;
    QList<RecipientClass> recipientClasses;
    QList<ProvenanceEntry> provenance;
    // The agent run that produced the action read untrusted input.
    bool readUntrustedInRun = false;
    // Floors the caller raised (routine floors, request type).
    std::set<HardFloor> flaggedFloors;
    ActionKind kind = ActionKind::NewMessage;
    std::optional<Target> target;
    // The inbound message being answered.
    std::optional<Target> origin;
    bool endpointHasPriorExchange = false;
    bool endpointHasMessagedUs = false;
    // Absent: no grant.
    std::optional<PermissionLevel> grant;
    std::optional<PermissionLevel> scope;
    bool isInternal = false;
    bool grantRevoked = false;

    // A reply to the same, non-empty endpoint in the same, non-empty conversation as the origin.
    [[nodiscard]] bool isSameConversationReply() const;
};

} // namespace PolicyKit

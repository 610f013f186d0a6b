// Applying, dismissing and undoing a chat proposal: the owner's buttons on a card. Nothing here
// sends anything; a drafted reply becomes a draft step that still needs the owner's approval.
#pragma once

#include <QDateTime>
#include <QString>

namespace Corvick {

class ChatHost;
class Store;
struct Loop;

namespace ChatActions {

// Applies one pending proposal, marks it "applied" with a note and saves. Throws CorvickError
// "Chat unavailable", "This suggestion was already reviewed", "Job unavailable", "Agent
// unavailable", "Guide unavailable", "Unknown action", the sentence of the operation it calls
// (a routine, a composer task) or "Could not save action". A refusal changes nothing.
void applyChatAction(Store &store, const QString &chatID, const QString &turnID, const QString &actionID,
                     ChatHost *host, const QString &runner, const QDateTime &now = QDateTime::currentDateTimeUtc());

// Dismisses a pending proposal (`undo` false) or reverses an applied one (`undo` true), then
// saves. Nothing, without an error, for a read-only store, a missing chat, turn or proposal, or a
// status that does not fit. Throws "This routine changed since. Open Routines to change it.",
// "This job changed since. Open it to undo by hand." or "Could not save action".
void updateChatCard(Store &store, const QString &chatID, const QString &turnID, const QString &actionID, bool undo);

// The hash of the job's and its steps' store JSON; undo requires the job to still have it.
[[nodiscard]] QString jobVersion(const Store &store, const Loop &loop);

} // namespace ChatActions
} // namespace Corvick

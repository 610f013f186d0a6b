// The words a step's `status` holds. The field itself stays free text: a word outside this table
// reads as `other`, and the step keeps the text exactly as it was read, so a file written by a
// later version round-trips unchanged. Only `StepLifecycle` (Ledger/) writes a word onto a step.
#pragma once

#include <QString>
#include <QStringView>

namespace Corvick {

enum class StepStatus {
    pending,    // waits for the owner's decision
    failed,     // a send failed; waits for the owner again
    sending,    // claimed by the send gateway, in flight
    sent,       // sent
    opened,     // handed to the owner's own app to send (copy and open)
    unknown,    // the outcome of a send was not confirmed
    rejected,   // the owner rejected the draft
    answered,   // the owner answered the question
    doneByYou,  // the owner did it outside the system
    stale,      // made obsolete by newer messages or decisions
    later,      // a draft written once the answer to a question arrives
    watching,   // a wait step watching for the reply
    resolved,   // a wait step whose reply arrived
    cancelled,  // a wait step that ended without a reply
    superseded, // replaced by a newer step
    other,      // any other text: kept as read, never written
};

// The stored word; `other` has none and gives an empty text.
[[nodiscard]] QString toWord(StepStatus status);
// Exact comparison ("Sent" is `other`); every text outside the table is `other`.
[[nodiscard]] StepStatus stepStatusFromWord(QStringView word);
// Whether `word` is `status`'s word, the same comparison: a word of another length is told apart
// without reading its text.
[[nodiscard]] bool isStatus(QStringView word, StepStatus status);

} // namespace Corvick

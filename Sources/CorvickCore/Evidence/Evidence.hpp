// Keeping a job's plan in line with what its conversations show the owner did by hand: drafts he
// answered himself, Slack or Basecamp drafts he pasted, playbook steps he carried out from his phone.
#pragma once

#include <QString>
#include <QStringList>
#include <QTimeZone>

namespace Corvick {

class Store;

// Settles the job's steps from the owner's own outbound messages (the system's accepted sends do
// not count): matching drafts and pasted drafts become "doneByYou" with the evidence message and a
// note, the open playbook rule's step done outside the system becomes a new result step, the other
// open drafts to the same recipient turn "stale", and every done-by-owner step may start a wait on
// the party's reply. True when a step was created or changed; then the job's suggested reply and
// evaluation stamp are cleared so that it is judged again. Evidence notes show clock times in
// `zone`. Nothing on a read-only store or for an unknown job. Changes memory only; never throws.
bool applyEvidence(Store &store, const QString &loopID, const QTimeZone &zone = QTimeZone::systemTimeZone());

namespace Evidence {

// The words of a draft that an owner's message must contain one of: runs of letters and numbers
// of the lower-cased, composed text, of at least four characters and not one of the stop words,
// in order with repeats.
[[nodiscard]] QStringList keywords(const QString &body);

} // namespace Evidence

} // namespace Corvick

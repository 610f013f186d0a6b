// Routine matching: which active routines fit an open job, attaching them and seeding a routine's
// canned reply, the recipient classes routines and trust are keyed by, and whole-word patterns.
#pragma once

#include "PolicyKit/Routine.hpp"
#include "PolicyKit/Vocabulary.hpp"

#include <QDateTime>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QTimeZone>

namespace Corvick {

class Store;
struct Loop;

namespace RoutineMatching {

// Walks the open jobs and the active routines whose trigger fits each, attaching every match and
// seeding its canned reply. Weekdays and clock times are read in `zone`. Saves nothing.
void matchRoutines(Store &store, const QDateTime &now, const QTimeZone &zone);
// The same in the system's time zone, which is looked up only when a routine is active.
void matchRoutines(Store &store, const QDateTime &now);

// The classes of `recipient` within the job: the roles of its confirmed parties that are that
// recipient, and the project roles of the people who own it. Never empty ("unknown").
[[nodiscard]] QList<PolicyKit::RecipientClass> recipientClasses(const Store &store, const QString &recipient,
                                                                const Loop &loop);

// Appends the routine's first "Reply: " rule as a pending draft to the job, unless the job is
// busy or the same inbound message was answered already. Saves nothing.
void seedRoutineReply(Store &store, const PolicyKit::Routine &routine, const QString &loopID, const QDateTime &now);

// The key that tells one inbound message of a job from the next: the whole seconds of its last
// inbound time (as stored, so the key survives a save) and its last message.
[[nodiscard]] QString triggerKey(const Loop &loop);

// The pattern as a literal, whole-word, case-insensitive expression; every character escaped.
[[nodiscard]] QRegularExpression wordPattern(const QString &pattern);
// True when `pattern` (not blank) occurs in `text` as whole words, ignoring letter case.
[[nodiscard]] bool matchesWords(const QString &pattern, const QString &text);

} // namespace RoutineMatching
} // namespace Corvick

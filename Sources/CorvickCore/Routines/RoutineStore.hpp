// The owner's routines as the store keeps them: proposing, turning on, editing, pausing and removing
// one, the routines that could be turned on, rejected drafts counted against trust, and the undo
// holds a changed routine takes with it. Main thread only.
#pragma once

#include "PolicyKit/Routine.hpp"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

namespace Corvick {

class Store;
struct Step;

namespace RoutineStore {

// Appends the routine as proposed at its content version. Throws CorvickError "Routine unavailable"
// (read-only, or the identifier is taken) or, when asked to save and the save fails, "Could not
// save routine" (the proposal stays in memory).
void proposeRoutine(Store &store, PolicyKit::Routine routine, bool saveImmediately);

// Turns a new or proposed routine on (an active or paused one is left alone), seeding its repeat so
// a past occurrence does not fire, and saves. Throws "Store is read only", the trigger's sentence,
// or "Couldn't save routine" (the change stays in memory).
void applyRoutine(Store &store, PolicyKit::Routine routine, const QTimeZone &zone = QTimeZone::systemTimeZone());

// Replaces the first routine with the same identifier, in place. A content change re-seeds the
// repeat, clears the routine's offers, cancels its undo holds and drops its earned trust. Throws
// "Routine unavailable", "Choose a valid repeat schedule." or "Couldn't save routine".
void updateRoutine(Store &store, PolicyKit::Routine routine, const QTimeZone &zone = QTimeZone::systemTimeZone());

// Pausing cancels the routine's undo holds first; both go through updateRoutine. Nothing for a
// read-only store or an unknown identifier.
void pauseRoutine(Store &store, const QString &routineID, bool paused,
                  const QTimeZone &zone = QTimeZone::systemTimeZone());

// Removes every routine with the identifier with its trust, offers and undo holds, and saves.
// Throws "Store is read only" or "Couldn't save routine". Jobs keep their links.
void removeRoutine(Store &store, const QString &routineID);

// The routines the owner could turn on: those proposed from reviewed observations, then the
// starters, leaving out every identifier already stored.
[[nodiscard]] QList<PolicyKit::Routine> routineProposals(const Store &store);

// Counts the owner's rejection of a draft against every trust key of its policy and withdraws
// their offers. Saves nothing.
void recordRoutineRejection(Store &store, const Step &step);

// Every holding undo hold of the routine becomes cancelled (even on a read-only store); scheduled
// sends carry no routine and are never touched. Saves nothing.
void cancelHeld(Store &store, const QString &routineID);

// A routine's content changed elsewhere: its offers, undo holds and earned trust go, then the store
// saves (a failed save is not reported). Nothing on a read-only store.
void routineChanged(Store &store, const QString &routineID, const QString &version);

} // namespace RoutineStore
} // namespace Corvick

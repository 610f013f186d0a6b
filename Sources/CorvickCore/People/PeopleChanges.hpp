// Merging people the owner confirms are one, splitting addresses off a person into a new one, and
// undoing either. People are the project index's person records (projects.json, edited through its
// untyped tree so members the records do not know stay) and the store endpoints tied to them.
#pragma once

#include <QtGlobal>

namespace Corvick {

class Store;

namespace PeopleChanges {

// Accepts the merge suggestion at `at` in the store's observations: every person it names (by its
// addresses and the one-to-one conversations of its evidence) becomes the first of them. Throws
// CorvickError "Merge unavailable" (decided already, or fewer than two people), "Approve the people
// before merging them" (an address or conversation of nobody known) or "Couldn't save merge".
void merge(Store &store, qsizetype at);

// Accepts the split suggestion at `at`: its addresses, all of one person and not all of them, move
// to a new person. Throws "Split unavailable" (decided already), "Choose some of a person's
// endpoints to split" or "Couldn't save split".
void split(Store &store, qsizetype at);

// Puts back what the accepted merge or split at `at` changed, while the people and endpoints are
// still as it left them, and makes the suggestion undecided again. Throws "No merge to undo" or
// "Couldn't save undo".
void undo(Store &store, qsizetype at);

} // namespace PeopleChanges
} // namespace Corvick

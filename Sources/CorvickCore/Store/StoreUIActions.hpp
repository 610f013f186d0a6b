// Edits the owner makes from the screens that rewrite the data folder's files (StoreUIActions.cpp).
#pragma once

#include "CorvickCore/Store/Store.hpp"

#include <QString>

namespace Corvick::StoreUIActions {

// Rewrites the action of one playbook rule in projects.json. Throws CorvickError "Couldn't edit
// this rule. Check the project file." for a read-only store, a blank text, an unknown project or
// rule and a hard floor; read, parse and write errors pass on.
void updateUIRule(Store &store, const QString &projectID, const QString &ruleID, const QString &text);

} // namespace Corvick::StoreUIActions

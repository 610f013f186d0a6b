// What the People pages ask of the engine: the owner's edit of one of a business's playbook rules,
// and a person he saw proposed as a business's contact. Both touch only the store:
// People/StorePeopleActions carries them out, for the window over the engine's store.
#pragma once

#include "CorvickCore/Domain/Observation.hpp"

#include <QString>

namespace Corvick {

class PeopleActions
{
public:
    virtual ~PeopleActions() = default;
    // Rewrites the action of the business's rule in projects.json (StoreUIActions::updateUIRule).
    // Throws as updateUIRule does.
    virtual void updateRule(const QString &projectID, const QString &ruleID, const QString &text) = 0;
    // Files the observation for the owner's review (Scan's `propose`) and saves; false when the
    // save failed (the store's last error says why; the proposal stays in memory).
    virtual bool propose(const Observation &observation) = 0;
};

} // namespace Corvick

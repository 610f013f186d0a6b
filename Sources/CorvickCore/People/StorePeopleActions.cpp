// The People pages' requests on the store.
#include "CorvickCore/People/StorePeopleActions.hpp"

#include "CorvickCore/Scan/Scan.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreUIActions.hpp"

namespace Corvick {

void StorePeopleActions::updateRule(const QString &projectID, const QString &ruleID, const QString &text)
{
    StoreUIActions::updateUIRule(m_store, projectID, ruleID, text);
}

bool StorePeopleActions::propose(const Observation &observation)
{
    Corvick::propose(m_store, observation);
    return m_store.save();
}

} // namespace Corvick

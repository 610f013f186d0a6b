// The pane's shared look-ups for one rebuild.
#include "Corvick/UI/Job/JobFacts.hpp"

#include "CorvickCore/Store/Store.hpp"

namespace Corvick::Job {

JobFacts::JobFacts(const Store &store, const Loop &loop)
    : m_index(store.projects())
    , m_loop(loop)
    , m_project(JobLabels::project(store.projects(), loop))
    , m_place(JobLabels::place(m_project, loop))
{
}

} // namespace Corvick::Job

// The pane's derived look-ups the inspector, rail and party panels share, over the page's labels:
// the job's project and place, a named person's role there, step titles, recipient names and the
// rule that decided the job. Holds references, so it lives for one rebuild.
#pragma once

#include "Corvick/UI/Job/JobLabels.hpp"

namespace Corvick {
class Store;
}

namespace Corvick::Job {

// A role or runner word as a label: first letter upper-case, the rest lower-case.
[[nodiscard]] inline QString capitalisedWord(const QString &word)
{
    return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1).toLower();
}

class JobFacts
{
public:
    JobFacts(const Store &store, const Loop &loop);

    [[nodiscard]] const Loop &loop() const { return m_loop; }
    [[nodiscard]] const Project *project() const { return m_project; }
    [[nodiscard]] const Place *place() const { return m_place; }
    [[nodiscard]] std::optional<QString> roleOf(const QString &name) const
    {
        return JobLabels::roleOf(m_project, m_loop, name);
    }
    [[nodiscard]] QString recipientName(const Step &step) const
    {
        return JobLabels::recipientName(m_index, m_loop, step);
    }
    [[nodiscard]] QString stepTitle(const Step &step) const { return JobLabels::stepTitle(m_index, m_loop, step); }
    [[nodiscard]] std::optional<JobLabels::RuleInfo> rule() const { return JobLabels::rule(m_loop, m_project); }

private:
    const ProjectIndex &m_index;
    const Loop &m_loop;
    const Project *m_project;
    const Place *m_place;
};

} // namespace Corvick::Job

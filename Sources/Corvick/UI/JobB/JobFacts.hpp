// The pane's derived lookups the inspector, rail and party panels share: the job's project and
// place, a named person's role there, step titles, recipient names and the rule that decided the
// job. Computed on demand from the store; holds references, so it lives for one rebuild.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Domain/Step.hpp"

#include <QString>
#include <optional>

namespace Corvick {
class Store;
}

namespace Corvick::Job {

struct RuleInfo
{
    QString title;
    std::optional<QString> detail;
};

class JobFacts
{
public:
    JobFacts(const Store &store, const Loop &loop);

    [[nodiscard]] const Loop &loop() const { return m_loop; }
    [[nodiscard]] const Project *project() const { return m_project; }
    [[nodiscard]] const Place *place() const { return m_place; }
    // The role word of the project person with exactly this name, at the job's place first.
    [[nodiscard]] std::optional<QString> roleOf(const QString &name) const;
    // The first project person with an endpoint matching the address (case-insensitive value or
    // equal phone keys).
    [[nodiscard]] const Person *personFor(const QString &address) const;
    [[nodiscard]] QString recipientName(const Step &step) const;
    [[nodiscard]] QString stepTitle(const Step &step) const;
    [[nodiscard]] std::optional<RuleInfo> rule() const;

private:
    const Store &m_store;
    const Loop &m_loop;
    const Project *m_project = nullptr;
    const Place *m_place = nullptr;
};

} // namespace Corvick::Job

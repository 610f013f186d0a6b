// The step plan at the top of the inspector: one chip per step of the job in dependency order,
// with its number, title, state line and marker. Keeps no state of its own; rebuilt from the store.
#pragma once

#include "Corvick/UI/Job/JobPart.hpp"
#include "Corvick/UI/Job/JobRowsModel.hpp"

namespace Corvick::Job {

class StepPlanModel : public JobPart
{
    Q_OBJECT
    QML_ELEMENT
    /// @brief False when the job has no listed steps: the plan is not drawn at all.
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    /// @brief The chips: stepID, number (shown on the marker), title, line (the state line), marker ("done",
    /// "waiting", "current" or "plain"), current (highlighted chip), sweep (a watching wait's line).
    Q_PROPERTY(Corvick::Job::JobRowsModel *chips READ chips CONSTANT)

public:
    explicit StepPlanModel(QObject *parent = nullptr);

    [[nodiscard]] bool shown() const { return m_chips.count() > 0; }
    [[nodiscard]] JobRowsModel *chips() { return &m_chips; }

Q_SIGNALS:
    void shownChanged();

protected:
    void rebuild() override;

private:
    JobRowsModel m_chips;
};

} // namespace Corvick::Job

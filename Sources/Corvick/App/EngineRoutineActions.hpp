// The Routines page's requests carried out by the engine: its gateway, with the application's
// senders, its store and its release timer.
#pragma once

#include "CorvickCore/ScreenPorts/RoutineActions.hpp"

namespace Corvick {

class Engine;

class EngineRoutineActions final : public RoutineActions
{
public:
    // `engine` must outlive the actions.
    explicit EngineRoutineActions(Engine &engine)
        : m_engine(engine)
    {
    }
    [[nodiscard]] QList<BatchGroup> batchGroups() override;
    QCoro::Task<QList<BatchResult>> approveBatch(QList<Step> shown) override;
    void updateRoutine(const PolicyKit::Routine &routine, const QTimeZone &zone) override;

private:
    Engine &m_engine;
};

} // namespace Corvick

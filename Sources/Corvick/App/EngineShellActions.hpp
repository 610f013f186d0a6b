// The main window's and tray's requests carried out by the engine.
#pragma once

#include "Corvick/UI/Shell/ShellActions.hpp"

namespace Corvick {

class Engine;

class EngineShellActions : public ShellActions
{
public:
    explicit EngineShellActions(Engine &engine)
        : m_engine(engine)
    {
    }
    void checkNow() override;
    void handle(const QString &loopID, const QString &action) override;
    void runAgent(const QString &loopID, const QString &runner) override;
    void reject(const QString &loopID, const QString &stepID) override;
    void queueReevaluation(const QString &loopID, bool force) override;

private:
    Engine &m_engine;
};

} // namespace Corvick

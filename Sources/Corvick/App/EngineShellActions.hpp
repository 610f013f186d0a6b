// The main window's and tray's requests carried out by the engine.
#pragma once

#include "Corvick/App/EngineRequests.hpp"
#include "CorvickCore/ScreenPorts/ShellActions.hpp"

namespace Corvick {

class EngineShellActions : public EngineRequests<ShellActions>
{
public:
    explicit EngineShellActions(Engine &engine)
        : EngineRequests(engine)
    {
    }
    void checkNow() override;
    void markSeen(const QString &loopID) override;
    void markTodaySeen() override;
    void recordSourceFailure(const QString &sourceID, const QString &error) override;
};

} // namespace Corvick

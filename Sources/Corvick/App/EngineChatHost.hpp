// The chat's requests carried out by the engine.
#pragma once

#include "CorvickCore/ScreenPorts/ChatHost.hpp"

namespace Corvick {

class Engine;

class EngineChatHost : public ChatHost
{
public:
    // `engine` must outlive the host.
    explicit EngineChatHost(Engine &engine)
        : m_engine(engine)
    {
    }
    void chatStartAgent(const QString &loopID, const QString &runner) override;
    void chatGuide(const QString &loopID, const QString &text) override;
    void chatClearNotification(const QString &loopID) override;

private:
    Engine &m_engine;
};

} // namespace Corvick

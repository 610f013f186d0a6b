// The chat's requests over the engine.
#include "Corvick/App/EngineChatHost.hpp"

#include "Corvick/Engine/Engine.hpp"

namespace Corvick {

void EngineChatHost::chatStartAgent(const QString &loopID, const QString &runner)
{
    m_engine.chatStartAgent(loopID, runner);
}

void EngineChatHost::chatGuide(const QString &loopID, const QString &text)
{
    m_engine.chatGuide(loopID, text);
}

void EngineChatHost::chatClearNotification(const QString &loopID)
{
    m_engine.chatClearNotification(loopID);
}

} // namespace Corvick

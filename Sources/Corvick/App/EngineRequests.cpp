// The engine's shared requests, for the two interfaces that carry them.
#include "Corvick/App/EngineRequests.hpp"

#include "Corvick/Engine/Engine.hpp"
#include "CorvickCore/Gateway/ScheduledSends.hpp"
#include "CorvickCore/ScreenPorts/JobActions.hpp"
#include "CorvickCore/ScreenPorts/ShellActions.hpp"

namespace Corvick {

template <typename Actions> void EngineRequests<Actions>::handle(const QString &loopID, const QString &action)
{
    m_engine.handle(loopID, action);
}

template <typename Actions> void EngineRequests<Actions>::runAgent(const QString &loopID, const QString &runner)
{
    m_engine.runAgent(loopID, runner);
}

template <typename Actions> void EngineRequests<Actions>::reject(const QString &loopID, const QString &proposalID)
{
    m_engine.reject(loopID, proposalID);
}

template <typename Actions> void EngineRequests<Actions>::queueReevaluation(const QString &loopID, bool force)
{
    m_engine.queueReevaluation(loopID, force);
}

template <typename Actions> void EngineRequests<Actions>::cancelScheduledSend(const QString &heldSendID)
{
    ScheduledSends::cancelScheduledSend(m_engine.store(), heldSendID);
}

template class EngineRequests<ShellActions>;
template class EngineRequests<JobActions>;

} // namespace Corvick

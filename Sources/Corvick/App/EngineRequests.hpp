// The requests the window, the tray and the job page all make of the engine (a notification's
// action word, an agent run, a rejection, a re-evaluation, cancelling a scheduled send), forwarded in one place for
// each interface that carries them (EngineShellActions, EngineJobActions).
#pragma once

#include <QString>

#include <utility>

namespace Corvick {

class Engine;

template <typename Actions> class EngineRequests : public Actions
{
public:
    void handle(const QString &loopID, const QString &action) override;
    void runAgent(const QString &loopID, const QString &runner) override;
    void reject(const QString &loopID, const QString &proposalID) override;
    void queueReevaluation(const QString &loopID, bool force) override;
    void cancelScheduledSend(const QString &heldSendID) override;

protected:
    // `engine` must outlive the actions; `args` go to the interface.
    template <typename... Args>
    explicit EngineRequests(Engine &engine, Args &&...args)
        : Actions(std::forward<Args>(args)...)
        , m_engine(engine)
    {
    }
    Engine &m_engine;
};

} // namespace Corvick

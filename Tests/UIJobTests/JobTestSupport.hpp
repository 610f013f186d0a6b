// The job page tests' world: a real store in a temporary data folder holding the gateway's small
// world (job L1 with the pending text draft S1 to Ann, evaluated, setup done), the real engine and
// its gateway with a recording sender as the application's senders, a manual clock, and timers
// fired by hand.
#pragma once

#include "Corvick/App/EngineJobActions.hpp"
#include "Corvick/Engine/Engine.hpp"
#include "Corvick/Engine/EngineWiring.hpp"
#include "Corvick/UI/Job/ApproveButtonController.hpp"
#include "Corvick/UI/Job/ArmTimers.hpp"
#include "CorvickCore/Store/Store.hpp"

#include "CorvickCoreTests/GatewayTestSupport.hpp"
#include "GatewayCrashChild/GatewayWorld.hpp"
#include "JobZone.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QCoreApplication>
#include <QTimeZone>

#include <algorithm>
#include <functional>
#include <memory>

namespace JobTest {

using GatewayWorld::at;
using GatewayWorld::kAnn;

// Timers that fire only when the test says so.
class ManualTimers : public Corvick::Job::TimerSource
{
public:
    class Timer : public Corvick::Job::ArmTimer
    {
    public:
        Timer(ManualTimers &owner, bool single)
            : m_owner(owner)
            , single(single)
        {
            m_owner.m_timers.append(this);
        }
        ~Timer() override { m_owner.m_timers.removeOne(this); }
        void start(int msec, std::function<void()> fire) override
        {
            interval = msec;
            m_fire = std::move(fire);
            active = true;
        }
        void stop() override { active = false; }
        [[nodiscard]] bool isActive() const override { return active; }
        void fire()
        {
            if (!active)
                return;
            if (single)
                active = false;
            const std::function<void()> callback = m_fire;
            callback();
        }

        ManualTimers &m_owner;
        const bool single;
        bool active = false;
        int interval = 0;

    private:
        std::function<void()> m_fire;
    };

    std::unique_ptr<Corvick::Job::ArmTimer> singleShot() override { return std::make_unique<Timer>(*this, true); }
    std::unique_ptr<Corvick::Job::ArmTimer> repeating() override { return std::make_unique<Timer>(*this, false); }

    // Fires every running single-shot timer (the arm's lapse).
    void lapse() { fireAll(true); }
    // Fires every running repeating timer once (the 0.1-second redraw).
    void tick() { fireAll(false); }
    [[nodiscard]] bool ticking() const
    {
        return std::any_of(m_timers.cbegin(), m_timers.cend(), [](const Timer *t) { return !t->single && t->active; });
    }
    [[nodiscard]] std::optional<int> lapseInterval() const
    {
        for (const Timer *timer : m_timers) {
            if (timer->single && timer->active)
                return timer->interval;
        }
        return std::nullopt;
    }

private:
    void fireAll(bool single)
    {
        const QList<Timer *> timers = m_timers;
        for (Timer *timer : timers) {
            if (timer->single == single && m_timers.contains(timer))
                timer->fire();
        }
    }
    QList<Timer *> m_timers;
};

class JobWorld : public CorvickTest::TempDirTest
{
protected:
    Corvick::ManualClock clock{at(10)};
    std::unique_ptr<Corvick::Store> store;
    std::shared_ptr<GatewayTest::RecordingSender> sender = std::make_shared<GatewayTest::RecordingSender>();
    std::unique_ptr<Corvick::Engine> engine;
    // The job page's actions over `engine`.
    std::unique_ptr<Corvick::EngineJobActions> actions;
    ManualTimers timers;

    void SetUp() override { open(); }
    void TearDown() override
    {
        actions.reset();
        engine.reset();
        store.reset();
    }
    // Opens the data folder; `demo` marks it as demo data first.
    void open(bool demo = false)
    {
        using namespace Corvick;
        actions.reset();
        engine.reset();
        store.reset();
        if (demo)
            CorvickTest::writeFile(path(QStringLiteral("data/demo-seed.json")),
                                   R"({"kind":"corvick-synthetic-preview-v1"})");
        store = std::make_unique<Store>(path(QStringLiteral("data")), clock);
        if (store->steps().isEmpty()) {
            GatewayWorld::plant(*store);
            store->editAllLoops([](QList<Loop> &loops) { loops.first().evaluatedAt = at(5); });
            store->setSetupCompletedAt(at(0));
            ASSERT_TRUE(store->save());
        }
        EngineParts parts;
        parts.gateway = std::make_shared<ApplicationGateway>();
        parts.senders = sender;
        engine = std::make_unique<Engine>(*store, nullptr, false, std::move(parts));
        actions = std::make_unique<EngineJobActions>(*engine);
    }
    [[nodiscard]] Corvick::Step step(const QString &id = QStringLiteral("S1")) const
    {
        return store->steps().at(*store->approvalIndex(id));
    }
    void editStep(const std::function<void(Corvick::Step &)> &edit, const QString &id = QStringLiteral("S1"))
    {
        store->editAllSteps([&](QList<Corvick::Step> &steps) { edit(steps[*store->approvalIndex(id)]); });
    }
    void addStep(Corvick::Step added)
    {
        store->editAllSteps([&](QList<Corvick::Step> &steps) { steps.append(std::move(added)); });
    }
    // Turns the event loop until `done` holds (a bounded number of turns, never a sleep).
    static bool settle(const std::function<bool()> &done)
    {
        for (int turn = 0; turn < 2000; ++turn) {
            if (done())
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return done();
    }
    // The approve button of S1 as the page shows it, in the owner's zone, on the hand-fired timers.
    std::unique_ptr<Corvick::Job::ApproveButtonController> approveButton(const QStringList &arguments = {})
    {
        Corvick::Job::ApproveButtonController::Options options;
        options.zone = kZone;
        options.timers = &timers;
        options.arguments = arguments;
        auto button = std::make_unique<Corvick::Job::ApproveButtonController>(*actions, options);
        button->setStep(QStringLiteral("L1"), QStringLiteral("S1"));
        button->setBodyText(step().body);
        button->setRecipient(step().to);
        return button;
    }
    static void drain()
    {
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    }
};

} // namespace JobTest

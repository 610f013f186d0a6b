// The job page controllers over a real store in a temporary data folder, the real engine (its own
// guard, re-evaluation queue and agent runs through a fake `claude` tool) and a manual clock.
#pragma once

#include "CorvickTests/AlertsTestSupport.hpp"
#include "JobZone.hpp"

#include "Corvick/App/EngineJobActions.hpp"
#include "Corvick/UI/Job/JobPart.hpp"
#include "Corvick/UI/Job/JobRowsModel.hpp"

#include <QAbstractItemModelTester>

namespace JobTest {

using namespace Corvick;
using namespace AlertsTest;
using Corvick::Job::JobRowsModel;

class JobControllerFixture : public AlertsFixture
{
public:
    std::unique_ptr<Engine> engine;

    void SetUp() override
    {
        AlertsFixture::SetUp();
        engine = makeAlertsEngine(true);
    }
    void TearDown() override
    {
        // Agent runs and re-evaluations started by a test end before the store goes.
        if (engine)
            CorvickTest::runTask(engine->outstandingWorkDone());
        m_actions.reset();
        engine.reset();
        AlertsFixture::TearDown();
    }

    // Attaches a controller to the fixture's job page, in the owner's zone, and checks its models.
    template <typename T> std::unique_ptr<T> make(const QString &loopID, const QString &currentStepID = {})
    {
        auto part = std::make_unique<T>();
        part->setZone(kZone);
        part->setCurrentStepID(currentStepID);
        part->attach(jobActions(), loopID);
        for (JobRowsModel *rows : part->template findChildren<JobRowsModel *>())
            new QAbstractItemModelTester(rows, QAbstractItemModelTester::FailureReportingMode::Fatal, part.get());
        return part;
    }

    void addSteps(const QList<Step> &steps)
    {
        store->editAllSteps([&](QList<Step> &all) { all.append(steps); });
    }
    void writeProjects(const QByteArray &json)
    {
        CorvickTest::writeFile(file(QStringLiteral("projects.json")), json);
        store->loadProjects();
    }
    // Whether the engine evaluated a job again since the last look: the work it started is let
    // finish, and every re-evaluation begins by resolving the job's context frame.
    [[nodiscard]] bool reevaluated()
    {
        CorvickTest::runTask(engine->outstandingWorkDone());
        const bool more = frames->calls > m_resolvesSeen;
        m_resolvesSeen = frames->calls;
        return more;
    }

    // The job page's actions over the fixture's engine of the moment.
    [[nodiscard]] JobActions &jobActions() const
    {
        if (!m_actions || m_actionsEngine != engine.get()) {
            m_actions = std::make_unique<EngineJobActions>(*engine);
            m_actionsEngine = engine.get();
        }
        return *m_actions;
    }

private:
    int m_resolvesSeen = 0;
    mutable std::unique_ptr<EngineJobActions> m_actions;
    mutable const Engine *m_actionsEngine = nullptr;

public:
};

inline Step step(const QString &id, const QString &loopID, StepKind kind = StepKind::draft,
                 const QString &status = QStringLiteral("pending"), qint64 created = 0)
{
    Step step;
    step.id = id;
    step.loopID = loopID;
    step.kind = kind;
    step.status = status;
    step.channel = Channel::text;
    step.to = QStringLiteral("+15550001111");
    step.body = QStringLiteral("Body of ") + id;
    step.createdAt = EngineTest::at(created);
    return step;
}

// A wait step still watching for `name`'s reply: asked at 0, nudged a day and a bit later.
inline Step watchingWait(const QString &id, const QString &loopID, const QString &name)
{
    Step wait = step(id, loopID, StepKind::wait, QStringLiteral("watching"));
    wait.wait = StepWait{};
    wait.wait->name = name;
    wait.wait->askedAt = EngineTest::at(0);
    wait.wait->nudgeAt = EngineTest::at(90000);
    return wait;
}

// The texts of one role down a rows model.
inline QStringList column(const JobRowsModel &rows, const QByteArray &role)
{
    QStringList values;
    for (int i = 0; i < rows.count(); ++i)
        values.append(rows.value(i, role).toString());
    return values;
}

} // namespace JobTest

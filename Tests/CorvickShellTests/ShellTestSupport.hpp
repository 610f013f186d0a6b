// A real store in a temporary folder with a few jobs, a recording engine and the main window's
// model over them, at the presenters' fixed "now".
#pragma once

#include "Corvick/UI/Shell/MainWindowModel.hpp"
#include "Corvick/UI/Shell/OpenJobsSnapshot.hpp"
#include "CorvickCore/ScreenPorts/ShellActions.hpp"
#include "CorvickCore/Setup/StoreSetupActions.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCoreTests/PresentersTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QFile>
#include <QSettings>

#include <memory>

namespace ShellTest {

using namespace Corvick;
using PresentersTest::draft;
using PresentersTest::job;
using PresentersTest::kNow;

struct RecordingActions : ShellActions
{
    QStringList calls;
    void checkNow() override { calls.append(QStringLiteral("check")); }
    void handle(const QString &id, const QString &action) override { calls.append(action + ' ' + id); }
    void runAgent(const QString &id, const QString &runner) override { calls.append("run " + runner + ' ' + id); }
    void reject(const QString &id, const QString &step) override { calls.append("reject " + id + ' ' + step); }
    void queueReevaluation(const QString &id, bool force) override
    {
        calls.append(QStringLiteral("reevaluate ") + id + (force ? " force" : ""));
    }
    void cancelScheduledSend(const QString &id) override { calls.append(QStringLiteral("cancel ") + id); }
    void markSeen(const QString &id) override { calls.append(QStringLiteral("seen ") + id); }
    void markTodaySeen() override { calls.append(QStringLiteral("today seen")); }
    void recordSourceFailure(const QString &id, const QString &error) override
    {
        calls.append(QStringLiteral("failed ") + id + QStringLiteral(": ") + error);
    }
};

class ShellFixture : public CorvickTest::TempDirTest
{
protected:
    ManualClock clock{kNow};
    RecordingActions actions;
    std::unique_ptr<Store> store;
    // The window's, the tray's and the sidebar's shared view of the store's open jobs.
    std::unique_ptr<OpenJobsSnapshot> openJobs;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<MainWindowModel> model;

    // The folder as demo data (the marker file) before the store opens.
    void markDemo() const
    {
        QFile marker(path(QStringLiteral("data/demo-seed.json")));
        QDir().mkpath(path(QStringLiteral("data")));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write(R"({"kind":"corvick-synthetic-preview-v1"})");
    }
    void openStore(bool setupDone = true)
    {
        openJobs.reset();
        store = std::make_unique<Store>(path(QStringLiteral("data")), clock);
        openJobs = std::make_unique<OpenJobsSnapshot>(*store);
        if (setupDone && !store->isDemoData()) {
            store->setSetupCompletedAt(kNow.addDays(-10));
            ASSERT_TRUE(store->save());
        }
    }
    // Three open jobs: A waits for approval of a draft, B and C need the owner.
    void addJobs()
    {
        store->setLoops({job(QStringLiteral("A"), [](Loop &l) { l.lastInboundAt = kNow.addSecs(-60); }),
                         job(QStringLiteral("B"), [](Loop &l) { l.lastInboundAt = kNow.addSecs(-120); }),
                         job(QStringLiteral("C"), [](Loop &l) { l.lastInboundAt = kNow.addSecs(-180); })});
        store->setSteps({draft(QStringLiteral("S1"), QStringLiteral("A"))});
        ASSERT_TRUE(store->save());
    }
    // `over`: the engine's requests go there instead of the recording `actions`.
    void makeModel(QStringList arguments = {}, DemoFixtures demo = {}, ShellActions *over = nullptr)
    {
        if (!store)
            openStore();
        settings = std::make_unique<QSettings>(path(QStringLiteral("settings.ini")), QSettings::IniFormat);
        MainWindowModel::Options options;
        options.arguments = std::move(arguments);
        options.settings = settings.get();
        options.demo = std::move(demo);
        options.now = [this] { return clock.now(); };
        options.setup = std::make_shared<StoreSetupActions>(*store);
        model = std::make_unique<MainWindowModel>(*openJobs, over ? *over : actions, options);
    }
    [[nodiscard]] QString route() const
    {
        return model->routeKind() + (model->routeId().isEmpty() ? QString() : ':' + model->routeId());
    }
};

} // namespace ShellTest

// A setup view-model over a real store in a temporary folder, with a recording desktop, a scripted
// notification answer, a memory secret store and a phone-line lister that answers from a table.
#pragma once

#include "Corvick/UI/Setup/SetupViewModel.hpp"
#include "CorvickCore/Platform/PhoneLine.hpp"
#include "CorvickCore/Platform/SecretStore.hpp"
#include "CorvickCore/Setup/StoreSetupActions.hpp"
#include "CorvickCore/Setup/StoreSourceActions.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Clock.hpp"
#include "CorvickCore/Support/Error.hpp"

#include "TestSupport/TestSupport.hpp"

#include <QDir>
#include <QSignalSpy>

namespace SetupTest {

using namespace Corvick;
using namespace Corvick::Setup;

class RecordingDesktop : public SetupDesktop
{
public:
    QStringList revealed;
    QStringList opened;
    QList<QUrl> urls;
    QStringList copied;
    int relaunches = 0;
    void reveal(const QString &path) override { revealed.append(path); }
    void openFile(const QString &path) override { opened.append(path); }
    bool openUrl(const QUrl &url) override
    {
        urls.append(url);
        return true;
    }
    void copy(const QString &text) override { copied.append(text); }
    void relaunch() override { ++relaunches; }
};

class FixedAgents : public AgentDetecting
{
public:
    QMap<QString, QString> found;
    std::optional<QString> path(const QString &name, const std::optional<QString> &) const override
    {
        if (found.contains(name))
            return found.value(name);
        return std::nullopt;
    }
};

class TableLister : public QuoLineLister
{
public:
    explicit TableLister(QString key)
        : m_key(std::move(key))
    {
    }
    // "good-key" names two lines; "broke-key" is an account out of credits, "offline-key" a line
    // that cannot be reached; the line refuses any other key.
    QCoro::Task<QStringList> lineNames() override
    {
        if (m_key == QLatin1String("broke-key"))
            throw PhoneLineRefusal(PhoneLineRefusal::Reason::outOfCredits);
        if (m_key == QLatin1String("offline-key"))
            throw CorvickError(QStringLiteral("Couldn't resolve host name"));
        if (m_key != QLatin1String("good-key"))
            throw PhoneLineRefusal(PhoneLineRefusal::Reason::keyRefused);
        co_return QStringList{QStringLiteral("Office"), QStringLiteral("Leasing")};
    }

private:
    QString m_key;
};

class SetupFixture : public CorvickTest::TempDirTest
{
protected:
    ManualClock clock{QDateTime(QDate(2026, 10, 29), QTime(8, 15), Qt::UTC)};
    std::unique_ptr<Store> store;
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    std::shared_ptr<FixedAgents> agents = std::make_shared<FixedAgents>();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::optional<bool> notificationsOn = true;
    int engineStarts = 0;
    int vaultReloads = 0;
    int mailCounts = 0;
    // The key check's lister: a table of keys unless a test reaches a fake service.
    std::function<std::unique_ptr<QuoLineLister>(const QString &)> quoLister = [](const QString &key) {
        return std::make_unique<TableLister>(key);
    };

    QString home() const { return path(QStringLiteral("home")); }
    QString data() const { return path(QStringLiteral("data")); }

    void openStore() { store = std::make_unique<Store>(data(), clock); }

    std::unique_ptr<SetupViewModel> make(std::optional<SetupStep> demo = std::nullopt)
    {
        if (!store)
            openStore();
        QDir().mkpath(home());
        SetupViewModel::Services services;
        services.startEngine = [this] { ++engineStarts; };
        services.reloadVault = [this] { ++vaultReloads; };
        const QString library = home() + QStringLiteral("/Library/");
        services.paths = [library] {
            return SetupPaths{library + "Messages/chat.db", library + "Calendars/Calendar.sqlitedb",
                              library + "AddressBook/AddressBook-v22.abcddb", library + "Mail"};
        };
        services.mailAccountCount = [this] { return ++mailCounts; };
        services.agents = agents;
        services.notificationsOn = [this]() -> QCoro::Task<std::optional<bool>> { co_return notificationsOn; };
        services.secrets = secrets;
        services.quoLister = quoLister;
        services.desktop = desktop;
        services.obsidianConfig = home() + QStringLiteral("/.config/obsidian/obsidian.json");
        services.home = home();
        services.sources = std::make_shared<StoreSourceActions>(*store);
        services.setup = std::make_shared<StoreSetupActions>(*store);
        return std::make_unique<SetupViewModel>(*store, services, demo);
    }

    // Runs the event loop until `condition` holds (the view-model's tasks finish on it).
    static bool until(const std::function<bool()> &condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    }

    void refuseSaves()
    {
        store->database()->exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON kv BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }
};

} // namespace SetupTest

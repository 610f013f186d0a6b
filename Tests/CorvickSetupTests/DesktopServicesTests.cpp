// The application's desktop services and the setup screen's live services: only https pages and
// our own files go to the desktop, a reveal asks the file manager over D-Bus and falls back to
// opening the folder, the clipboard gets plain text, and Mail's accounts are counted from its
// envelope database under HOME.
#include "Corvick/App/LiveSetup.hpp"
#include "Corvick/UI/Setup/DesktopServices.hpp"

#include "CorvickTests/MailFixtures.hpp"
#include "TestSupport/SessionBus.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QClipboard>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

using namespace Corvick;
using namespace Corvick::Setup;

namespace {

// Records what the desktop was asked to open, by scheme.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    OpenedUrls()
    {
        for (const char *scheme : {"file", "http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~OpenedUrls() override
    {
        for (const char *scheme : {"file", "http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

// The file manager's D-Bus face, answering from its own thread while the caller waits.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown() const
    {
        QMutexLocker lock(&m_mutex);
        return m_shown;
    }

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &)
    {
        QMutexLocker lock(&m_mutex);
        m_shown += uris;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_shown;
};

class DesktopServicesTest : public CorvickTest::TempDirTest
{
};

TEST_F(DesktopServicesTest, OnlyHttpsPagesAndOurOwnFilesGoToTheDesktop)
{
    OpenedUrls opened;
    DesktopServices desktop({});
    EXPECT_FALSE(desktop.openUrl(QUrl(QStringLiteral("http://example.com/a"))));
    EXPECT_FALSE(desktop.openUrl(QUrl(QStringLiteral("file:///etc/passwd"))));
    EXPECT_TRUE(opened.urls.isEmpty()) << "nothing but https is handed over";
    EXPECT_TRUE(desktop.openUrl(QUrl(QStringLiteral("https://example.com/a"))));
    desktop.openFile(path(QStringLiteral("data/config.json")));
    ASSERT_EQ(opened.urls.size(), 2);
    EXPECT_EQ(opened.urls[0], QUrl(QStringLiteral("https://example.com/a")));
    EXPECT_EQ(opened.urls[1], QUrl::fromLocalFile(path(QStringLiteral("data/config.json"))));

    desktop.copy(QStringLiteral("npm install -g <tool>"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("npm install -g <tool>"));

    int relaunches = 0;
    DesktopServices relaunching([&relaunches] { ++relaunches; });
    relaunching.relaunch();
    EXPECT_EQ(relaunches, 1);
}

TEST_F(DesktopServicesTest, RevealAsksTheFileManagerElseOpensTheFolder)
{
    CorvickTest::SessionBus bus;
    ASSERT_TRUE(bus.running()) << bus.problem().toStdString();
    const QString folder = path(QStringLiteral("Library"));
    const QString file = folder + QStringLiteral("/chat.db");
    QDir().mkpath(folder);
    ASSERT_TRUE(CorvickTest::writeFile(file, "x"));
    OpenedUrls opened;
    DesktopServices desktop({});

    // No file manager on the bus: a file's folder opens, a folder opens itself.
    desktop.reveal(file);
    desktop.reveal(folder);
    ASSERT_EQ(opened.urls.size(), 2);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(folder));
    EXPECT_EQ(opened.urls[1], QUrl::fromLocalFile(folder));

    FakeFileManager manager;
    QThread thread;
    manager.moveToThread(&thread);
    thread.start();
    QDBusConnection server = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-file-manager"));
    ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                      QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    desktop.reveal(file);
    EXPECT_EQ(manager.shown(), QStringList{QUrl::fromLocalFile(file).toString()});
    EXPECT_EQ(opened.urls.size(), 2) << "the file manager showed it: no folder opened";
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
    thread.quit();
    thread.wait();
    manager.moveToThread(QThread::currentThread());
}

class LiveSetupTest : public CorvickTest::HomeTest
{
};

TEST_F(LiveSetupTest, MailAccountsAreTheEnvelopeDatabasesHosts)
{
    int starts = 0;
    auto desktop = std::make_shared<DesktopServices>(std::function<void()>());
    const SetupViewModel::Services services =
        liveServices(desktop, nullptr, QStringLiteral("https://example.invalid"), [&starts] { ++starts; }, {});
    EXPECT_EQ(services.desktop, desktop);
    ASSERT_TRUE(services.startEngine);
    services.startEngine();
    EXPECT_EQ(starts, 1);
    ASSERT_TRUE(services.notificationsOn);
    ASSERT_TRUE(services.quoLister);
    EXPECT_TRUE(services.quoLister(QStringLiteral("key")));

    ASSERT_TRUE(services.mailAccountCount);
    EXPECT_EQ(services.mailAccountCount(), 0) << "Mail never ran here";
    {
        CorvickTest::EnvelopeDb db(path());
        db.mailbox(QStringLiteral("imap://ann%40example.com@imap.example.com/INBOX"));
        db.mailbox(QStringLiteral("imap://ann%40example.com@imap.example.com/Sent"));
        db.mailbox(QStringLiteral("ews://AAA@Outlook.Office365.com/Inbox"));
        db.mailbox(QStringLiteral("local:///On%20My%20Mac"));
    }
    EXPECT_EQ(services.mailAccountCount(), 2) << "two hosts; the local mailbox is no account";
    ASSERT_TRUE(CorvickTest::writeFile(CorvickTest::EnvelopeDb::pathUnder(path()), "not a database"));
    EXPECT_EQ(services.mailAccountCount(), 0) << "an unreadable database counts none";
}

} // namespace

#include "DesktopServicesTests.moc"

// The people model's refresh under a temporary HOME with fixture Contacts, Mail and Accounts
// databases (their real table layouts), an empty HOME, unreadable files and a demo folder.
#include "Corvick/Readers/LocalPeopleLookup.hpp"
#include "Corvick/UI/People/PeopleModel.hpp"

#include "CorvickCore/Persistence/DemoMarker.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "MailFixtures.hpp"

#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>

namespace PeopleModelTestsFile {
namespace {

using namespace Corvick;
using namespace Corvick::People;
using namespace CorvickTest;

class PeopleModelTest : public HomeTest
{
protected:
    ManualClock clock{QDateTime(QDate(2026, 3, 4), QTime(12, 0), Qt::UTC)};
    std::unique_ptr<Store> store;

    void open(const QList<QString> &addresses, const QStringList &configured = {})
    {
        QDir().mkpath(path(QStringLiteral("data")));
        if (!configured.isEmpty()) {
            QFile config(path(QStringLiteral("data/config.json")));
            ASSERT_TRUE(config.open(QIODevice::WriteOnly));
            config.write(QJsonDocument(QJsonObject{{"myEmails", QJsonArray::fromStringList(configured)}}).toJson());
        }
        store = std::make_unique<Store>(path(QStringLiteral("data")), clock);
        store->editEndpoints([&](QList<Endpoint> &endpoints) {
            for (const QString &address : addresses)
                endpoints.append(Endpoint(std::nullopt, Endpoint::kindFor(address), address));
        });
    }
    QString idOf(const QString &address) const
    {
        return Endpoint(std::nullopt, Endpoint::kindFor(address), address).id;
    }
};

TEST_F(PeopleModelTest, NamesByPhoneKeyAndAddressAndMineFromMail)
{
    {
        ContactsDb book(path());
        book.card(text("Ana"), text("Ruiz"), nullptr, {text("555-010-0199")}, {text("Ana@Example.com")});
        book.card(text("Short"), text("Code"), nullptr, {text("12345")});
    }
    {
        EnvelopeDb mail(path());
        const qint64 sent = mail.mailbox(QStringLiteral("imap://me@host/Sent Messages"));
        const qint64 me = mail.address(QStringLiteral("Me@Work.example"));
        mail.message({.mailbox = sent, .sender = me});
        AccountsDb accounts(AccountsDb::pathUnder(path()));
        accounts.account(text("A1"), text("Owner@Home.example"));
    }
    open({"+1 (555) 010-0199", "ana@EXAMPLE.com", "12345", "5550100300"}, {"Boss@Example.com"});
    PeopleModel model(&LocalPeopleLookup::read);
    QSignalSpy spy(&model, &PeopleModel::changed);
    runTask(model.refresh(*store));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(model.names(),
              (PeopleModel::Names{{idOf("+1 (555) 010-0199"), "Ana Ruiz"}, {idOf("ana@EXAMPLE.com"), "Ana Ruiz"}}));
    EXPECT_EQ(model.mine(), (PeopleModel::Mine{"me@work.example", "owner@home.example", "boss@example.com"}));
}

TEST_F(PeopleModelTest, AnEmptyHomeGivesTheConfiguredAddresses)
{
    open({}, {"Boss@Example.com"});
    PeopleModel model(&LocalPeopleLookup::read);
    runTask(model.refresh(*store));
    EXPECT_TRUE(model.names().isEmpty());
    // Mail never ran: the configured addresses as written.
    EXPECT_EQ(model.mine(), PeopleModel::Mine{"Boss@Example.com"});
}

TEST_F(PeopleModelTest, BrokenSourcesGiveNothingSilently)
{
    // A zero-byte address book, a corrupt account source, Mail's data folder a file.
    QDir().mkpath(home("/Library/Application Support/AddressBook/Sources/X"));
    QFile(ContactsDb::pathUnder(path())).open(QIODevice::WriteOnly);
    QFile corrupt(ContactsDb::pathUnder(path(), QStringLiteral("X")));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("not a database at all");
    corrupt.close();
    QDir().mkpath(home("/Library/Mail"));
    QFile mailFile(home("/Library/Mail/V10"));
    ASSERT_TRUE(mailFile.open(QIODevice::WriteOnly));
    mailFile.close();
    open({"5550100199"}, {"me@example.com"});
    PeopleModel model(&LocalPeopleLookup::read);
    runTask(model.refresh(*store));
    EXPECT_TRUE(model.names().isEmpty());
    EXPECT_EQ(model.mine(), PeopleModel::Mine{"me@example.com"});
    EXPECT_EQ(store->lastError(), std::nullopt);
}

TEST_F(PeopleModelTest, ANewerRefreshWinsAndDemoDataReadsNothing)
{
    open({"5550100199"}, {"a@example.com"});
    // Each lookup waits at a gate, so both refreshes have started before either finishes.
    auto gate = std::make_shared<QSemaphore>();
    PeopleModel model([gate](const QList<Endpoint> &endpoints, const QStringList &configured) {
        gate->acquire();
        return LocalPeopleLookup::read(endpoints, configured);
    });
    // Two refreshes started before either finished: only the later publishes.
    QCoro::Task<void> first = model.refresh(*store);
    QCoro::Task<void> second = model.refresh(*store);
    gate->release(2);
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(model.published(), 1);

    PeopleModel demo(&LocalPeopleLookup::read);
    QFile marker(path(QStringLiteral("demo/demo-seed.json")));
    QDir().mkpath(path(QStringLiteral("demo")));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write(DemoMarker::bytes());
    marker.close();
    Store demoStore(path(QStringLiteral("demo")), clock);
    ASSERT_TRUE(demoStore.isDemoData());
    runTask(demo.refresh(demoStore));
    EXPECT_EQ(demo.published(), 0);
    EXPECT_TRUE(demo.mine().isEmpty());
}

} // namespace
} // namespace PeopleModelTestsFile

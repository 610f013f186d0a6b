// The setup flow's rules over a real store: moves and their saved step, the footer, completion,
// the notes choice, the probes of a real folder tree, the phone-line key in the secret store,
// notifications, the notes folders found, and the demo window that writes nothing.
#include "SetupTestSupport.hpp"

#include "Corvick/App/LiveSetup.hpp"
#include "CorvickCore/Presenters/SetupProgress.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickTests/QuoTestSupport.hpp"

#include <QFile>
#include <QJsonArray>
#include <gtest/gtest.h>

namespace SetupViewModelTestsFile {
namespace {

using namespace SetupTest;
using CorvickTest::readFile;
using CorvickTest::writeFile;

class SetupViewModelTest : public SetupFixture
{
};

TEST_F(SetupViewModelTest, MovesSaveTheStepAndFailuresKeepThePage)
{
    auto model = make();
    model->appear();
    EXPECT_EQ(model->currentStep(), SetupStep::welcome);
    EXPECT_EQ(model->stepCounter(), QStringLiteral("Step 1 of 7"));
    model->primary();
    model->primary();
    model->primary();
    ASSERT_EQ(model->currentStep(), SetupStep::notes);
    EXPECT_EQ(store->setupStep(), SetupStep::notes);

    // Back from notes stores accounts, counts notes as visited and clears a shown error.
    model->accounts()->setSourceEnabled(QStringLiteral("mail"), true); // no error
    model->back();
    EXPECT_EQ(model->currentStep(), SetupStep::accounts);
    EXPECT_EQ(store->setupStep(), SetupStep::accounts);
    EXPECT_TRUE(model->visited().contains(SetupStep::notes));
    // Left with no notes folder chosen: visited, but the rail does not tick it as set up.
    EXPECT_TRUE(model->notes()->vaultOn().isEmpty());
    EXPECT_FALSE(model->completed(SetupStep::notes));
    EXPECT_TRUE(model->completed(SetupStep::welcome));
    // Accounts too, left with no key, work app or readable database: no tick until one is in.
    EXPECT_FALSE(model->completed(SetupStep::accounts));
    model->accounts()->setKey(QStringLiteral("good-key"));
    model->accounts()->saveQuo();
    ASSERT_TRUE(until([&] { return model->accounts()->quoChecked(); }));
    EXPECT_TRUE(model->completed(SetupStep::accounts));

    // A failing save: the page, visited and the stored step stay, the sentence shows.
    refuseSaves();
    const QSet<SetupStep> visited = model->visited();
    model->skip();
    EXPECT_EQ(model->currentStep(), SetupStep::accounts);
    EXPECT_EQ(model->visited(), visited);
    EXPECT_EQ(store->setupStep(), SetupStep::accounts);
    EXPECT_FALSE(model->errorText().isEmpty());
    EXPECT_EQ(model->errorText(), store->lastError().value_or(QStringLiteral("Setup couldn't be saved.")));
}

TEST_F(SetupViewModelTest, ReadOnlyStoreShowsItsReason)
{
    openStore();
    auto owner = std::make_unique<Store>(data(), clock); // second opener: read-only
    std::swap(owner, store);                             // the model gets the read-only one
    ASSERT_TRUE(store->readOnly());
    auto model = make();
    model->appear();
    model->primary();
    EXPECT_EQ(model->currentStep(), SetupStep::welcome);
    EXPECT_TRUE(model->visited().isEmpty());
    EXPECT_TRUE(model->errorText().startsWith(QStringLiteral("Another Corvick is using ")))
        << model->errorText().toStdString();
}

TEST_F(SetupViewModelTest, FooterOnEveryStep)
{
    auto model = make();
    model->appear();
    struct Row
    {
        bool back;
        bool skip;
        const char *primary;
    };
    const QList<Row> firstRun{{false, false, "Start setup"},
                              {true, true, "Continue"},
                              {true, true, "Continue"},
                              {true, true, "Continue"},
                              {true, true, "Continue"},
                              {true, true, "Continue"},
                              {true, false, "Start the first check"}};
    for (qsizetype i = 0; i < firstRun.size(); ++i) {
        EXPECT_EQ(model->showBack(), firstRun[i].back) << i;
        EXPECT_EQ(model->showSkip(), firstRun[i].skip) << i;
        EXPECT_EQ(model->primaryLabel(), QString::fromUtf8(firstRun[i].primary)) << i;
        EXPECT_FALSE(model->showBackToCorvick()) << i;
        if (i + 1 < firstRun.size()) {
            ASSERT_TRUE(model->move(1));
        }
    }
    // Ready completes, then starts the engine, then finishes.
    QSignalSpy finished(model.get(), &SetupViewModel::finished);
    model->primary();
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(engineStarts, 1);
    EXPECT_TRUE(store->setupCompletedAt().has_value());
    EXPECT_FALSE(SetupProgress::needsSetup(*store));

    // A re-run: "Back to Corvick" everywhere, "Done" on Ready; a failed completion stays put.
    ASSERT_TRUE(SetupProgress::setSetupStep(*store, SetupStep::ready));
    auto rerun = make();
    rerun->appear();
    EXPECT_TRUE(rerun->showBackToCorvick());
    EXPECT_EQ(rerun->primaryLabel(), QStringLiteral("Done"));
    refuseSaves();
    QSignalSpy rerunFinished(rerun.get(), &SetupViewModel::finished);
    rerun->primary();
    rerun->backToCorvick();
    EXPECT_EQ(rerunFinished.size(), 0);
    EXPECT_EQ(engineStarts, 1);
    EXPECT_FALSE(rerun->errorText().isEmpty());

    auto demo = make(SetupStep::ready);
    demo->appear();
    EXPECT_FALSE(demo->showBackToCorvick());
}

TEST_F(SetupViewModelTest, NotesChoiceIsSavedOnContinue)
{
    ASSERT_TRUE(SetupProgress::setSetupStep(*(openStore(), store), SetupStep::notes));
    auto model = make();
    model->appear();
    ASSERT_TRUE(
        until([&] { return model->notes()->vaultRoots().isEmpty() && model->currentStep() == SetupStep::notes; }));
    QCoreApplication::processEvents();
    // Nothing chosen and no vault file: moves on and writes nothing.
    model->primary();
    EXPECT_EQ(model->currentStep(), SetupStep::agents);
    EXPECT_FALSE(QFile::exists(store->filePath(QStringLiteral("vault.json"))));
    EXPECT_EQ(vaultReloads, 0);

    model->back();
    ASSERT_TRUE(writeFile(home() + QStringLiteral("/Notes/Playbooks/a.md"), "# A"));
    model->folderChosen(home() + QStringLiteral("/Notes"));
    model->folderChosen(home() + QStringLiteral("/Notes")); // chosen twice: one row
    EXPECT_EQ(model->notes()->vaultRoots(), QStringList{home() + QStringLiteral("/Notes")});
    model->notes()->toggleRule(QStringLiteral("Playbooks"));
    model->primary();
    EXPECT_EQ(model->currentStep(), SetupStep::agents);
    EXPECT_EQ(vaultReloads, 1);
    const QJsonObject saved = Json::parseObject(readFile(store->filePath(QStringLiteral("vault.json"))));
    EXPECT_EQ(saved.value(QStringLiteral("folders")).toArray(), QJsonArray{home() + QStringLiteral("/Notes")});
    EXPECT_EQ(saved.value(QStringLiteral("rulesFolders")).toArray(), QJsonArray{QStringLiteral("Playbooks")});

    // A vault file that cannot be written keeps the owner on the page with the sentence.
    model->back();
    QFile::remove(store->filePath(QStringLiteral("vault.json")));
    QDir().mkpath(store->filePath(QStringLiteral("vault.json")));
    model->primary();
    EXPECT_EQ(model->currentStep(), SetupStep::notes);
    EXPECT_EQ(model->errorText(), QStringLiteral("Your notes settings couldn't be saved."));
    EXPECT_FALSE(model->errorDetailText().isEmpty());
}

// A fresh folder on a computer without the other applications' databases: Messages, Calendar
// and Mail read as not available and switched off, with no path to create; switched on, each is
// an ordinary source that isn't set up, its path shown. A database that is there shows as before
// (ProbesOfARealTreeAndTheSwitches).
TEST_F(SetupViewModelTest, MissingDatabasesReadAsNotAvailableUntilSwitchedOn)
{
    ASSERT_TRUE(SetupProgress::setSetupStep(*(openStore(), store), SetupStep::access));
    auto model = make();
    model->appear();
    const auto row = [&](const QVariantList &rows, const QString &key) {
        for (const QVariant &entry : rows) {
            if (entry.toMap().value(QStringLiteral("key")).toString() == key)
                return entry.toMap();
        }
        return QVariantMap();
    };
    // The pages say what this computer can read: no database here, so no promise of one.
    EXPECT_EQ(model->welcomeLine(), QStringLiteral("Corvick reads your phone line's texts and calls, Slack and "
                                                   "Basecamp, and puts agents on the work. Setup takes about three "
                                                   "minutes."));
    EXPECT_EQ(model->databasesLine(), QStringLiteral("Messages, Calendar, Contacts and Mail aren't on this computer, "
                                                     "so there is nothing to read here."));
    EXPECT_FALSE(model->access()->databasesHere());
    EXPECT_TRUE(model->access()->intro().startsWith(QStringLiteral("Messages, Calendar, Contacts and Mail keep no "
                                                                   "databases on this computer")));
    EXPECT_EQ(row(model->accounts()->accountRows(), QStringLiteral("mail")).value(QStringLiteral("note")).toString(),
              QString());
    // Nothing to do on the databases' step: seen, it is done.
    EXPECT_FALSE(model->completed(SetupStep::access));
    model->primary();
    EXPECT_TRUE(model->completed(SetupStep::access));
    model->back();

    const std::pair<const char *, const char *> databases[] = {{"imessage", "~/Library/Messages/chat.db"},
                                                               {"calendar", "~/Library/Calendars/Calendar.sqlitedb"},
                                                               {"mail", "~/Library/Mail"}};
    for (const auto &[source, path] : databases) {
        const QString key = QString::fromLatin1(source);
        const QVariantMap account = row(model->accounts()->accountRows(), key);
        EXPECT_FALSE(account.value(QStringLiteral("on")).toBool()) << source;
        EXPECT_EQ(account.value(QStringLiteral("detail")).toString(), QStringLiteral("Not available on this computer"))
            << source;
        const QVariantMap card = row(model->access()->accessCards(), key);
        EXPECT_EQ(card.value(QStringLiteral("detail")).toString(), QStringLiteral("Not available on this computer"))
            << source;
        EXPECT_EQ(card.value(QStringLiteral("path")).toString(), QString()) << source;

        model->accounts()->setSourceEnabled(key, true);
        EXPECT_EQ(row(model->accounts()->accountRows(), key).value(QStringLiteral("detail")).toString(),
                  QStringLiteral("Not set up"))
            << source;
        EXPECT_EQ(row(model->access()->accessCards(), key).value(QStringLiteral("path")).toString(),
                  QString::fromUtf8(path))
            << source;
    }
    // Contacts, which has no switch, reads as not available while its database is missing; the
    // phone line keeps its own words.
    const QVariantMap contacts = row(model->access()->accessCards(), QStringLiteral("contacts"));
    EXPECT_EQ(contacts.value(QStringLiteral("detail")).toString(), QStringLiteral("Not available on this computer"));
    EXPECT_EQ(contacts.value(QStringLiteral("path")).toString(), QString());
    EXPECT_EQ(row(model->accounts()->accountRows(), QStringLiteral("quo")).value(QStringLiteral("detail")).toString(),
              QStringLiteral("Not set up"));
    // Mail switched on is looked for in its data folder, and says so.
    EXPECT_EQ(row(model->accounts()->accountRows(), QStringLiteral("mail")).value(QStringLiteral("note")).toString(),
              QStringLiteral("Every account in Mail's data folder is read."));
}

TEST_F(SetupViewModelTest, ProbesOfARealTreeAndTheSwitches)
{
    const QString library = home() + QStringLiteral("/Library/");
    ASSERT_TRUE(writeFile(library + QStringLiteral("Messages/chat.db"), "x"));
    ASSERT_TRUE(SetupProgress::setSetupStep(*(openStore(), store), SetupStep::access));
    auto model = make();
    model->appear();
    EXPECT_EQ(model->sources().statuses().value(QStringLiteral("imessage")), SourceSetupStatus::ready);
    EXPECT_EQ(model->sources().statuses().value(QStringLiteral("mail")), SourceSetupStatus::notSetUp);
    EXPECT_EQ(model->sources().mailAccountCount(), 0);
    const QVariantMap messages = model->access()->accessCards().first().toMap();
    EXPECT_EQ(messages.value(QStringLiteral("path")).toString(), QStringLiteral("~/Library/Messages/chat.db"));
    EXPECT_TRUE(model->completed(SetupStep::access));
    EXPECT_TRUE(model->access()->databasesHere());
    EXPECT_TRUE(model->access()->intro().endsWith(QStringLiteral("Each card shows where it looks.")));
    // Messages alone: no email or calendar is promised.
    EXPECT_EQ(model->welcomeLine(), QStringLiteral("Corvick reads your texts, calls, Slack and Basecamp on this "
                                                   "computer and puts agents on the work. Setup takes about three "
                                                   "minutes."));
    EXPECT_EQ(model->databasesLine(), QStringLiteral("Lets Corvick read your texts on this computer."));
    EXPECT_EQ(model->accountsLine(), QStringLiteral("Connect your phone line, Slack and Basecamp."));
    ASSERT_TRUE(until([&] { return model->reprobing(); }));

    // Mail turns readable: its accounts are counted once.
    ASSERT_TRUE(writeFile(library + QStringLiteral("Mail/V10/MailData/Envelope Index"), "x"));
    model->refresh();
    model->refresh();
    EXPECT_EQ(mailCounts, 1);
    EXPECT_EQ(model->access()->accessCards().at(3).toMap().value(QStringLiteral("title")).toString(),
              QStringLiteral("Mail · 1 account"));
    EXPECT_TRUE(model->welcomeLine().contains(QStringLiteral("Slack, Basecamp and email on this computer")));
    EXPECT_EQ(model->databasesLine(), QStringLiteral("Lets Corvick read your texts and email on this computer."));
    EXPECT_EQ(model->accountsLine(), QStringLiteral("Connect your inboxes, Slack and Basecamp."));

    // Messages switched off: the accounts row reads Off, the access card still the probe.
    model->accounts()->setSourceEnabled(QStringLiteral("imessage"), false);
    EXPECT_FALSE(store->config().imessage);
    EXPECT_EQ(model->status(QStringLiteral("imessage")), SourceSetupStatus::ready) << "on the access page";
    // ... and says it is off there too, without the tick, so no page promises it will be read.
    const QVariantMap offCard = model->access()->accessCards().first().toMap();
    EXPECT_EQ(offCard.value(QStringLiteral("detail")).toString(), QStringLiteral("Ready · Off in Your accounts"));
    EXPECT_FALSE(offCard.value(QStringLiteral("ready")).toBool());
    model->skip();
    EXPECT_EQ(model->status(QStringLiteral("imessage")), SourceSetupStatus::off);
    EXPECT_EQ(model->accounts()->accountRows().first().toMap().value(QStringLiteral("detail")).toString(),
              QStringLiteral("Off"));

    // Contacts has no switch: asked to, it moves no other, and the phone line's leaves it alone.
    model->accounts()->setSourceEnabled(QStringLiteral("contacts"), false);
    EXPECT_TRUE(store->config().quo);
    model->accounts()->setSourceEnabled(QStringLiteral("quo"), false);
    EXPECT_FALSE(store->config().quo);
    EXPECT_EQ(model->status(QStringLiteral("contacts")), model->sources().statuses().value(QStringLiteral("contacts")));

    // An unreadable config.json: the switch does not move and the sentence says why.
    ASSERT_TRUE(writeFile(store->filePath(QStringLiteral("config.json")), "{"));
    model->accounts()->setSourceEnabled(QStringLiteral("mail"), false);
    EXPECT_EQ(model->errorText(), QStringLiteral("Settings couldn’t be saved. Your existing settings were kept."));
    EXPECT_TRUE(
        model->errorDetailText().startsWith(QStringLiteral("config.json couldn't be read, so it wasn't changed: ")));
    EXPECT_EQ(readFile(store->filePath(QStringLiteral("config.json"))), QByteArray("{"));
}

TEST_F(SetupViewModelTest, LeavingAReprobedStepStopsTheTimer)
{
    ASSERT_TRUE(SetupProgress::setSetupStep(*(openStore(), store), SetupStep::access));
    auto model = make();
    model->appear();
    ASSERT_TRUE(until([&] { return model->reprobing(); }));
    model->skip(); // accounts: re-probed too
    ASSERT_TRUE(until([&] { return model->reprobing(); }));
    model->skip(); // notes
    EXPECT_FALSE(model->reprobing());
}

TEST_F(SetupViewModelTest, QuoKeyGoesToTheSecretStoreAndIsChecked)
{
    ASSERT_TRUE(SetupProgress::setSetupStep(*(openStore(), store), SetupStep::accounts));
    // What the last check said of an earlier key.
    store->recordFreshness(QStringLiteral("quo"), PhoneLineRefusal(PhoneLineRefusal::Reason::keyRefused).message());
    auto model = make();
    model->appear();
    model->accounts()->setKey(QStringLiteral("   "));
    EXPECT_FALSE(model->accounts()->quoSaveEnabled());

    // Asked of the line before it is kept: a refused key is said under its field and not kept.
    model->accounts()->setKey(QStringLiteral("  bad-key \n"));
    model->accounts()->saveQuo();
    ASSERT_TRUE(until([&] { return !model->accounts()->checking() && !model->accounts()->quoKeyNote().isEmpty(); }));
    EXPECT_EQ(model->accounts()->quoKeyNote(), QStringLiteral("The phone line refused this key."));
    EXPECT_EQ(model->errorText(), QString());
    EXPECT_FALSE(secrets->values.contains(QStringLiteral("quoApiKey")));
    EXPECT_EQ(model->status(QStringLiteral("quo")), SourceSetupStatus::notSetUp);

    // A key the line did not refuse is kept even when its check failed: the account's credits are
    // said under the field, a line out of reach in the error area.
    const struct
    {
        const char *key;
        QString note;
        QString error;
    } kept[] = {
        {"broke-key", PhoneLineRefusal(PhoneLineRefusal::Reason::outOfCredits).message(), QString()},
        {"offline-key", QString(),
         QStringLiteral("Quo couldn’t be checked. Check the API key and your connection, then try again.")},
    };
    for (const auto &c : kept) {
        model->accounts()->setKey(QString::fromLatin1(c.key));
        model->accounts()->saveQuo();
        ASSERT_TRUE(until([&] { return secrets->values.value(QStringLiteral("quoApiKey")) == c.key; })) << c.key;
        ASSERT_TRUE(until([&] { return !model->accounts()->checking(); }));
        EXPECT_EQ(model->accounts()->quoKeyNote(), c.note) << c.key;
        EXPECT_EQ(model->errorText(), c.error) << c.key;
        EXPECT_FALSE(model->accounts()->quoChecked()) << c.key;
    }
    const auto quoError = [&] {
        for (const SourceFreshness &record : store->freshness()) {
            if (record.id == QLatin1String("quo"))
                return record.lastError;
        }
        return std::optional<QString>();
    };
    ASSERT_TRUE(quoError()) << "no key the line answered yet";

    model->accounts()->setKey(QStringLiteral("good-key"));
    model->accounts()->saveQuo();
    ASSERT_TRUE(until([&] { return model->accounts()->quoChecked(); }));
    EXPECT_EQ(model->accounts()->lineNames(), QStringLiteral("Office · Leasing"));
    EXPECT_EQ(model->status(QStringLiteral("quo")), SourceSetupStatus::ready);
    EXPECT_EQ(secrets->values.value(QStringLiteral("quoApiKey")), QStringLiteral("good-key"));
    EXPECT_FALSE(store->config().quoApiKey.has_value()) << "never in config.json";
    EXPECT_FALSE(quoError()) << "the earlier key's refusal is over";

    // A refused key typed later leaves the saved one in use, with its lines.
    model->accounts()->setKey(QStringLiteral("bad-key"));
    model->accounts()->saveQuo();
    ASSERT_TRUE(until([&] { return !model->accounts()->quoKeyNote().isEmpty(); }));
    EXPECT_EQ(secrets->values.value(QStringLiteral("quoApiKey")), QStringLiteral("good-key"));
    EXPECT_EQ(model->status(QStringLiteral("quo")), SourceSetupStatus::ready);
    EXPECT_EQ(model->accounts()->lineNames(), QStringLiteral("Office · Leasing"));

    model->accounts()->setKey(QStringLiteral("good\x07key"));
    model->accounts()->saveQuo();
    EXPECT_EQ(model->errorText(), QStringLiteral("Settings couldn’t be saved. Your existing settings were kept."));
    EXPECT_EQ(secrets->values.value(QStringLiteral("quoApiKey")), QStringLiteral("good-key"));

    // A new screen checks the saved key on this page and says it is in use, with the field left
    // empty: a key typed there replaces the saved one rather than being added to it.
    auto again = make();
    EXPECT_EQ(again->accounts()->keyPlaceholder(), QStringLiteral("Quo API key"));
    again->appear();
    ASSERT_TRUE(until([&] { return again->accounts()->quoChecked(); }));
    ASSERT_TRUE(until([&] { return again->accounts()->keyPlaceholder() != QStringLiteral("Quo API key"); }));
    EXPECT_EQ(again->accounts()->keyPlaceholder(), QStringLiteral("Key saved; type to replace it"));
    EXPECT_EQ(again->accounts()->key(), QString());
    again->accounts()->setKey(QStringLiteral("new-key"));
    EXPECT_EQ(again->accounts()->key(), QStringLiteral("new-key"));
}

// A secret store that refuses every write with the given failure.
class RefusingSecrets : public MemorySecretStore
{
public:
    explicit RefusingSecrets(std::function<void()> refuse)
        : m_refuse(std::move(refuse))
    {
    }
    QCoro::Task<void> write(QString, QString) override
    {
        m_refuse();
        co_return;
    }

private:
    std::function<void()> m_refuse;
};

// A key the secret store refuses: the error area keeps its sentence with the cause under Details,
// and the cause is also said beside the key's field until the owner edits the key.
TEST_F(SetupViewModelTest, AKeyTheStoreRefusesSaysWhyBesideItsField)
{
    struct Case
    {
        const char *name;
        std::function<void()> refuse;
        QString note;
        QString detail;
    };
    const Case cases[] = {
        {"no keyring", [] { throw SecretStoreUnavailable(); },
         QStringLiteral("No keyring is running, so the key can't be kept safely."), SecretStoreUnavailable().message()},
        {"refused",
         [] { throw CorvickError(QStringLiteral("The keychain could not be written: The collection is locked.")); },
         QStringLiteral("The keychain could not be written: The collection is locked."),
         QStringLiteral("The keychain could not be written: The collection is locked.")},
    };
    ASSERT_TRUE(SetupProgress::setSetupStep(*(openStore(), store), SetupStep::accounts));
    for (const Case &c : cases) {
        secrets = std::make_shared<RefusingSecrets>(c.refuse);
        auto model = make();
        model->appear();
        EXPECT_EQ(model->accounts()->quoKeyNote(), QString()) << c.name;
        model->accounts()->setKey(QStringLiteral("good-key"));
        model->accounts()->saveQuo();
        ASSERT_TRUE(until([&] { return !model->accounts()->quoKeyNote().isEmpty(); })) << c.name;
        EXPECT_EQ(model->accounts()->quoKeyNote(), c.note) << c.name;
        EXPECT_EQ(model->errorText(), QStringLiteral("Settings couldn’t be saved. Your existing settings were kept."))
            << c.name;
        EXPECT_EQ(model->errorDetailText(), c.detail) << c.name;
        EXPECT_FALSE(model->accounts()->quoChecked()) << c.name;
        model->accounts()->setKey(QStringLiteral("good-key2"));
        EXPECT_EQ(model->accounts()->quoKeyNote(), QString()) << c.name;
    }
}

// The program's own lister against a fake phone-line service: the key goes out in the request,
// the lines come back by name, and a refusal or an unreadable answer is shown as the failed check
// with its cause.
TEST_F(SetupViewModelTest, QuoKeyIsCheckedAgainstTheService)
{
    CorvickTest::QuoService service;
    quoLister = quoLineLister(QStringLiteral("https://my.quo.example/inbox"),
                              QStringLiteral("https://api.example.test"), service.services());
    ASSERT_TRUE(SetupProgress::setSetupStep(*(openStore(), store), SetupStep::accounts));
    auto model = make();
    model->appear();
    model->accounts()->setKey(QStringLiteral("key-123"));
    model->accounts()->saveQuo();
    ASSERT_TRUE(until([&] { return model->accounts()->quoChecked(); })) << model->errorDetailText().toStdString();
    EXPECT_EQ(model->accounts()->lineNames(), QStringLiteral("Main · +15550008888"));
    EXPECT_EQ(model->status(QStringLiteral("quo")), SourceSetupStatus::ready);
    ASSERT_EQ(service.targets(), QList<QByteArray>{"/phone-numbers?limit=50"});
    EXPECT_EQ(service.server.requests().first().headers.value("authorization"), "key-123");

    // The refusal of the key is said under the field (above); the other failures here.
    service.queue("/phone-numbers", CorvickTest::TlsTestServer::response(401));
    model->accounts()->setKey(QStringLiteral("key-401"));
    model->accounts()->saveQuo();
    ASSERT_TRUE(until([&] { return !model->accounts()->quoKeyNote().isEmpty(); }));
    EXPECT_EQ(model->accounts()->quoKeyNote(), QStringLiteral("The phone line refused this key."));
    service.replies->clear();
    const struct
    {
        QByteArray reply;
        QString detail;
    } failures[] = {
        {CorvickTest::TlsTestServer::response(500), QStringLiteral("Quo /phone-numbers returned HTTP 500")},
        {CorvickTest::ok("{\"items\":[]}"), QString()},
    };
    for (const auto &failure : failures) {
        service.queue("/phone-numbers", failure.reply);
        const qsizetype asked = service.server.requests().size();
        model->accounts()->setKey(QStringLiteral("key-456"));
        model->accounts()->saveQuo();
        ASSERT_TRUE(until([&] {
            return service.server.requests().size() > asked && !model->accounts()->checking() &&
                   !model->errorText().isEmpty();
        }));
        EXPECT_EQ(model->errorText(),
                  QStringLiteral("Quo couldn’t be checked. Check the API key and your connection, then try again."));
        if (!failure.detail.isEmpty())
            EXPECT_EQ(model->errorDetailText(), failure.detail);
        else
            EXPECT_FALSE(model->errorDetailText().isEmpty()) << "the cause is shown";
        EXPECT_FALSE(model->accounts()->quoChecked());
        EXPECT_TRUE(model->accounts()->lineNames().isEmpty()) << "no lines from the last good check stay";
        EXPECT_EQ(model->status(QStringLiteral("quo")), SourceSetupStatus::notSetUp);
        service.replies->clear();
    }
}

TEST_F(SetupViewModelTest, NotificationStatuses)
{
    ASSERT_TRUE(SetupProgress::setSetupStep(*(openStore(), store), SetupStep::notifications));
    struct Case
    {
        std::optional<bool> answer;
        const char *status;
        bool checkAgain;
        bool turnOn;
    };
    const QList<Case> cases{{true, "On", false, false},
                            {false, "Off on this desktop", true, false},
                            {std::nullopt, "Not available in this build", false, true}};
    for (const Case &c : cases) {
        notificationsOn = c.answer;
        auto model = make();
        model->appear();
        ASSERT_TRUE(until([&] {
            return model->notifications()->notificationStatus() != QLatin1String("Not requested");
        })) << c.status;
        EXPECT_EQ(model->notifications()->notificationStatus(), QString::fromUtf8(c.status));
        EXPECT_EQ(model->notifications()->showNotificationsCheckAgain(), c.checkAgain) << c.status;
        EXPECT_EQ(model->notifications()->showTurnOnNotifications(), c.turnOn) << c.status;
        EXPECT_EQ(model->completed(SetupStep::notifications), c.answer == true) << c.status;
    }
}

TEST_F(SetupViewModelTest, NotesFoldersFoundFromTheNotesAppAndTheSavedFile)
{
    ASSERT_TRUE(writeFile(home() + QStringLiteral("/Vaults/One/About/a.md"), "x"));
    ASSERT_TRUE(writeFile(home() + QStringLiteral("/Vaults/One/Daily/a.md"), "x"));
    ASSERT_TRUE(writeFile(home() + QStringLiteral("/Vaults/Two/Playbooks/a.md"), "x"));
    const QByteArray obsidian =
        QStringLiteral(R"({"vaults":{"a":{"path":"%1/Vaults/One","ts":2},"b":{"path":"%1/Vaults/Two","ts":1}}})")
            .arg(home())
            .toUtf8();
    ASSERT_TRUE(writeFile(home() + QStringLiteral("/.config/obsidian/obsidian.json"), obsidian));
    ASSERT_TRUE(SetupProgress::setSetupStep(*(openStore(), store), SetupStep::notes));
    auto model = make();
    model->appear();
    EXPECT_EQ(model->notes()->vaultRoots(), (QStringList{home() + "/Vaults/One", home() + "/Vaults/Two"}));
    EXPECT_EQ(model->notes()->vaultOn(), QSet<QString>{home() + "/Vaults/One"});
    EXPECT_EQ(model->notes()->vaultRules(), QSet<QString>{"About"});

    // A saved file with no folders switches nothing on, even with vaults found.
    ASSERT_TRUE(writeFile(store->filePath(QStringLiteral("vault.json")), R"({"folders": []})"));
    auto saved = make();
    saved->appear();
    EXPECT_TRUE(saved->notes()->vaultOn().isEmpty());
    EXPECT_EQ(saved->notes()->vaultRoots().size(), 2);
}

TEST_F(SetupViewModelTest, AgentsAndTheReadyCards)
{
    agents->found.insert(QStringLiteral("codex"), QStringLiteral("/opt/bin/codex"));
    auto model = make();
    model->appear();
    ASSERT_TRUE(until([&] { return !model->agents()->agentsMissing(); }));
    const QVariantList cards = model->agents()->agentCards();
    EXPECT_FALSE(cards[0].toMap().value(QStringLiteral("found")).toBool());
    EXPECT_EQ(cards[0].toMap().value(QStringLiteral("install")).toString(),
              QStringLiteral("npm install -g @anthropic-ai/claude-code"));
    EXPECT_EQ(cards[1].toMap().value(QStringLiteral("path")).toString(), QStringLiteral("/opt/bin/codex"));
    model->agents()->copyInstallCommand(QStringLiteral("claude"));
    EXPECT_EQ(desktop->copied, QStringList{"npm install -g @anthropic-ai/claude-code"});
    const QVariantList ready = model->ready()->readyCards();
    ASSERT_EQ(ready.size(), 7);
    EXPECT_EQ(ready[5].toMap().value(QStringLiteral("detail")).toString(), QStringLiteral("Codex"));

    agents->found.clear();
    model->agents()->detectAgents();
    ASSERT_TRUE(until([&] { return model->agents()->agentsMissing(); }));
}

TEST_F(SetupViewModelTest, DemoWindowShowsSamplesAndWritesNothing)
{
    openStore();
    const QByteArray configBefore = readFile(store->filePath(QStringLiteral("config.json")));
    auto model = make(SetupStep::accounts);
    model->appear();
    EXPECT_EQ(model->currentStep(), SetupStep::accounts);
    EXPECT_EQ(model->sources().statuses().value(QStringLiteral("imessage")), SourceSetupStatus::ready);
    EXPECT_EQ(model->sources().statuses().value(QStringLiteral("mail")), SourceSetupStatus::notSetUp);
    EXPECT_EQ(model->accounts()->lineNames(), QStringLiteral("Office · Property management"));
    model->accounts()->setSourceEnabled(QStringLiteral("mail"), false);
    model->accounts()->saveQuo();
    EXPECT_TRUE(model->accounts()->quoChecked());
    model->access()->showInFileManager();
    model->skip();
    EXPECT_EQ(model->currentStep(), SetupStep::notes);
    EXPECT_EQ(model->notes()->vaultRoots(), QStringList{"/home/demo/Notes"});
    model->primary();
    model->notifications()->turnOnNotifications();
    EXPECT_EQ(model->notifications()->notificationStatus(), QStringLiteral("On"));
    EXPECT_EQ(store->setupStep(), std::nullopt);
    EXPECT_TRUE(desktop->revealed.isEmpty());
    EXPECT_TRUE(secrets->values.isEmpty());
    EXPECT_EQ(readFile(store->filePath(QStringLiteral("config.json"))), configBefore);
    EXPECT_FALSE(QFile::exists(store->filePath(QStringLiteral("vault.json"))));
}

TEST_F(SetupViewModelTest, ShowInFileManagerRevealsTheNearestFolder)
{
    auto model = make();
    model->appear();
    model->access()->showInFileManager();
    EXPECT_TRUE(model->access()->openedPrivacy());
    EXPECT_EQ(desktop->revealed, QStringList{home()});
    QDir().mkpath(home() + QStringLiteral("/Library"));
    model->access()->showInFileManager();
    EXPECT_EQ(desktop->revealed.last(), home() + QStringLiteral("/Library"));
}

} // namespace
} // namespace SetupViewModelTestsFile

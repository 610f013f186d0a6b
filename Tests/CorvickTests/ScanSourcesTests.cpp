// The history scan's sources: the phone line's pages against the fake service, the local sources
// over fixture databases under a temporary home, and the vault's pages over a real index.
#include "Corvick/Readers/IMessageSource.hpp"
#include "Corvick/Readers/ScanSources.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Vault/Vault.hpp"
#include "QuoTestSupport.hpp"
#include "SourceFixtures.hpp"

#include <QFile>

namespace ScanSourcesTestsFile {
namespace {

using namespace Corvick;
using namespace CorvickTest;

const QDateTime kStart = QDateTime::fromString(QStringLiteral("2026-03-04T12:00:00Z"), Qt::ISODate);
const QString kStartText = QStringLiteral("2026-03-04T12:00:00.000Z");

TEST(QuoScan, MessagesThenCallsThenDone)
{
    QuoService service;
    // First page: two texts of one conversation, one of another line's, all since the start.
    service.queue(
        "/messages?limit=50",
        ok(page({incoming("m3", "2026-03-04T12:30:00.000Z", "+15550002222"),
                 incoming("m2", "2026-03-04T12:20:00.000Z", "+15550001111", "Second"),
                 msg({.id = "m1b", .createdAt = "2026-03-04T12:15:00.000Z", .from = "+15550001111", .line = "PN2"}),
                 // At the start exactly: kept.
                 incoming("m1", kStartText, "+15550001111", "First")},
                QStringLiteral("c/1"))));
    // Second page: an item older than the start ends the message list, whatever nextCursor says.
    service.queue("/messages?after=c%2F1&limit=50", ok(page({incoming("m0", "2026-03-04T11:59:59.999Z", "+15550003333"),
                                                             incoming("n", "2026-03-04T12:01:00.000Z", "+15550003333")},
                                                            QStringLiteral("c2"))));
    service.queue("/calls?include=summary,voicemail&limit=50",
                  ok(page({call("k1", "2026-03-04T12:40:00.000Z", "+15550001111")}, QStringLiteral("k/2"))));
    service.queue("/calls?after=k%2F2&include=summary,voicemail&limit=50",
                  ok(page({call("k0", "2026-03-04T12:05:00.000Z", "+15550004444", "completed", 30)})));

    auto client = service.client();
    const ScanPage first = runTask(client->scanPage(kStart, std::nullopt, nullptr));
    // The first page with an empty line cache makes exactly two requests.
    EXPECT_EQ(service.targets(), (QList<QByteArray>{"/phone-numbers?limit=50", "/messages?limit=50"}));
    EXPECT_EQ(ids(first.threads),
              (QStringList{"quo:PN1:+15550001111", "quo:PN1:+15550002222", "quo:PN2:+15550001111"}));
    // Built from the page alone: every kept text of the conversation, oldest first.
    ASSERT_EQ(first.threads[0].entries.size(), 2);
    EXPECT_EQ(first.threads[0].entries[0].text, QStringLiteral("First"));
    EXPECT_EQ(first.cursor, QStringLiteral(R"({"after":"c\/1","kind":"messages"})"));
    EXPECT_FALSE(first.done);

    const ScanPage second = runTask(client->scanPage(kStart, first.cursor, nullptr));
    EXPECT_EQ(ids(second.threads), QStringList{"quo:PN1:+15550003333"});
    EXPECT_EQ(second.threads[0].entries.size(), 1);
    EXPECT_EQ(second.cursor, QStringLiteral(R"({"kind":"calls"})"));
    EXPECT_FALSE(second.done);

    const ScanPage third = runTask(client->scanPage(kStart, second.cursor, nullptr));
    EXPECT_EQ(ids(third.threads), QStringList{"quo:PN1:+15550001111"});
    EXPECT_EQ(third.cursor, QStringLiteral(R"({"after":"k\/2","kind":"calls"})"));
    EXPECT_FALSE(third.done);

    const ScanPage last = runTask(client->scanPage(kStart, third.cursor, nullptr));
    EXPECT_EQ(ids(last.threads), QStringList{"quo:PN1:+15550004444"});
    EXPECT_EQ(last.threads[0].entries[0].who, Entry::Who::call);
    EXPECT_EQ(last.cursor, QStringLiteral(R"({"kind":"calls"})"));
    EXPECT_TRUE(last.done);
    // One request per page once the cache is loaded, never one per conversation.
    EXPECT_EQ(service.targets().size(), 5);
}

TEST(QuoScan, ABadCursorFailsThePage)
{
    QuoService service;
    auto client = service.client();
    for (const QString &bad : {QStringLiteral("not json"), QStringLiteral(R"({"after":"x"})")})
        EXPECT_NE(failureOf(client->scanPage(kStart, bad, nullptr)), QStringLiteral("no failure"));
    EXPECT_TRUE(service.server.requests().isEmpty());
}

TEST(ScanSources, NumericCursors)
{
    const QList<std::pair<std::optional<QString>, qint64>> cases{
        {std::nullopt, 0},
        {QString(), 0},
        {QStringLiteral("42"), 42},
        {QStringLiteral("+7"), 7},
        {QStringLiteral("-3"), -3},
        {QStringLiteral("+"), 0},
        {QStringLiteral(" 4"), 0},
        {QStringLiteral("4x"), 0},
        {QStringLiteral("١٢"), 0},
        {QStringLiteral("99999999999999999999"), 0},
        {QStringLiteral("9223372036854775807"), 9223372036854775807LL}};
    for (const auto &[cursor, expected] : cases)
        EXPECT_EQ(numericCursor(cursor), expected) << cursor.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(ScanSources, EnabledFollowTheSwitchesInOrder)
{
    Config config;
    config.imessage = config.calendar = true;
    config.quo = false;
    config.mail = false;
    QStringList names;
    for (const LocalScanSource &source : LocalScanSource::enabled(config, {}))
        names.append(source.name());
    EXPECT_EQ(names, (QStringList{"Messages", "Calendar"}));
    config.quo = config.mail = true;
    config.imessage = config.calendar = false;
    names.clear();
    for (const LocalScanSource &source : LocalScanSource::enabled(config, {}))
        names.append(source.name());
    EXPECT_EQ(names, (QStringList{"Quo", "Mail"}));
    // The defaults: the phone line alone.
    names.clear();
    for (const LocalScanSource &source : LocalScanSource::enabled(Config(), {}))
        names.append(source.name());
    EXPECT_EQ(names, QStringList{"Quo"});
}

TEST(ScanSources, QuoPagesUseAFreshClientAndNeedAKey)
{
    QuoService service;
    service.queue("/messages", ok(page({})));
    service.queue("/calls", ok(page({})));
    int built = 0;
    LocalScanSource::Readers readers;
    readers.quo = [&service, &built](const QString &key, const QString &webURL) {
        ++built;
        EXPECT_EQ(key, QStringLiteral("key-9"));
        EXPECT_EQ(webURL, QStringLiteral("https://web.example/"));
        return std::make_shared<QuoSource>(key, webURL, QStringLiteral("https://api.example.test"), service.services());
    };
    Config config;
    config.quoWebURL = QStringLiteral("https://web.example/");
    for (const std::optional<QString> &missing : {std::optional<QString>(), std::optional(QString())}) {
        config.quoApiKey = missing;
        LocalScanSource source(QStringLiteral("Quo"), config, readers);
        EXPECT_EQ(failureOf(source.collect(kStart, std::nullopt)), QStringLiteral("Quo key is missing"));
    }
    EXPECT_EQ(built, 0);
    EXPECT_TRUE(service.server.requests().isEmpty());

    config.quoApiKey = QStringLiteral("key-9");
    LocalScanSource source(QStringLiteral("Quo"), config, readers);
    const ScanPage first = runTask(source.collect(kStart, std::nullopt));
    EXPECT_EQ(first.cursor, QStringLiteral(R"({"kind":"calls"})"));
    runTask(source.collect(kStart, first.cursor));
    // Every page a new client, so every page reads the lines again.
    EXPECT_EQ(built, 2);
    EXPECT_EQ(service.targets(),
              (QList<QByteArray>{"/phone-numbers?limit=50", "/messages?limit=50", "/phone-numbers?limit=50",
                                 "/calls?include=summary,voicemail&limit=50"}));
}

class LocalScanTest : public HomeTest
{
};

TEST_F(LocalScanTest, CalendarIsOnePageOfEventsSinceTheStart)
{
    constexpr qint64 kReferenceEpoch = 978'307'200;
    auto at = [](const QDateTime &instant) { return double(instant.toSecsSinceEpoch() - kReferenceEpoch); };
    CalendarDb db(path());
    const qint64 work = db.calendar(QStringLiteral("Work"));
    const QDateTime visitStart = kStart.addSecs(3600);
    const qint64 visit = db.item({.calendar = work,
                                  .summary = QStringLiteral("Site visit"),
                                  .start = at(visitStart),
                                  .end = at(visitStart) + 1800,
                                  .description = QStringLiteral("Bring keys")});
    db.occurrence(visit, at(visitStart), at(visitStart) + 1800);
    const QDateTime callStart = kStart.addSecs(7200);
    const qint64 noNotes = db.item(
        {.calendar = work, .summary = QStringLiteral("Call"), .start = at(callStart), .end = at(callStart) + 600});
    db.occurrence(noNotes, at(callStart), at(callStart) + 600);
    const qint64 before = db.item(
        {.calendar = work, .summary = QStringLiteral("Earlier"), .start = at(kStart) - 600, .end = at(kStart) - 60});
    db.occurrence(before, at(kStart) - 600, at(kStart) - 60);

    ManualClock clock(kStart.addSecs(3 * 3600));
    LocalScanSource::Readers readers;
    readers.clock = &clock;
    LocalScanSource source(QStringLiteral("Calendar"), Config{}, readers);
    // A cursor handed to it is ignored: the calendar has a single page.
    const ScanPage page = runTask(source.collect(kStart, QStringLiteral("7")));
    EXPECT_TRUE(page.done);
    EXPECT_FALSE(page.cursor);
    ASSERT_EQ(page.threads.size(), 2);
    const ThreadCtx &thread = page.threads[0];
    EXPECT_EQ(thread.source, Source::calendar);
    EXPECT_EQ(thread.contact, QStringLiteral("Site visit"));
    EXPECT_TRUE(thread.handle.isEmpty() && thread.openURL.isEmpty());
    EXPECT_FALSE(thread.line || thread.lineId || thread.vip || thread.subject || thread.isGroup);
    ASSERT_EQ(thread.entries.size(), 1);
    EXPECT_EQ(thread.entries[0].at, visitStart);
    EXPECT_EQ(thread.entries[0].who, Entry::Who::them);
    EXPECT_EQ(thread.entries[0].text, QStringLiteral("Site visit Bring keys"));
    EXPECT_FALSE(thread.entries[0].handles);
    // An event without notes: its title and one blank.
    EXPECT_EQ(page.threads[1].entries[0].text, QStringLiteral("Call "));
}

TEST_F(LocalScanTest, MessagesPagesComeFromTheReaderInScanMode)
{
    MessagesDb db(path());
    const qint64 chat = db.chat(QStringLiteral("+15550001111"));
    const qint64 handle = db.handle(QStringLiteral("+15550001111"), chat);
    db.message({.chat = chat,
                .text = QStringLiteral("Are you coming?"),
                .date = IMessageSource::nanoseconds(kStart.addSecs(60)),
                .handle = handle});
    LocalScanSource source(QStringLiteral("Messages"), Config{}, {});
    const ScanPage page = runTask(source.collect(kStart, std::nullopt));
    ASSERT_EQ(page.threads.size(), 1);
    EXPECT_EQ(page.threads[0].entries.last().text, QStringLiteral("Are you coming?"));
    EXPECT_EQ(page.cursor, QStringLiteral("+15550001111"));
    EXPECT_TRUE(page.done);
    // A reader's failure fails the page unchanged: here Mail, which has never run on this home.
    LocalScanSource mail(QStringLiteral("Mail"), Config{}, {});
    EXPECT_EQ(failureOf(mail.collect(kStart, QStringLiteral("x"))),
              QStringLiteral("No Mail data on this computer (~/Library/Mail)"));
    // A source name the program does not know reads nothing.
    LocalScanSource unknown(QStringLiteral("Fax"), Config{}, {});
    const ScanPage none = runTask(unknown.collect(kStart, std::nullopt));
    EXPECT_TRUE(none.done && none.threads.isEmpty() && !none.cursor);
}

class VaultScanTest : public TempDirTest
{
protected:
    // A vault of `count` notes of one passage each, indexed.
    std::shared_ptr<VaultConnector> vault(int count)
    {
        for (int i = 0; i < count; ++i)
            writeFile(path(QStringLiteral("notes/Note %1.md").arg(i, 3, 10, QLatin1Char('0'))),
                      QStringLiteral("Passage %1 about the Harbor St job.\n").arg(i).toUtf8());
        writeFile(path(QStringLiteral("home/vault.json")),
                  QStringLiteral(R"({"folders":["%1"]})").arg(path(QStringLiteral("notes"))).toUtf8());
        auto connector = std::make_shared<VaultConnector>(path(QStringLiteral("home")));
        connector->index().reindexAll();
        return connector;
    }
};

TEST_F(VaultScanTest, PagesOf80PassagesInIdOrder)
{
    auto connector = vault(161);
    ASSERT_EQ(connector->index().scanPassages(0, 1000).size(), 161);
    VaultScanSource source(connector);
    EXPECT_EQ(source.name(), QStringLiteral("Vault"));

    // A note deleted after indexing gives no thread, and the cursor still passes it.
    const QList<VaultKit::Passage> all = connector->index().scanPassages(0, 1000);
    const VaultKit::Passage &gone = all[79];
    ASSERT_TRUE(QFile::remove(gone.path));

    const ScanPage first = runTask(source.collect(kStart, std::nullopt));
    EXPECT_EQ(first.threads.size(), 79);
    EXPECT_EQ(first.cursor, QString::number(gone.id));
    EXPECT_FALSE(first.done);
    const ThreadCtx &thread = first.threads[0];
    EXPECT_EQ(thread.id, QStringLiteral("vault:%1:%2").arg(all[0].id).arg(all[0].path));
    EXPECT_EQ(thread.source, Source::mail);
    EXPECT_EQ(thread.contact, all[0].title);
    ASSERT_EQ(thread.entries.size(), 1);
    EXPECT_EQ(thread.entries[0].text, all[0].text);
    EXPECT_EQ(thread.entries[0].at, QFileInfo(all[0].path).lastModified().toUTC());

    const ScanPage second = runTask(source.collect(kStart, first.cursor));
    EXPECT_EQ(second.threads.size(), 80);
    EXPECT_EQ(second.cursor, QString::number(all[159].id));
    EXPECT_FALSE(second.done);
    const ScanPage third = runTask(source.collect(kStart, second.cursor));
    EXPECT_EQ(third.threads.size(), 1);
    EXPECT_TRUE(third.done);
    const ScanPage after = runTask(source.collect(kStart, third.cursor));
    EXPECT_TRUE(after.done && after.threads.isEmpty() && !after.cursor);
    // A cursor that is not a number starts again from the beginning.
    EXPECT_EQ(runTask(source.collect(kStart, QStringLiteral("x"))).cursor, first.cursor);
}

} // namespace
} // namespace ScanSourcesTestsFile

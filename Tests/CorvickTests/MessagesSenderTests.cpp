// The Messages sender end to end: a fake osascript on PATH saves each script it reads and, per
// call, reports an error or adds the row Messages would write to the fixture chat.db.
#include "Corvick/Platform/ScriptRunner.hpp"
#include "Corvick/Readers/IMessageSource.hpp"
#include "Corvick/Senders/AppleScriptText.hpp"
#include "Corvick/Senders/Sender.hpp"
#include "FakeOsascript.hpp"
#include "SourceFixtures.hpp"

#include <QFile>

namespace MessagesSenderTestsFile {
namespace {

using namespace Corvick;
using namespace CorvickTest;

const QString kNumber = QStringLiteral("+15550100123");

// Test data reaches the fake in two steps: a planned shell snippet is stored per call number, and
// request() leaves the body and recipient in files under state. The snippet reads those files only
// when the script runs, so a test may plan a row before it builds the request.
class MessagesSenderTest : public HomeTest
{
public:
    // Public: the case tables' lambdas plan calls through a reference to the fixture.
    void SetUp() override
    {
        // The base set-up comes first because the fake and the database are both placed under
        // path().
        HomeTest::SetUp();
        fake.emplace(path());
        state = fake->state;
        db.emplace(path());
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the fake goes before the base class tears down.
        fake.reset();
        HomeTest::TearDown();
    }

    // Call numbers start at 1, and the snippet is shell text that ends with its own newline.
    void plan(int call, const QByteArray &snippet) { fake->plan(call, snippet); }
    void planError(int call, const QByteArray &message) { fake->planError(call, message); }
    // Adds the own message row with the body the test wrote to `body`, in the chat of `to`
    // (created when missing), with the given error code and sent flag.
    void planRow(int call, qint64 error, qint64 isSent, bool archivedOnly = false)
    {
        const QByteArray dbPath = MessagesDb::pathUnder(path()).toUtf8();
        // Fills the text and attributedBody columns, in that order. readfile() returns a blob, so
        // the plain body is cast to TEXT, while the archive stays a blob beside a NULL text.
        // Reading from files also keeps quotes in a body from breaking the SQL or the shell line.
        const QByteArray body = archivedOnly ? "NULL, readfile('" + state.toUtf8() + "/archive')"
                                             : "CAST(readfile('" + state.toUtf8() + "/body') AS TEXT), NULL";
        // Three statements in one call: add a chat of style 45 unless the identifier already
        // exists, add the message, then join the two. MAX(ROWID) picks the message just inserted
        // and, among chats with the same identifier, the one added last. The guid follows the call
        // number, so call 2 writes G2, and the date is a fixed 1, not the time of the send.
        plan(call, "sqlite3 '" + dbPath +
                       "' \"INSERT INTO chat (guid, chat_identifier, style) SELECT 'new', "
                       "CAST(readfile('" +
                       state.toUtf8() +
                       "/to') AS TEXT), 45 WHERE NOT EXISTS (SELECT 1 FROM chat "
                       "WHERE chat_identifier = CAST(readfile('" +
                       state.toUtf8() +
                       "/to') AS TEXT));"
                       "INSERT INTO message (guid, text, attributedBody, is_from_me, date, error, is_sent) VALUES "
                       "('G" +
                       QByteArray::number(call) + "', " + body + ", 1, 1, " + QByteArray::number(error) + ", " +
                       QByteArray::number(isSent) +
                       ");"
                       "INSERT INTO chat_message_join (chat_id, message_id) SELECT (SELECT MAX(ROWID) FROM chat "
                       "WHERE chat_identifier = CAST(readfile('" +
                       state.toUtf8() +
                       "/to') AS TEXT)), MAX(ROWID) "
                       "FROM message;\"\n");
    }

    QStringList scripts() const { return fake->scripts(); }

    // Besides building the request, this overwrites the files that planned snippets read, so the
    // latest request() before a send decides what planRow records.
    SendRequest request(const QString &body = QStringLiteral("On my way"), const QString &to = kNumber)
    {
        writeFile(state + QStringLiteral("/body"), body.toUtf8());
        writeFile(state + QStringLiteral("/to"), to.toUtf8());
        SendRequest out;
        out.step.id = QStringLiteral("S1");
        out.step.loopID = QStringLiteral("L1");
        out.step.channel = Channel::text;
        out.step.sender = QStringLiteral("imessage");
        out.step.to = to;
        out.step.body = body;
        out.action = QStringLiteral("send");
        return out;
    }
    // The token carries the request's hash, which ties it to that one request: a changed body no
    // longer matches.
    static std::shared_ptr<GatewayToken> tokenFor(const SendRequest &request)
    {
        return std::make_shared<GatewayToken>(QStringLiteral("key"), request.hash());
    }

    // Sends and returns the failure's sentence and whether it was a certain failure.
    std::optional<Thrown> send(const SendRequest &request, std::shared_ptr<GatewayToken> token = nullptr)
    {
        // A fresh token per call keeps token refusals out of tests that are about something else.
        if (!token)
            token = tokenFor(request);
        // An empty result means nothing was thrown, so tests compare with std::nullopt for a
        // successful send.
        return thrownBy(sender.iMessage(request, token));
    }

    // The script expected when there is no one-to-one chat to address. The service name goes in
    // bare, as an AppleScript constant, while body and recipient are quoted by the production
    // helper. Its escaping is therefore checked separately, against literals written by hand.
    static QString participant(const QString &body, const QString &to, const char *service)
    {
        return QStringLiteral("tell application \"Messages\" to send ") + AppleScriptText::quoted(body) +
               QStringLiteral(" to participant ") + AppleScriptText::quoted(to) +
               QStringLiteral(" of (1st account whose service type = ") + QLatin1String(service) + u')';
    }

    // Optional because it needs path(), which is used only once the base set-up has run.
    std::optional<FakeOsascript> fake;
    QString state;
    // Optional so that a test can close the database, delete its file and start again.
    std::optional<MessagesDb> db;
    // Must stay above sender, which is constructed from it: members are initialised in declaration
    // order.
    OsaScriptRunner runner;
    Sender sender{runner, {std::chrono::milliseconds(0), 40}};
};

TEST_F(MessagesSenderTest, OneToOneChatIsAddressedByItsIdOnly)
{
    // Added before the one-to-one chat, so that planRow, which joins to the newest chat with this
    // identifier, records its row in the second one.
    db->chat(kNumber, qint64(43), nullptr, QStringLiteral("group-guid")); // a group chat is never the target
    db->chat(kNumber, qint64(45), nullptr, QStringLiteral("iMessage;-;+15550100123"));
    planRow(1, 0, 1);
    EXPECT_EQ(send(request()), std::nullopt);
    EXPECT_EQ(scripts(),
              QStringList{QStringLiteral(
                  "tell application \"Messages\" to send \"On my way\" to chat id \"iMessage;-;+15550100123\"")});
}

TEST_F(MessagesSenderTest, TargetsAndFailureTable)
{
    const QString to = QStringLiteral("ana@example.com");
    // Each case's only existing chat is a group, so the first target is the participant on
    // iMessage and not a chat id.
    const QString iMessage = participant(QStringLiteral("On my way"), to, "iMessage");
    const QString sms = participant(QStringLiteral("On my way"), to, "SMS");
    struct Case
    {
        const char *name;
        std::function<void(MessagesSenderTest &)> plans;
        std::optional<Thrown> thrown;
        QStringList scripts;
    };
    // The second target is tried only after a definite failure of the first: a reported error, or
    // a row with an error code. An unclear outcome, such as no row, an unfinished row or a killed
    // process, stops after one script, since another try could deliver the text twice. The flag in
    // Thrown says which kind it was. From "0:1: execution error: Messages got an error: B (-1728)"
    // only "Messages got an error: B" is kept.
    const Case cases[] = {
        {"iMessage sent", [](MessagesSenderTest &t) { t.planRow(1, 0, 1); }, std::nullopt, {iMessage}},
        {"both rejected: the last message",
         [](MessagesSenderTest &t) {
             t.planError(1, "0:1: execution error: Messages got an error: A (-1728)");
             t.planError(2, "0:1: execution error: Messages got an error: B (-1728)");
         },
         Thrown{QStringLiteral("Messages got an error: B"), true},
         {iMessage, sms}},
        {"rejected without a message",
         [](MessagesSenderTest &t) {
             t.planError(1, "0:1: execution error: Messages got an error: A (-1728)");
             t.planError(2, "osascript: something else");
         },
         Thrown{QStringLiteral("Messages got an error: A"), true},
         {iMessage, sms}},
        {"never a message",
         [](MessagesSenderTest &t) {
             t.planError(1, "boom");
             t.planError(2, "boom");
         },
         Thrown{QStringLiteral("Messages didn't accept the send"), true},
         {iMessage, sms}},
        {"error 22, then sent as SMS",
         [](MessagesSenderTest &t) {
             t.planRow(1, 22, 0);
             t.planRow(2, 0, 1);
         },
         std::nullopt,
         {iMessage, sms}},
        {"failed on both",
         [](MessagesSenderTest &t) {
             t.planRow(1, 22, 0);
             t.planRow(2, 7, 0);
         },
         Thrown{QStringLiteral("Messages couldn't deliver it (error 7)."), true},
         {iMessage, sms}},
        {"nothing recorded: SMS is not tried",
         [](MessagesSenderTest &) {},
         Thrown{QStringLiteral("Messages didn't record the text. Check Messages before trying again."), false},
         {iMessage}},
        {"a row still sending at the end counts as nothing recorded",
         [](MessagesSenderTest &t) { t.planRow(1, 0, 0); },
         Thrown{QStringLiteral("Messages didn't record the text. Check Messages before trying again."), false},
         {iMessage}},
        {"killed: may have gone, no second target",
         [](MessagesSenderTest &t) { t.plan(1, "kill -9 $$\n"); },
         Thrown{QStringLiteral("Messages didn't finish the send. Check Messages before trying again."), false},
         {iMessage}},
        {"text kept only in the archive",
         [](MessagesSenderTest &t) { t.planRow(1, 0, 1, true); },
         std::nullopt,
         {iMessage}},
    };
    // Gives each case's group chat its own guid: group-1, group-2 and so on.
    int index = 0;
    for (const Case &c : cases) {
        // A fresh database and call count per case.
        db.reset();
        QFile::remove(MessagesDb::pathUnder(path()));
        db.emplace(path());
        // Clears the saved scripts and earlier plans, so it has to run before c.plans. The
        // directory is then made again because the archive, body and recipient files are written
        // into it.
        QDir(state).removeRecursively();
        QDir().mkpath(state);
        // Each case's history holds the same text sent earlier: the watch must look past it.
        const qint64 chat = db->chat(to, qint64(43), nullptr, QStringLiteral("group-%1").arg(++index));
        // Own and already sent: if the watch counted this row, the cases where nothing is recorded
        // would pass as sent.
        db->message({.chat = chat, .text = QStringLiteral("On my way"), .fromMe = qint64(1), .isSent = qint64(1)});
        // The byte 9 is the length of "On my way", so a different text needs a different count.
        const QByteArray archive = QByteArray("streamtypedNSString\x01\x02+") + char(9) + "On my way";
        writeFile(state + QStringLiteral("/archive"), archive);
        c.plans(*this);
        // The argument request() writes the body and recipient files before send() starts the
        // script that reads them.
        EXPECT_EQ(send(request(QStringLiteral("On my way"), to)), c.thrown) << c.name;
        EXPECT_EQ(scripts(), c.scripts) << c.name;
    }
}

TEST_F(MessagesSenderTest, OutsideTextStaysInsideTheStringLiterals)
{
    // Unescaped, the quote on the second line would close the literal and leave the do shell
    // script part to run as code.
    const QString body = QStringLiteral("He said \"fine\" \\ ok\nsecond line \" & (do shell script \"x\") & \"");
    const QString to = QStringLiteral("odd\"name\\@example.com");
    planRow(1, 0, 1);
    EXPECT_EQ(send(request(body, to)), std::nullopt);
    // Each quote gains a backslash and each backslash is doubled, while the line break stays as it
    // is.
    const QString escapedBody =
        QStringLiteral("He said \\\"fine\\\" \\\\ ok\nsecond line \\\" & (do shell script \\\"x\\\") & \\\"");
    const QString escapedTo = QStringLiteral("odd\\\"name\\\\@example.com");
    // Spelled out instead of calling participant(), which would apply the same escaping as the
    // code under test.
    EXPECT_EQ(scripts(), QStringList{QStringLiteral("tell application \"Messages\" to send \"") + escapedBody +
                                     QStringLiteral("\" to participant \"") + escapedTo +
                                     QStringLiteral("\" of (1st account whose service type = iMessage)")});
}

TEST_F(MessagesSenderTest, TokenIsRedeemedOnceBeforeAnything)
{
    const SendRequest sent = request();
    const auto token = tokenFor(sent);
    planRow(1, 0, 1);
    EXPECT_EQ(send(sent, token), std::nullopt);
    // The request is unchanged, so the refusal comes from the token having been used already.
    EXPECT_EQ(send(sent, token), (Thrown{QStringLiteral("Invalid or used gateway token."), false}));
    // A token issued for another text is refused too.
    SendRequest other = request(QStringLiteral("Something else"));
    // This token is new and unused; only its hash, made from the first request, doesn't fit.
    EXPECT_EQ(send(other, tokenFor(sent)), (Thrown{QStringLiteral("Invalid or used gateway token."), false}));
    // One script for three sends: the refused ones stopped before osascript.
    EXPECT_EQ(scripts().size(), 1);
}

TEST_F(MessagesSenderTest, CertainFailuresBeforeTheFirstCommand)
{
    const QString file = MessagesDb::pathUnder(path());
    // No osascript here, whatever the database: nothing is tried.
    const QByteArray withFake = qgetenv("PATH");
    // Hides the fake while the database from SetUp still exists, so the missing command is the
    // only cause of failure.
    qputenv("PATH", "/nonexistent");
    EXPECT_EQ(send(request()), (Thrown{QStringLiteral("Messages isn't available on this computer."), true}));
    // Restored so that the failures below come from the database and not from a missing command.
    qputenv("PATH", withFake);

    db.reset();
    QFile::remove(file);
    EXPECT_EQ(send(request()), (Thrown{file + QStringLiteral(": file not found"), true}));
    {
        // The inner scope closes this database before the send opens the file.
        FixtureDb bare(file);
        bare.exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY)");
    }
    EXPECT_EQ(send(request()), (Thrown{QStringLiteral("no such table: chat"), true}));
    QFile::remove(file);
    {
        FixtureDb bare(file);
        // With chat present, the missing message table still fails before the first script.
        bare.exec("CREATE TABLE chat (ROWID INTEGER PRIMARY KEY, guid, chat_identifier, style)");
    }
    EXPECT_EQ(send(request()), (Thrown{QStringLiteral("no such table: message"), true}));
    // Covers all the sends above, which is what makes their failures certain.
    EXPECT_TRUE(scripts().isEmpty());
}

TEST_F(MessagesSenderTest, ReconcileAnswers)
{
    const QDateTime attemptAt = QDateTime::fromString(QStringLiteral("2026-03-04T12:00:00Z"), Qt::ISODate);
    // Turns an offset in seconds from the attempt into the value stored in the date column.
    const auto nanosAt = [&](qint64 secondsFromAttempt) {
        return IMessageSource::nanoseconds(attemptAt.addSecs(secondsFromAttempt));
    };
    SendAttempt attempt;
    attempt.at = attemptAt;
    const QByteArray archive = QByteArray("streamtypedNSString\x01\x02+") + char(9) + "On my way";
    // One row of the chat, own and with the request's text unless a case says otherwise.
    struct Row
    {
        qint64 secondsFromAttempt = 0;
        Cell text = QStringLiteral("On my way");
        Cell archive = nullptr;
        Cell fromMe = qint64(1);
        Cell error = qint64(0);
        Cell isSent = qint64(0);
        // Null unless a case sets it, and then an accepted answer carries no guid.
        Cell guid = nullptr;
    };
    struct Case
    {
        const char *name;
        QList<Row> rows; // in insertion order
        Reconciliation expected;
    };
    // A row counts if it is own, has the request's text and is dated no earlier than two seconds
    // before the attempt: -2 is in, -3 is out. In the last case all three rows share one date, so
    // insertion order decides: the newest has another text and is passed over, and the one with
    // error 4 wins over the older sent row.
    const Case cases[] = {
        {"sent",
         {{.isSent = qint64(1), .guid = QStringLiteral("G-1")}},
         Reconciliation::accepted(QStringLiteral("G-1"))},
        {"sent without a text guid",
         {{.isSent = qint64(1), .guid = qint64(5)}},
         Reconciliation::accepted(std::nullopt)},
        {"failed", {{.error = qint64(5)}}, Reconciliation::notSent()},
        {"neither", {{}}, Reconciliation::stillUnknown()},
        {"too early", {{.secondsFromAttempt = -3, .isSent = qint64(1)}}, Reconciliation::stillUnknown()},
        {"two seconds early is in",
         {{.secondsFromAttempt = -2, .isSent = qint64(1)}},
         Reconciliation::accepted(std::nullopt)},
        {"another text", {{.text = QStringLiteral("Other"), .isSent = qint64(1)}}, Reconciliation::stillUnknown()},
        {"theirs", {{.fromMe = qint64(0), .isSent = qint64(1)}}, Reconciliation::stillUnknown()},
        {"archived text",
         {{.text = nullptr, .archive = archive, .isSent = qint64(1)}},
         Reconciliation::accepted(std::nullopt)},
        {"the newest matching row decides",
         {{.isSent = qint64(1), .guid = QStringLiteral("old")}, {.error = qint64(4)}, {.text = QStringLiteral("x")}},
         Reconciliation::notSent()},
    };
    for (const Case &c : cases) {
        db.reset();
        QFile::remove(MessagesDb::pathUnder(path()));
        db.emplace(path());
        const qint64 chat = db->chat(kNumber);
        for (const Row &row : c.rows)
            db->message({.chat = chat,
                         .text = row.text,
                         .attributedBody = row.archive,
                         .date = nanosAt(row.secondsFromAttempt),
                         .fromMe = row.fromMe,
                         .error = row.error,
                         .isSent = row.isSent,
                         .guid = row.guid});
        EXPECT_EQ(Sender::reconcile(attempt, request()), c.expected) << c.name;
    }
    // Without a database file the answer is an exception, not stillUnknown.
    db.reset();
    QFile::remove(MessagesDb::pathUnder(path()));
    EXPECT_THROW((void)Sender::reconcile(attempt, request()), CorvickError);
}

} // namespace
} // namespace MessagesSenderTestsFile

// Mail scripting end to end through a fake osascript: the exact scripts Mail receives, how each way
// of ending becomes a failure or an answer, and the Sent-mailbox lookup's window.
#include "Corvick/Senders/MailScripts.hpp"
#include "FakeOsascript.hpp"
#include "SourceFixtures.hpp"

namespace MailScriptsTestsFile {
namespace {

using namespace Corvick;
using namespace CorvickTest;

// Quotes, backslashes and a line feed: escaped, the line feed kept.
const QString kBody = QStringLiteral("Say \"yes\" to C:\\temp\nThanks");
const QString kEscapedBody = QStringLiteral("Say \\\"yes\\\" to C:\\\\temp\nThanks");

class MailScriptsTest : public TempDirTest
{
protected:
    void SetUp() override { fake.emplace(path()); }
    void TearDown() override { fake.reset(); }

    static SendRequest request(std::optional<QString> replyID = std::nullopt)
    {
        SendRequest out;
        out.step.id = QStringLiteral("S1");
        out.step.loopID = QStringLiteral("L1");
        out.step.channel = Channel::email;
        out.step.sender = QStringLiteral("me@example.com");
        out.step.to = QStringLiteral("ann@example.com");
        out.step.subject = QStringLiteral("Re: \"Roof\"");
        out.step.body = kBody;
        out.action = QStringLiteral("draft");
        out.mailReplyID = std::move(replyID);
        return out;
    }

    std::optional<Thrown> open(const SendRequest &request, std::shared_ptr<GatewayToken> token = nullptr)
    {
        if (!token)
            token = std::make_shared<GatewayToken>(QStringLiteral("key"), request.hash());
        return thrownBy(request.mailReplyID ? mail.openReply(request, token) : mail.compose(request, token));
    }

    std::optional<FakeOsascript> fake;
    OsaScriptRunner runner;
    MailScripts mail{runner};
};

TEST_F(MailScriptsTest, ReplyAndNewMessageScriptsReachMailExactly)
{
    EXPECT_EQ(open(request(QStringLiteral("<a\"1@x>"))), std::nullopt);
    EXPECT_EQ(open(request()), std::nullopt);
    const QStringList scripts = fake->scripts();
    ASSERT_EQ(scripts.size(), 2);
    EXPECT_EQ(scripts[0],
              QStringLiteral("tell application \"Mail\"\n"
                             "    set hits to (every message of inbox whose message id is \"<a\\\"1@x>\")\n"
                             "    if hits is {} then error \"Mail can't find this email in the inbox. Open it and "
                             "reply there.\"\n"
                             "    set r to reply (item 1 of hits) opening window no\n"
                             "    set sender of r to \"me@example.com\"\n"
                             "    set content of r to \"") +
                  kEscapedBody +
                  QStringLiteral("\"\n"
                                 "    set visible of r to true\n"
                                 "    activate\n"
                                 "end tell"));
    EXPECT_EQ(scripts[1],
              QStringLiteral("tell application \"Mail\"\n"
                             "    set m to make new outgoing message with properties {sender:\"me@example.com\", "
                             "subject:\"Re: \\\"Roof\\\"\", content:\"") +
                  kEscapedBody +
                  QStringLiteral("\", visible:true}\n"
                                 "    tell m to make new to recipient at end of to recipients with properties "
                                 "{address:\"ann@example.com\"}\n"
                                 "    activate\n"
                                 "end tell"));
}

TEST_F(MailScriptsTest, FailuresTable)
{
    const QString inboxSentence = QStringLiteral("Mail can't find this email in the inbox. Open it and reply there.");
    struct Case
    {
        const char *name;
        std::optional<QString> replyID;
        std::function<void(FakeOsascript &)> plans;
        std::optional<Thrown> thrown;
        int scriptsRun;
    };
    const Case cases[] = {
        {"reply without an identifier",
         QString(),
         {},
         Thrown{QStringLiteral("This email has no Message-ID to reply to."), true},
         0},
        {"message left the inbox", QStringLiteral("id@x"),
         [&](FakeOsascript &f) { f.planError(1, "0:120: execution error: " + inboxSentence.toUtf8() + " (-2700)"); },
         Thrown{inboxSentence, true}, 1},
        {"reply refused without a message", QStringLiteral("id@x"),
         [](FakeOsascript &f) { f.planError(1, "osascript: broken"); },
         Thrown{QStringLiteral("Mail didn't open the reply"), true}, 1},
        {"new message refused without a message", std::nullopt,
         [](FakeOsascript &f) { f.planError(1, "osascript: broken"); },
         Thrown{QStringLiteral("Mail didn't open the message"), true}, 1},
        {"new message refused with Mail's message", std::nullopt,
         [](FakeOsascript &f) { f.planError(1, "1:2: execution error: Mail got an error: No account (-10000)"); },
         Thrown{QStringLiteral("Mail got an error: No account"), true}, 1},
        // It may have opened the window: not a certain failure.
        {"script stopped", std::nullopt, [](FakeOsascript &f) { f.plan(1, "kill -9 $$"); },
         Thrown{QStringLiteral("Mail didn't finish opening the email. Check Mail before trying again."), false}, 1},
        {"no osascript here", QStringLiteral("id@x"), [](FakeOsascript &f) { f.remove(); },
         Thrown{QStringLiteral("Mail isn't available on this computer."), true}, 0},
    };
    for (const Case &c : cases) {
        fake.reset();
        QDir(path(QStringLiteral("fake"))).removeRecursively();
        fake.emplace(path());
        if (c.plans)
            c.plans(*fake);
        EXPECT_EQ(open(request(c.replyID)), c.thrown) << c.name;
        EXPECT_EQ(fake->scripts().size(), c.scriptsRun) << c.name;
    }
}

TEST_F(MailScriptsTest, ASpentTokenOpensNothing)
{
    const SendRequest reply = request(QStringLiteral("id@x"));
    auto token = std::make_shared<GatewayToken>(QStringLiteral("key"), reply.hash());
    token->redeem(reply);
    EXPECT_EQ(open(reply, token), (Thrown{QStringLiteral("Invalid or used gateway token."), false}));
    // A token bound to another payload is refused the same way.
    EXPECT_EQ(open(request(), std::make_shared<GatewayToken>(QStringLiteral("key"), reply.hash())),
              (Thrown{QStringLiteral("Invalid or used gateway token."), false}));
    EXPECT_TRUE(fake->scripts().isEmpty());
}

TEST_F(MailScriptsTest, SentLookupWindowScriptAndAnswers)
{
    const QDateTime attemptAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    EXPECT_EQ(MailSentLookup::window(attemptAt, attemptAt.addMSecs(10'600)), 12);
    EXPECT_EQ(MailSentLookup::window(attemptAt, attemptAt.addMSecs(-5'000)), 0);
    EXPECT_EQ(MailSentLookup::window(attemptAt, attemptAt.addMSecs(-1'500)), 1);
    EXPECT_EQ(MailSentLookup::window(attemptAt, attemptAt), 2);

    ManualClock clock(attemptAt.addMSecs(10'600));
    const MailSentLookup lookup(runner, clock);
    SendAttempt attempt;
    attempt.at = attemptAt;
    fake->planResult(1, "<sent-1@x>");
    EXPECT_EQ(lookup.reconcile(attempt, request()), Reconciliation::accepted(QStringLiteral("<sent-1@x>")));
    fake->planResult(2, "");
    EXPECT_EQ(lookup.reconcile(attempt, request()), Reconciliation::stillUnknown());
    fake->planError(3, "0:1: execution error: Mail got an error: AppleEvent timed out. (-1712)");
    EXPECT_EQ(errorOf<CorvickError>([&] { (void)lookup.reconcile(attempt, request()); }),
              QStringLiteral("0:1: execution error: Mail got an error: AppleEvent timed out. (-1712)"));
    fake->plan(4, "kill -9 $$");
    EXPECT_EQ(errorOf<CorvickError>([&] { (void)lookup.reconcile(attempt, request()); }),
              QStringLiteral("Mail didn't finish looking in the Sent mailboxes."));
    // A failed run that said nothing at all.
    fake->plan(5, "exit 1");
    EXPECT_EQ(errorOf<CorvickError>([&] { (void)lookup.reconcile(attempt, request()); }),
              QStringLiteral("Mail's search failed."));

    const QStringList scripts = fake->scripts();
    ASSERT_EQ(scripts.size(), 5);
    EXPECT_EQ(scripts[4], scripts[0]);
    EXPECT_EQ(scripts[0], QStringLiteral("tell application \"Mail\"\n"
                                         "    repeat with a in accounts\n"
                                         "        if email addresses of a contains \"me@example.com\" then\n"
                                         "            repeat with box in mailboxes of a\n"
                                         "                if name of box is in {\"Sent\", \"Sent Messages\", \"Sent "
                                         "Mail\"} then\n"
                                         "                    repeat with m in (messages of box whose subject is "
                                         "\"Re: \\\"Roof\\\"\")\n"
                                         "                        if (date sent of m) > ((current date) - 12) then\n"
                                         "                            if content of m contains \"") +
                              kEscapedBody +
                              QStringLiteral("\" then\n"
                                             "                                repeat with r in to recipients of m\n"
                                             "                                    if address of r is "
                                             "\"ann@example.com\" then return message id of m\n"
                                             "                                end repeat\n"
                                             "                            end if\n"
                                             "                        end if\n"
                                             "                    end repeat\n"
                                             "                end if\n"
                                             "            end repeat\n"
                                             "        end if\n"
                                             "    end repeat\n"
                                             "    return \"\"\n"
                                             "end tell"));

    // Without osascript the lookup cannot tell.
    fake->remove();
    EXPECT_EQ(lookup.reconcile(attempt, request()), Reconciliation::stillUnknown());
}

} // namespace
} // namespace MailScriptsTestsFile

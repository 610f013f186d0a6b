// The freedesktop notifier against a small fake notification service on a private session bus:
// posting, replacing, closing, actions, escaping, and a bus or server that is missing, failing or
// silent.
#include "Corvick/Platform/FreedesktopNotifier.hpp"
#include "TestSupport/FakeNotifications.hpp"
#include "TestSupport/SessionBus.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

namespace FreedesktopNotifierTestsFile {
namespace {

using namespace Corvick;

using CorvickTest::FakeNotifications;
using CorvickTest::NotifyCall;

class FreedesktopNotifierTest : public ::testing::Test
{
protected:
    CorvickTest::SessionBus bus;
    FakeNotifications server;
    ManualClock clock{QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC)};
    std::unique_ptr<FreedesktopNotifier> notifier;
    QList<std::pair<QString, QString>> answers;
    // The activation token handed with each answer.
    QStringList tokens;

    void SetUp() override
    {
        ASSERT_TRUE(bus.running()) << bus.problem().toStdString();
        ASSERT_TRUE(server.serve(bus.address(), QStringLiteral("fake-notifications")));
    }
    void TearDown() override
    {
        notifier.reset();
        server.stop();
        QDBusConnection::disconnectFromBus(QStringLiteral("corvick-client"));
    }

    void makeNotifier(int timeoutMs = 5000)
    {
        notifier = std::make_unique<FreedesktopNotifier>(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("corvick-client")), clock, timeoutMs);
        notifier->onAction = [this](const QString &id, const QString &action, const QString &token) {
            answers.append({id, action});
            tokens.append(token);
        };
        QSignalSpy read(notifier.get(), &FreedesktopNotifier::capabilitiesRead);
        notifier->setup();
        ASSERT_TRUE(read.wait(10000));
    }
    // Waits for one Notify to be answered; returns whether it was delivered.
    bool posted(const std::function<void()> &post)
    {
        QSignalSpy done(notifier.get(), &FreedesktopNotifier::notifyFinished);
        post();
        EXPECT_TRUE(done.count() > 0 || done.wait(10000));
        return done.value(0).value(1).toBool();
    }
    void emitSignal(const QString &name, const QVariantList &arguments)
    {
        ASSERT_TRUE(server.emitSignal(name, arguments));
    }
    // Turns the event loop until `count` answers reached the hook; signals from one sender arrive
    // in order, so everything emitted before the last awaited answer has been handled too.
    bool answered(qsizetype count)
    {
        return QTest::qWaitFor([&] { return answers.size() >= count; }, 10000);
    }

    static Loop job(const QString &id)
    {
        Loop loop;
        loop.id = id;
        loop.contact = QStringLiteral("Ann");
        loop.title = QStringLiteral("Invoice question");
        loop.why = QStringLiteral("She asked <twice> & waits");
        return loop;
    }
};

TEST_F(FreedesktopNotifierTest, PostsReplacesAndClosesByIdentifier)
{
    makeNotifier();
    Loop loop = job(QStringLiteral("J1"));
    loop.line = QStringLiteral("Main line");
    loop.urgency = Urgency::priority;
    ASSERT_TRUE(posted([&] { notifier->post(loop); }));
    ASSERT_EQ(server.calls.size(), 1);
    const NotifyCall first = server.calls[0];
    EXPECT_EQ(first.app, QStringLiteral("Corvick"));
    EXPECT_EQ(first.replaces, 0u);
    EXPECT_EQ(first.summary, QStringLiteral("Priority \u00b7 Ann \u00b7 Main line"));
    EXPECT_EQ(first.body, QStringLiteral("Invoice question\nShe asked <twice> & waits")); // no markup offered
    EXPECT_EQ(first.actions, (QStringList{QStringLiteral("default"), QString(), QStringLiteral("OPEN"),
                                          QStringLiteral("Open"), QStringLiteral("DONE"), QStringLiteral("Done"),
                                          QStringLiteral("SNOOZE"), QStringLiteral("Snooze 1h")}));
    // The notice names the installed entry and its icon; a priority job is critical, and the
    // urgency travels as the one byte the service reads.
    EXPECT_EQ(first.icon, QStringLiteral("corvick"));
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")), QVariant(QStringLiteral("corvick")));
    EXPECT_EQ(first.hints.value(QStringLiteral("urgency")).metaType(), QMetaType::fromType<uchar>());
    EXPECT_EQ(first.hints.value(QStringLiteral("urgency")).toInt(), 2);

    // A second post for the job replaces the first; a job with an agent task offers Claude.
    loop.agentTask = QStringLiteral("Find the invoice");
    loop.sendStatus = QStringLiteral("not delivered");
    ASSERT_TRUE(posted([&] { notifier->post(loop); }));
    EXPECT_EQ(server.calls[1].replaces, 1u);
    EXPECT_TRUE(server.calls[1].body.startsWith(QStringLiteral("Your reply didn't deliver\n")));
    EXPECT_TRUE(server.calls[1].actions.contains(QStringLiteral("Dispatch to Claude")));

    // Program notices keep their own identifiers; a calendar job counts the minutes to its start.
    ASSERT_TRUE(posted([&] {
        notifier->add({QStringLiteral("corvick-error"), QStringLiteral("Down"), QStringLiteral("b")});
    }));
    EXPECT_TRUE(server.calls[2].actions.isEmpty());
    EXPECT_EQ(server.calls[2].hints.value(QStringLiteral("urgency")).toInt(), 1);
    EXPECT_EQ(server.calls[2].hints.value(QStringLiteral("desktop-entry")), QVariant(QStringLiteral("corvick")));
    Loop meeting = job(QStringLiteral("M1"));
    meeting.source = Source::calendar;
    for (const auto &[seconds, title] :
         QList<std::pair<qint64, QString>>{{90, QStringLiteral("In 1 min \u00b7 Invoice question")},
                                           {30, QStringLiteral("Starting now \u00b7 Invoice question")},
                                           {-300, QStringLiteral("Starting now \u00b7 Invoice question")}}) {
        meeting.startsAt = clock.now().addSecs(seconds);
        ASSERT_TRUE(posted([&] { notifier->post(meeting); }));
        EXPECT_EQ(server.calls.last().summary, title);
        EXPECT_EQ(server.calls.last().body, meeting.why);
        EXPECT_EQ(server.calls.last().hints.value(QStringLiteral("urgency")).toInt(), 1) << "not a priority job";
    }

    notifier->remove({QStringLiteral("J1")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server.closed.isEmpty(); }, 10000));
    EXPECT_EQ(server.closed, QList<uint>{1u});
}

TEST_F(FreedesktopNotifierTest, AnswersReachTheHookOnlyForKnownNoticesAndActions)
{
    makeNotifier();
    ASSERT_TRUE(posted([&] { notifier->post(job(QStringLiteral("J1"))); }));
    ASSERT_TRUE(
        posted([&] { notifier->post(QStringLiteral("Sent"), QString(), QStringLiteral("H1"), QStringLiteral("J2")); }));
    ASSERT_TRUE(
        posted([&] { notifier->post(QStringLiteral("Plain"), QString(), QStringLiteral("P1"), std::nullopt); }));
    EXPECT_EQ(server.calls[1].actions,
              (QStringList{QStringLiteral("default"), QString(), QStringLiteral("OPEN"), QStringLiteral("Open")}));

    emitSignal(QStringLiteral("ActionInvoked"), {1u, QStringLiteral("default")});
    emitSignal(QStringLiteral("ActionInvoked"), {1u, QStringLiteral("OPEN")});
    emitSignal(QStringLiteral("ActionInvoked"), {1u, QStringLiteral("rm -rf")});  // not ours
    emitSignal(QStringLiteral("ActionInvoked"), {3u, QStringLiteral("default")}); // no payload
    emitSignal(QStringLiteral("ActionInvoked"), {99u, QStringLiteral("OPEN")});   // never shown
    emitSignal(QStringLiteral("ActionInvoked"), {2u, QStringLiteral("OPEN")});
    ASSERT_TRUE(answered(3));
    EXPECT_EQ(answers, (QList<std::pair<QString, QString>>{{QStringLiteral("J1"), QStringLiteral("LINK")},
                                                           {QStringLiteral("J1"), QStringLiteral("OPEN")},
                                                           {QStringLiteral("J2"), QStringLiteral("OPEN")}}));

    // Closed by the server: its answers are dropped and the next post starts afresh.
    emitSignal(QStringLiteral("NotificationClosed"), {1u, 2u});
    emitSignal(QStringLiteral("ActionInvoked"), {1u, QStringLiteral("DONE")});
    emitSignal(QStringLiteral("ActionInvoked"), {2u, QStringLiteral("SNOOZE")});
    ASSERT_TRUE(answered(4));
    EXPECT_EQ(answers.last(), std::make_pair(QStringLiteral("J2"), QStringLiteral("SNOOZE")));
    EXPECT_FALSE(notifier->shown().contains(QStringLiteral("J1")));
    ASSERT_TRUE(posted([&] { notifier->post(job(QStringLiteral("J1"))); }));
    EXPECT_EQ(server.calls.last().replaces, 0u);
}

// The server's activation token (sent just before the answer it goes with) reaches the hook with
// that answer only: a later answer without one of its own gets none.
TEST_F(FreedesktopNotifierTest, AnActivationTokenGoesWithTheAnswerItCameBefore)
{
    makeNotifier();
    ASSERT_TRUE(posted([&] { notifier->post(job(QStringLiteral("J1"))); }));
    ASSERT_TRUE(posted([&] { notifier->post(job(QStringLiteral("J2"))); }));
    emitSignal(QStringLiteral("ActivationToken"), {1u, QStringLiteral("sway-token-1")});
    emitSignal(QStringLiteral("ActionInvoked"), {1u, QStringLiteral("default")});
    emitSignal(QStringLiteral("ActionInvoked"), {1u, QStringLiteral("OPEN")});
    emitSignal(QStringLiteral("ActivationToken"), {2u, QStringLiteral("sway-token-2")});
    emitSignal(QStringLiteral("ActionInvoked"), {2u, QStringLiteral("SNOOZE")});
    ASSERT_TRUE(answered(3));
    EXPECT_EQ(answers, (QList<std::pair<QString, QString>>{{QStringLiteral("J1"), QStringLiteral("LINK")},
                                                           {QStringLiteral("J1"), QStringLiteral("OPEN")},
                                                           {QStringLiteral("J2"), QStringLiteral("SNOOZE")}}));
    EXPECT_EQ(tokens, (QStringList{QStringLiteral("sway-token-1"), QString(), QStringLiteral("sway-token-2")}));
}

// The reply to a Notify may reach the main thread after answers the server sent later (here the
// server sends them first): they are held until the reply names their notice; one for a number
// that no reply named is dropped once nothing is outstanding, and never lands on a later notice.
TEST_F(FreedesktopNotifierTest, AnswersThatOvertakeTheirNoticesReplyStillCount)
{
    makeNotifier();
    server.beforeReply = [&](uint number) {
        EXPECT_TRUE(server.emitSignal(QStringLiteral("ActionInvoked"), {number, QStringLiteral("DONE")}));
        // Another program's notice, numbered as the next one of ours will be.
        EXPECT_TRUE(server.emitSignal(QStringLiteral("ActionInvoked"), {number + 1, QStringLiteral("OPEN")}));
    };
    ASSERT_TRUE(posted([&] { notifier->post(job(QStringLiteral("J1"))); }));
    server.beforeReply = [&](uint number) {
        EXPECT_TRUE(server.emitSignal(QStringLiteral("NotificationClosed"), {number, 2u}));
    };
    ASSERT_TRUE(posted([&] { notifier->post(job(QStringLiteral("J2"))); }));
    server.beforeReply = nullptr;
    EXPECT_EQ(server.calls.last().number, 2u);
    EXPECT_FALSE(notifier->shown().contains(QStringLiteral("J2")));
    ASSERT_TRUE(answered(1));
    // The held answer for number 2 went with the first reply; J2's own notice is closed.
    emitSignal(QStringLiteral("ActionInvoked"), {1u, QStringLiteral("SNOOZE")});
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(answers, (QList<std::pair<QString, QString>>{{QStringLiteral("J1"), QStringLiteral("DONE")},
                                                           {QStringLiteral("J1"), QStringLiteral("SNOOZE")}}));
}

TEST_F(FreedesktopNotifierTest, OutsideTextIsEscapedWhenTheServerShowsMarkup)
{
    server.capabilities.append(QStringLiteral("body-markup"));
    makeNotifier();
    EXPECT_TRUE(notifier->bodyMarkup());
    ASSERT_TRUE(posted([&] { notifier->post(job(QStringLiteral("J1"))); }));
    EXPECT_EQ(server.calls[0].body, QStringLiteral("Invoice question\nShe asked &lt;twice&gt; &amp; waits"));
    EXPECT_EQ(server.calls[0].summary, QStringLiteral("Ann"));
}

TEST_F(FreedesktopNotifierTest, FailingOrSilentServersAreReportedWithoutBlocking)
{
    server.mode = FakeNotifications::Mode::fail;
    makeNotifier(300);
    EXPECT_FALSE(posted([&] { notifier->post(job(QStringLiteral("J1"))); }));
    EXPECT_TRUE(notifier->shown().isEmpty());

    // A server that never answers: post returns at once; the call ends at its time-out.
    server.mode = FakeNotifications::Mode::silent;
    QSignalSpy done(notifier.get(), &FreedesktopNotifier::notifyFinished);
    notifier->post(job(QStringLiteral("J2")));
    EXPECT_EQ(done.count(), 0);
    ASSERT_TRUE(done.wait(10000));
    EXPECT_FALSE(done.value(0).value(1).toBool());
}

TEST(FreedesktopNotifierNoBus, PostsWithoutABusNeverCrash)
{
    FreedesktopNotifier notifier(QDBusConnection(QStringLiteral("not-connected")));
    notifier.setup();
    QSignalSpy done(&notifier, &FreedesktopNotifier::notifyFinished);
    notifier.post(Loop{});
    notifier.post(QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("i"), std::nullopt);
    notifier.add({QStringLiteral("corvick-error"), QStringLiteral("t"), QStringLiteral("b")});
    notifier.remove({QStringLiteral("i")});
    EXPECT_EQ(done.count(), 3);
    EXPECT_FALSE(done.value(0).value(1).toBool());
}

} // namespace
} // namespace FreedesktopNotifierTestsFile

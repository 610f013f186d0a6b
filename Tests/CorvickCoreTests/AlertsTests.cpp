// The store side of scheduled-send notices, the next timed date and the links a job may open.
#include "CorvickCore/Alerts/JobStoreActions.hpp"
#include "CorvickCore/Alerts/ScheduledRelease.hpp"
#include "CorvickCore/Store/Store.hpp"

#include "StoreTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"

namespace AlertsTestsFile {
namespace {

using namespace Corvick;

class RecordingPosts : public Notifier
{
public:
    QStringList titles;
    QStringList bodies;
    QList<std::optional<QString>> flags;
    void post(const Loop &) override {}
    void post(const QString &title, const QString &body, const QString &, const std::optional<QString> &flag) override
    {
        titles.append(title);
        bodies.append(body);
        flags.append(flag);
    }
    void add(const NotificationRequest &) override {}
    void remove(const QStringList &) override {}
};

class AlertsStoreTest : public CorvickTest::TempDirTest
{
protected:
    ManualClock clock{StoreTest::at(10'000)};
    std::unique_ptr<Store> store = std::make_unique<Store>(path(QStringLiteral("home")), clock);

    QString hold(const QString &stepID, HeldSend::State state, HeldSend::Kind kind = HeldSend::Kind::scheduled)
    {
        HeldSend send;
        send.stepID = stepID;
        send.releaseAt = clock.now().addSecs(-10);
        send.state = state;
        send.setKind(kind);
        store->editHeldSends([&](QList<HeldSend> &sends) { sends.append(send); });
        return send.id;
    }
};

TEST_F(AlertsStoreTest, NoticesFollowTheChangesAPassSaw)
{
    Loop job = StoreTest::loop(QStringLiteral("J1"));
    job.contact = QStringLiteral("Ann Lee");
    store->setLoops({job});
    Step email = StoreTest::step(QStringLiteral("S1"), QStringLiteral("J1"));
    email.channel = Channel::email;
    Step text = StoreTest::step(QStringLiteral("S2"), QStringLiteral("J1"));
    text.channel = Channel::text;
    store->setSteps({email, text});
    const QString sent = hold(QStringLiteral("S1"), HeldSend::State::holding);
    const QString unchanged = hold(QStringLiteral("S2"), HeldSend::State::holding);
    const QString orphan = hold(QStringLiteral("gone"), HeldSend::State::holding);
    const QString undo = hold(QStringLiteral("S2"), HeldSend::State::holding, HeldSend::Kind::undoHold);
    const QString refused = hold(QStringLiteral("S2"), HeldSend::State::holding, HeldSend::Kind::undoHold);
    const ScheduledRelease::HeldStates before = ScheduledRelease::states(*store);
    store->editHeldSends([&](QList<HeldSend> &sends) {
        for (HeldSend &send : sends) {
            if (send.id == sent || send.id == undo)
                send.state = HeldSend::State::sent;
            if (send.id == orphan)
                send.state = HeldSend::State::needsYou;
            if (send.id == refused) {
                send.state = HeldSend::State::failed;
                send.error = QStringLiteral("Routine or draft changed. Review before sending.");
            }
        }
    });
    RecordingPosts posts;
    QSet<QString> notified;
    ScheduledRelease::postNotices(*store, before, notified, &posts);
    // An automatic send going out says nothing; one refused as its hold ended is told, with why.
    EXPECT_EQ(
        posts.titles,
        (QStringList{QStringLiteral("Sent your scheduled email to Ann"),
                     QStringLiteral("Automatic text to Ann held: Routine or draft changed. Review before sending.")}));
    EXPECT_EQ(posts.flags.last(), std::optional<QString>(QStringLiteral("J1")));
    // Told once: a later pass that sees it failed already says nothing more.
    ScheduledRelease::postNotices(*store, ScheduledRelease::states(*store), notified, &posts);
    EXPECT_EQ(posts.titles.size(), 2);
    EXPECT_TRUE(notified.isEmpty()); // the orphan's step is gone: no notice, not recorded
    Q_UNUSED(unchanged);

    // A held one is announced on the first pass that sees it, once; without a notifier too.
    store->editHeldSends([&](QList<HeldSend> &sends) {
        for (HeldSend &send : sends)
            if (send.id == unchanged)
                send.state = HeldSend::State::needsYou;
    });
    const ScheduledRelease::HeldStates now = ScheduledRelease::states(*store);
    ScheduledRelease::postNotices(*store, now, notified, nullptr);
    EXPECT_TRUE(notified.contains(unchanged));
    ScheduledRelease::postNotices(*store, now, notified, &posts);
    EXPECT_EQ(posts.titles.size(), 2);
}

// A send that did not go out is told the owner in the words setup's preview promises, naming
// the contact (a phone number whole) and the job it opens.
TEST_F(AlertsStoreTest, ASendThatDidNotGoOutIsNoticed)
{
    Loop dana = StoreTest::loop(QStringLiteral("J1"));
    dana.contact = QStringLiteral("Dana Ruiz");
    Loop number = StoreTest::loop(QStringLiteral("J2"));
    number.contact = QStringLiteral("(555) 123-0000");
    store->setLoops({dana, number});
    struct Case
    {
        const char *job;
        Channel channel;
        const char *error;
        const char *title;
        const char *body;
    } cases[] = {
        {"J1", Channel::text, "The carrier rejected the message", "A text didn't go out",
         "Your text to Dana: The carrier rejected the message. It's back on your list."},
        {"J2", Channel::text, "Messages isn't available on this computer.", "A text didn't go out",
         "Your text to (555) 123-0000: Messages isn't available on this computer. It's back on your list."},
        {"J1", Channel::email, "Mail refused it.", "An email didn't go out",
         "Your email to Dana: Mail refused it. It's back on your list."},
        {"gone", Channel::text, "Rejected", "A text didn't go out", "Rejected. It's back on your list."},
        // A reply in a work app is named as one: never "a text".
        {"J1", Channel::slack, "Slack refused it.", "A Slack message didn't go out",
         "Your Slack message to Dana: Slack refused it. It's back on your list."},
        {"J1", Channel::basecamp, "Basecamp refused it.", "A Basecamp reply didn't go out",
         "Your Basecamp reply to Dana: Basecamp refused it. It's back on your list."},
    };
    RecordingPosts posts;
    for (const Case &c : cases) {
        Step step = StoreTest::step(QStringLiteral("S"), QString::fromLatin1(c.job));
        step.channel = c.channel;
        ScheduledRelease::postNotSent(*store, step, QString::fromUtf8(c.error), &posts);
        ASSERT_FALSE(posts.titles.isEmpty());
        EXPECT_EQ(posts.titles.last(), QString::fromUtf8(c.title));
        EXPECT_EQ(posts.bodies.last(), QString::fromUtf8(c.body));
        const bool known = store->index(QString::fromLatin1(c.job)).has_value();
        EXPECT_EQ(posts.flags.last(), known ? std::optional<QString>(QString::fromLatin1(c.job)) : std::nullopt);
    }
    ScheduledRelease::postNotSent(*store, StoreTest::step(QStringLiteral("S"), QStringLiteral("J1")),
                                  QStringLiteral("x"), nullptr);
    EXPECT_EQ(posts.titles.size(), qsizetype(std::size(cases)));
}

TEST_F(AlertsStoreTest, TheNextDateComesFromActiveRepeatsHoldsAndVisibleDates)
{
    using namespace PolicyKit;
    const QTimeZone utc = QTimeZone::utc();
    EXPECT_FALSE(ScheduledRelease::nextDate(*store, clock.now(), utc));
    RepeatRule daily{RepeatRule::Daily{}, 9, 0};
    Routine paused(QStringLiteral("R1"), QStringLiteral("v"), QStringLiteral("t"),
                   RoutineTrigger{RoutineTrigger::Repeating{daily}}, std::nullopt, {}, {}, {}, Routine::Status::Paused,
                   {});
    Routine scheduleOnly(QStringLiteral("R2"), QStringLiteral("v"), QStringLiteral("t"),
                         RoutineTrigger{RoutineTrigger::Schedule{std::nullopt, 9, 0}}, std::nullopt, {}, {}, {},
                         Routine::Status::Active, {});
    store->setRoutines({paused, scheduleOnly});
    EXPECT_FALSE(ScheduledRelease::nextDate(*store, clock.now(), utc));
    Routine active = paused;
    active.status = Routine::Status::Active;
    store->setRoutines({paused, scheduleOnly, active});
    EXPECT_EQ(ScheduledRelease::nextDate(*store, clock.now(), utc), daily.next(clock.now(), utc));

    Loop soon = StoreTest::loop(QStringLiteral("J1"));
    soon.visibleFrom = clock.now().addSecs(60);
    Loop past = StoreTest::loop(QStringLiteral("J2"));
    past.visibleFrom = clock.now().addSecs(-60);
    store->setLoops({soon, past});
    EXPECT_EQ(ScheduledRelease::nextDate(*store, clock.now(), utc), clock.now().addSecs(60));
    EXPECT_EQ(ScheduledRelease::timerInterval(clock.now(), clock.now().addMSecs(5)), 10);
}

TEST(AlertsLinks, OnlyTheSchemesTheProgramBuildsAreOpenable)
{
    for (const char *link : {"https://meet.example.com/x", "mailto:ann@example.com", "corvick://loop/J1",
                             "message://%3Cabc%40example.com%3E", "imessage:+15550001111", "messages:", "sms:+1555",
                             "slack://channel?team=T0123ABC&id=C0456DEF&message=1712345678.000100"})
        EXPECT_TRUE(JobStoreActions::openableLink(QString::fromLatin1(link))) << link;
    for (const char *link : {"file:///etc/passwd", "http://example.com", "javascript:alert(1)", "app:calendar",
                             "smb://server/share", "", "not a url"})
        EXPECT_FALSE(JobStoreActions::openableLink(QString::fromLatin1(link))) << link;
}

} // namespace
} // namespace AlertsTestsFile

// Routes, the back stack, titles, the side chat's width, the screens' callbacks, setup reruns,
// deep links, chat hosting and the demo start-up, over a real store.
#include "ShellTestSupport.hpp"

#include "Corvick/App/EngineShellActions.hpp"
#include "Corvick/Engine/Engine.hpp"
#include "Corvick/UI/Shell/Router.hpp"
#include "CorvickCore/Domain/Chat.hpp"
#include "CorvickCore/Presenters/SetupProgress.hpp"
#include "CorvickTests/AlertsTestSupport.hpp"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace ShellRoutesTestsFile {
namespace {

using namespace ShellTest;

// Drives a window model over a store on disk and checks what its screens would see: the route,
// selections, labels, side chat, palette and setup flow. The value tests at the top need no
// fixture; the rest share the store, settings, recorded actions and model held by ShellFixture. A
// test calls openStore, then fills the store, then makeModel, because the model reads its
// preferences and start-up words when it is built. Calling makeModel again replaces the model
// while the store and settings stay, which is how the tests imitate another launch. Navigation
// goes in through calls such as open, navigate, sidebarNavigate and goBack, and comes out as text
// like "loop:A" from route().
class ShellRoutes : public ShellFixture
{
protected:
    void SetUp() override
    {
        openStore();
        addJobs();
        makeModel();
    }
};

TEST(AppRouteValue, EqualityHashAndTitles)
{
    EXPECT_EQ(AppRoute::loop("a"), AppRoute::loop("a"));
    EXPECT_NE(AppRoute::loop("a"), AppRoute::loop("b"));
    EXPECT_NE(AppRoute::loop("a"), AppRoute::person("a"));
    // The identifier counts only for the three page routes.
    EXPECT_EQ((AppRoute{AppRoute::Kind::today, "x"}), AppRoute::of(AppRoute::Kind::today));
    // Equal routes must hash alike or a hashed lookup would miss them. The next check wants the
    // kind mixed in too, so a job and a project sharing an identifier don't collide.
    EXPECT_EQ(qHash(AppRoute::loop("a")), qHash(AppRoute::loop("a")));
    EXPECT_NE(qHash(AppRoute::loop("a")), qHash(AppRoute::project("a")));
    const std::pair<std::optional<AppRoute>, QString> titles[] = {
        {std::nullopt, "Today"},
        {AppRoute::of(AppRoute::Kind::chat), "Chat"},
        {AppRoute::person("p"), "People"},
        {AppRoute::project("p"), "Projects"},
        {AppRoute::loop("j"), "Job"},
        {AppRoute::of(AppRoute::Kind::learned), "What I learned"},
        {AppRoute::of(AppRoute::Kind::loops), "All jobs"},
    };
    // An absent route takes the title of Today, and the page routes give a general word such as
    // "Job" whatever identifier they carry.
    for (const auto &[route, title] : titles)
        EXPECT_EQ(AppRoute::title(route), title);
}

TEST(RouteHistoryStack, PushSkipsTheTopAndKeepsFifty)
{
    RouteHistory history;
    const NavEntry today{AppRoute::of(AppRoute::Kind::today), std::nullopt, std::nullopt, std::nullopt};
    history.push(today);
    history.push(today);
    EXPECT_EQ(history.stack().size(), 1);
    // Today plus loops 0 to 59 makes 61 entries. Keeping 50 drops the 11 oldest, which are Today
    // and loops 0 to 9, so loop 10 becomes the first.
    for (int i = 0; i < 60; ++i)
        history.push(NavEntry{AppRoute::loop(QString::number(i)), std::nullopt, std::nullopt, std::nullopt});
    ASSERT_EQ(history.stack().size(), 50);
    EXPECT_EQ(history.stack().first().route, AppRoute::loop("10"));
    EXPECT_EQ(history.pop()->route, AppRoute::loop("59"));
    RouteHistory empty;
    EXPECT_FALSE(empty.pop());
}

TEST(RouteHistoryStack, EntriesCompareFieldByFieldAndOnlyTheTopIsSkipped)
{
    // The order of the fields is route, selected job, person selected on the people screen, then
    // Today's filter. The copies below each change one of the last three.
    const NavEntry base{AppRoute::of(AppRoute::Kind::people), QStringLiteral("J1"), QStringLiteral("p1"),
                        QStringLiteral("ready")};
    NavEntry otherFilter = base;
    otherFilter.todayFilter = std::nullopt;
    NavEntry otherPerson = base;
    otherPerson.peopleSelection = QStringLiteral("p2");
    NavEntry otherJob = base;
    otherJob.selected = std::nullopt;
    RouteHistory history;
    // Each entry differs from the one pushed just before it, so none is skipped and four remain.
    for (const NavEntry &entry : {base, otherFilter, otherPerson, otherJob})
        history.push(entry);
    EXPECT_EQ(history.stack().size(), 4);
    // Equal to an older entry but not to the top: pushed again.
    history.push(base);
    EXPECT_EQ(history.stack().size(), 5);

    // Two absent routes are equal.
    const NavEntry nowhere{std::nullopt, std::nullopt, QStringLiteral("p1"), std::nullopt};
    RouteHistory absent;
    absent.push(nowhere);
    absent.push(NavEntry{std::nullopt, std::nullopt, QStringLiteral("p1"), std::nullopt});
    EXPECT_EQ(absent.stack().size(), 1);

    // Popping returns the entries newest first, then nothing.
    QList<NavEntry> popped;
    while (const std::optional<NavEntry> entry = history.pop())
        popped.append(*entry);
    // The same base value stands at both ends: it was pushed first, and again once otherJob had
    // become the top.
    EXPECT_EQ(popped, (QList<NavEntry>{base, otherJob, otherPerson, otherFilter, base}));
    EXPECT_TRUE(history.stack().isEmpty());
}

TEST_F(ShellRoutes, RouteChangesRecordTheScreenLeftAndBackRestoresIt)
{
    // The selection and filter are set before leaving Today because an entry records them at the
    // moment the screen is left.
    model->setSelected(QStringLiteral("B"));
    model->setTodayFilter(QStringLiteral("ready"));
    // This pushes Today with B and "ready". The two opens after it push loop A and then loop B,
    // which gives the three entries expected below.
    model->open(QStringLiteral("A"));
    model->setSelected(QStringLiteral("C"));
    model->open(QStringLiteral("B"));
    model->open(QStringLiteral("A"));
    // Older entries for the same screen stay.
    ASSERT_EQ(model->history().stack().size(), 3);
    // Job A is already on screen, so no screen is left and nothing is recorded.
    model->open(QStringLiteral("A"));
    EXPECT_EQ(model->history().stack().size(), 3);
    // The label describes the top entry, here loop B, and not the page being shown.
    EXPECT_EQ(model->backLabel(), "Job");

    model->goBack();
    EXPECT_EQ(route(), "loop:B");
    model->goBack();
    EXPECT_EQ(route(), "loop:A");
    model->goBack();
    EXPECT_EQ(route(), "today");
    // C was selected after Today was left, so getting B back shows that the selection came from
    // the entry and not from the live value.
    EXPECT_EQ(model->selected(), QStringLiteral("B"));
    EXPECT_EQ(model->todayFilter(), QStringLiteral("ready"));
    EXPECT_FALSE(model->canGoBack());
    EXPECT_EQ(model->backLabel(), "Today");
    // Back with nothing left on Today changes nothing.
    model->goBack();
    EXPECT_EQ(route(), "today");
    EXPECT_FALSE(model->canGoBack());
}

TEST_F(ShellRoutes, BackWithAnEmptyStackGoesToTodayWithoutRecording)
{
    // A sidebar move starts a fresh trail: Today was on screen but isn't pushed, so Back has only
    // its fallback to Today.
    model->sidebarNavigate(QStringLiteral("routines"));
    EXPECT_FALSE(model->canGoBack());
    model->goBack();
    EXPECT_EQ(route(), "today");
    EXPECT_FALSE(model->canGoBack());
}

TEST_F(ShellRoutes, SidebarClearsTheStackAndTheTodayRowClearsTheFilter)
{
    model->open(QStringLiteral("A"));
    model->setTodayFilter(QStringLiteral("waiting"));
    model->sidebarNavigate(QStringLiteral("people"));
    EXPECT_FALSE(model->canGoBack());
    // The filter outlives a sidebar move to another screen; the Today row further down is the one
    // that clears it.
    EXPECT_EQ(model->todayFilter(), QStringLiteral("waiting"));
    model->open(QStringLiteral("B"));
    // Job B is already the route here, and the stack holds the people screen. Choosing the row
    // must clear the stack even though the page doesn't change.
    model->sidebarNavigate(QStringLiteral("loop"), QStringLiteral("B"));
    EXPECT_FALSE(model->canGoBack());
    model->sidebarNavigate(QStringLiteral("today"));
    EXPECT_EQ(model->todayFilter(), std::nullopt);
}

// "1 draft to review" opens on the job whose draft it counted, not on the job selected before.
TEST_F(ShellRoutes, ReviewingDraftsSelectsTheDraftCounted)
{
    // The only draft now belongs to B, so the count of one and the selection expected at the end
    // refer to the same job.
    store->setSteps({draft(QStringLiteral("S2"), QStringLiteral("B"))});
    ASSERT_EQ(openJobs->readyDrafts(), 1);
    // C is made both the open page and the selected job, so ending on B can't be a leftover of
    // either.
    model->open(QStringLiteral("C"));
    model->setSelected(QStringLiteral("C"));
    model->reviewDrafts();
    EXPECT_EQ(route(), "today");
    EXPECT_EQ(model->todayFilter(), QStringLiteral("ready"));
    EXPECT_EQ(model->selected(), QStringLiteral("B"));
}

TEST_F(ShellRoutes, BackToTheSameRouteOnlyRestoresTheSelections)
{
    model->setSelected(QStringLiteral("A"));
    model->sidebarNavigate(QStringLiteral("loops"));
    model->setSelected(QStringLiteral("C"));
    model->navigate(QStringLiteral("today"));
    model->navigate(QStringLiteral("loops"));
    // The stack now holds loops(C) then today(C); going back twice lands on loops with C.
    model->setSelected(QStringLiteral("B"));
    model->goBack();
    EXPECT_EQ(route(), "today");
    model->goBack();
    EXPECT_EQ(route(), "loops");
    // B was selected on the last screen but never recorded, because going back pushes nothing.
    // Both entries held C, so C replaces it.
    EXPECT_EQ(model->selected(), QStringLiteral("C"));
}

TEST_F(ShellRoutes, BackLabelNamesTheProjectOrProjectsWhenItIsGone)
{
    ProjectIndex index;
    index.projects = {Project{QStringLiteral("pmg"), QStringLiteral("Pine Manor"), {}, {}, {}}};
    store->setProjects(index);
    model->navigate(QStringLiteral("project"), QStringLiteral("pmg"));
    // Leaving the project page makes it the top entry, which is what the back label reads.
    model->open(QStringLiteral("A"));
    EXPECT_EQ(model->backLabel(), "Pine Manor");
    // The entry keeps the project's identifier, not its name. The name is looked up when the label
    // is asked for, so emptying the index changes the label without any navigation.
    store->setProjects({});
    EXPECT_EQ(model->backLabel(), "Projects");
    // A page whose job or project is gone has no screen: the empty card.
    model->navigate(QStringLiteral("loop"), QStringLiteral("gone"));
    EXPECT_TRUE(model->destination().isEmpty());
    EXPECT_TRUE(model->inCard());
    EXPECT_EQ(model->headerTitle(), QString());
}

TEST_F(ShellRoutes, SideChatFollowsTheRoute)
{
    model->setChatOpen(true);
    EXPECT_TRUE(model->sideChatShown());
    model->navigate(QStringLiteral("chat"));
    // The chat screen hides both the side chat and its toggle, while the chatOpen preference stays
    // true underneath.
    EXPECT_FALSE(model->sideChatShown());
    EXPECT_FALSE(model->floatingToggleShown());
    model->open(QStringLiteral("A"));
    // A job page goes by its own jobChatOpen flag, so it starts with the chat hidden even though
    // chatOpen is still true.
    EXPECT_FALSE(model->sideChatShown());
    // On a job page the toggle flips jobChatOpen and leaves the stored preference alone. Off a job
    // page, as on routines below, it flips chatOpen and writes it to the settings.
    model->toggleChat();
    EXPECT_TRUE(model->sideChatShown());
    EXPECT_TRUE(model->chatOpen());
    // Any route change closes the job page's chat.
    model->open(QStringLiteral("B"));
    EXPECT_FALSE(model->jobChatOpen());
    model->navigate(QStringLiteral("routines"));
    model->toggleChat();
    EXPECT_FALSE(model->chatOpen());
    EXPECT_EQ(settings->value("chatPanelOpen").toBool(), false);
}

TEST_F(ShellRoutes, ChatWidthIsClampedAndTheHandleStoresItsDrag)
{
    // The bound is 60 percent of the window, else of the screen, else of 1440, and at least 300.
    // So 1000 gives 600, 400 gives 240 raised to 300, and neither size gives 864.
    const struct
    {
        std::optional<double> window, screen;
        double bound;
    } bounds[] = {{1000, std::nullopt, 600},
                  {400, std::nullopt, 300},
                  {std::nullopt, 1000, 600},
                  {std::nullopt, std::nullopt, 864}};
    for (const auto &row : bounds)
        EXPECT_EQ(MainWindowModel::chatWidthBound(row.window, row.screen), row.bound);

    // The stored width may lie under the minimum; the limit is applied when the width is shown.
    model->setChatWidth(250);
    EXPECT_EQ(model->shownChatWidth(1440), 300);
    model->setChatWidth(380);
    // Moving left widens the panel: 380 + 50 = 430. During a drag only the live width changes, so
    // chatWidth still reads 380.
    model->resizeMoved(-50, 1440);
    EXPECT_EQ(model->shownChatWidth(1440), 430);
    EXPECT_EQ(model->chatWidth(), 380);
    // Each offset counts from the start of the drag. Here 380 + 900 = 1280 is cut to 864, and the
    // next move to -50 gives 430 again instead of continuing from 864.
    model->resizeMoved(-900, 1440);
    EXPECT_EQ(*model->chatLiveWidth(), 864);
    model->resizeMoved(-50, 1440);
    // Ending the drag turns the live width into the stored one, writes it to the settings and
    // clears the live value.
    model->resizeEnded();
    EXPECT_EQ(model->chatWidth(), 430);
    EXPECT_FALSE(model->chatLiveWidth());
    EXPECT_EQ(settings->value("chatPanelWidth").toDouble(), 430);
    // The new drag starts from 430, so 430 - 400 = 30 is raised to the minimum of 300.
    model->resizeMoved(400, 1440);
    EXPECT_EQ(*model->chatLiveWidth(), 300);
    model->resizeEnded();
    // In a window 400 wide the upper bound is itself 300, so the range shrinks to a single width
    // and widening has no effect.
    model->resizeMoved(-200, 400);
    EXPECT_EQ(*model->chatLiveWidth(), 300);
    model->resizeEnded();
    model->resizeReset();
    EXPECT_EQ(model->chatWidth(), 380);
}

TEST_F(ShellRoutes, JunkPreferencesGiveTheDefaults)
{
    // The three values fail in different ways: text that isn't a number, a number out of range,
    // and "nan", which Qt can parse as a double and which slips through plain range comparisons.
    for (const QVariant &junk : {QVariant("wide"), QVariant(-5), QVariant("nan")}) {
        settings->setValue("chatPanelWidth", junk);
        // QVariant's own toBool gives true for any text other than empty, "0" or "false", so
        // expecting false here requires a stricter reading of the setting.
        settings->setValue("chatPanelOpen", "maybe");
        // The preferences are read when the model is built, so each junk value needs a new model
        // to be seen.
        makeModel();
        EXPECT_EQ(model->chatWidth(), 380) << junk.toString().toStdString();
        EXPECT_FALSE(model->chatOpen());
    }
    settings->setValue("chatPanelWidth", 512);
    settings->setValue("chatPanelOpen", true);
    makeModel();
    EXPECT_EQ(model->chatWidth(), 512);
    EXPECT_TRUE(model->chatOpen());
}

TEST_F(ShellRoutes, ScreenCallbacks)
{
    model->composer(true);
    EXPECT_TRUE(model->palette());
    EXPECT_TRUE(model->paletteVoice());
    EXPECT_EQ(model->paletteText(), QString());
    // Closing the palette must drop the voice flag, or the next plain opening would start in voice
    // mode.
    model->setPalette(false);
    EXPECT_FALSE(model->paletteVoice());

    AllLoopsQuery filtered;
    filtered.text = QStringLiteral("pipe");
    model->setQuery(filtered);
    model->showAll(QStringLiteral("waiting"));
    EXPECT_EQ(route(), "loops");
    AllLoopsQuery expected;
    // The expected query carries nothing but the section, so showAll must replace the earlier
    // query whole; a leftover "pipe" would hide waiting jobs.
    expected.todaySection = QStringLiteral("waiting");
    EXPECT_EQ(model->query(), expected);

    // An empty name falls back to "this person", which keeps the prompt readable.
    model->handOffPerson(QString());
    EXPECT_EQ(model->paletteText(), "Help this person: ");
    model->handOffProject(QStringLiteral("Pine Manor"));
    EXPECT_EQ(model->paletteText(), "For Pine Manor: ");

    model->checkNow();
    EXPECT_EQ(actions.calls, QStringList{"check"});

    model->choosePalette(PaletteChoice{PaletteChoice::Kind::person, QStringLiteral("p1"), QStringLiteral("Ana")});
    EXPECT_EQ(route(), "person:p1");
    EXPECT_FALSE(model->palette());
    model->openPalette(QStringLiteral("x"));
    // Handing work off closes the palette but opens no page, so the person chosen before stays on
    // screen.
    model->choosePalette(PaletteChoice::handOff(QStringLiteral("call Ana")));
    EXPECT_EQ(route(), "person:p1");
    EXPECT_FALSE(model->palette());
}

TEST_F(ShellRoutes, JobInteractionIsTheOrOfItsReporters)
{
    QSignalSpy spy(model.get(), &MainWindowModel::jobInteractionChanged);
    model->reportJobInteraction(QStringLiteral("guide"), true);
    model->reportJobInteraction(QStringLiteral("editor"), true);
    model->reportJobInteraction(QStringLiteral("guide"), false);
    EXPECT_TRUE(model->jobInteraction());
    model->reportJobInteraction(QStringLiteral("editor"), false);
    EXPECT_FALSE(model->jobInteraction());
    // The signal marks changes of the combined value, not reports: once when guide turns it on,
    // once when editor, the last busy one, turns it off.
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(ShellRoutes, JobInteractionCountsLiveReportersOnly)
{
    JobInteraction *state = model->jobInteractionState();
    QSignalSpy spy(model.get(), &MainWindowModel::jobInteractionChanged);
    auto page = std::make_unique<QObject>();
    auto guide = std::make_unique<QObject>();
    state->report(page.get(), true);
    // Reporting true twice still counts as one reporter. If reports were tallied, one would remain
    // after the page is gone and the state would stay busy.
    state->report(page.get(), true);
    state->report(guide.get(), true);
    EXPECT_TRUE(model->jobInteraction());
    state->report(guide.get(), false);
    EXPECT_TRUE(model->jobInteraction());
    // A page destroyed while it reported busy stops counting.
    page.reset();
    EXPECT_FALSE(model->jobInteraction());
    EXPECT_EQ(spy.count(), 2);
    // A reporter that said false and is then destroyed changes nothing.
    guide.reset();
    // A null reporter is ignored. It has no lifetime to follow, so counting it could leave the
    // state busy for good.
    state->report(nullptr, true);
    EXPECT_FALSE(model->jobInteraction());
    EXPECT_EQ(spy.count(), 2);
    // Named and object reporters combine.
    auto composer = std::make_unique<QObject>();
    model->reportJobInteraction(QStringLiteral("editor"), true);
    state->report(composer.get(), true);
    // The named reporter finishes first, so the state now rests on the composer object alone and
    // must end with its destruction.
    model->reportJobInteraction(QStringLiteral("editor"), false);
    EXPECT_TRUE(model->jobInteraction());
    composer.reset();
    EXPECT_FALSE(model->jobInteraction());
}

TEST_F(ShellRoutes, AppearSelectsTheFirstJobNeedingApproval)
{
    model->appear();
    EXPECT_EQ(model->selected(), QStringLiteral("A"));
    store->setSteps({});
    model->appear();
    EXPECT_EQ(model->selected(), QStringLiteral("A"));
    // With no jobs left the earlier selection is dropped, so the model doesn't point at a job that
    // no longer exists.
    store->setLoops({});
    model->appear();
    EXPECT_EQ(model->selected(), std::nullopt);
}

TEST_F(ShellRoutes, DeepLinksChangeThePageAndRecordOnlyOwnerOpensAsSeen)
{
    Router router;
    QSignalSpy shows(&router, &Router::showRequested);
    // The handler plays the window's part: it applies the pending link and then asks for that
    // particular link to be cleared. Passing the link by value lets the router tell it from one
    // that arrived in the meantime.
    QObject::connect(&router, &Router::pendingLinkChanged, model.get(), [&] {
        if (model->applyLink(router.pendingLink()))
            router.clearLater(*router.pendingLink());
    });
    const DeepLink jobA{DeepLink::Kind::loop, QStringLiteral("A")};
    actions.calls.clear();
    router.open(jobA, actions, Router::Origin::outside);
    EXPECT_EQ(route(), "loop:A");
    // A link from outside moves the page but isn't proof that the owner looked at the job, so no
    // "seen" call is made until the same link comes from the owner.
    EXPECT_TRUE(actions.calls.isEmpty());
    router.open(jobA, actions, Router::Origin::owner);
    EXPECT_EQ(actions.calls, QStringList{QStringLiteral("seen A")});

    // A routine link changes nothing on screen and is still cleared; a newer link survives.
    router.open(DeepLink{DeepLink::Kind::routine, QStringLiteral("r1")}, actions, Router::Origin::owner);
    EXPECT_EQ(route(), "loop:A");
    router.open(DeepLink{DeepLink::Kind::person, QStringLiteral("p")}, actions, Router::Origin::owner);
    // Clearing is deferred, so the event loop has to run before the pending link is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !router.pendingLink(); }));
    EXPECT_EQ(route(), "person:p");
    // Only a job's link is recorded as seen; an unknown job is the actions' to ignore.
    router.open(DeepLink{DeepLink::Kind::loop, QStringLiteral("nope")}, actions, Router::Origin::owner);
    EXPECT_EQ(route(), "loop:nope");
    // Every open with a link asks for the window, including the one from outside and the routine
    // that changes no page: job A twice, the routine, the person and the unknown job.
    EXPECT_EQ(shows.count(), 5);
    EXPECT_EQ(actions.calls, (QStringList{QStringLiteral("seen A"), QStringLiteral("seen nope")}));
    router.open(std::nullopt, actions, Router::Origin::owner);
    EXPECT_FALSE(router.pendingLink());
}

TEST_F(ShellRoutes, ChatContextPerRoute)
{
    ProjectIndex index;
    Person dana;
    dana.id = QStringLiteral("p1");
    dana.name = QStringLiteral("Dana");
    index.projects = {Project{QStringLiteral("pmg"), QStringLiteral("Pine Manor"), {}, {}, {dana}}};
    store->setProjects(index);
    // Both the key and the name carry a "seen:" prefix. The label expected below is plain "Bob",
    // so the prefix must be removed before it is shown.
    model->setContactNames({{QStringLiteral("seen:x"), QStringLiteral("seen:Bob")}});
    const auto kinds = [&] {
        QStringList out;
        for (const ChatReference &ref : model->chatContext())
            out.append(ref.kind + '=' + ref.label);
        return out;
    };
    EXPECT_EQ(kinds(), QStringList{"today=Today"});
    model->setSelected(QStringLiteral("A"));
    EXPECT_EQ(kinds(), (QStringList{"today=Today", "job=Job A"}));
    model->navigate("chat");
    // Job A is still selected, yet the chat screen offers only Today. The jobs list does the
    // reverse and offers the job without Today.
    EXPECT_EQ(kinds(), QStringList{"today=Today"});
    model->navigate("loops");
    EXPECT_EQ(kinds(), QStringList{"job=Job A"});
    model->navigate("loop", "gone");
    EXPECT_EQ(kinds(), QStringList{});
    model->navigate("people");
    EXPECT_EQ(kinds(), QStringList{});
    model->setPeopleSelection(QStringLiteral("seen:x"));
    EXPECT_EQ(kinds(), QStringList{"person=Bob"});
    model->navigate("person", "p1");
    EXPECT_EQ(kinds(), QStringList{"person=Dana"});
    // This identifier has no entry in the contact names or the projects, so a neutral label is
    // used instead of exposing the raw identifier.
    model->navigate("person", "seen:y");
    EXPECT_EQ(kinds(), QStringList{"person=Selected person"});
    model->navigate("project", "pmg");
    EXPECT_EQ(kinds(), QStringList{"business=Pine Manor"});
    model->navigate("settings");
    EXPECT_EQ(kinds(), QStringList{});
}

TEST_F(ShellRoutes, ChatCardsOpenTheirScreen)
{
    const auto card = [](QString type, QString target, QMap<QString, QString> fields = {}) {
        ChatAction action;
        action.type = std::move(type);
        action.target = std::move(target);
        action.fields = std::move(fields);
        return action;
    };
    // For an "open" card the screen field picks the page, and an unknown word such as "calendar"
    // falls back to Today. Snooze and draft cards take their target as a job, while rule and
    // addPerson cards lead to the learned screen whatever the target.
    const std::pair<ChatAction, QString> cases[] = {
        {card("routine", "r"), "routines"},
        {card("addPerson", "x"), "learned"},
        {card("rule", "x"), "learned"},
        {card("open", "J", {{"screen", "job"}}), "loop:J"},
        {card("open", "P", {{"screen", "person"}}), "person:P"},
        {card("open", "B", {{"screen", "business"}}), "project:B"},
        {card("open", "x", {{"screen", "routine"}}), "routines"},
        {card("open", "x", {{"screen", "people"}}), "people"},
        {card("open", "x", {{"screen", "settings"}}), "settings"},
        {card("open", "x", {{"screen", "calendar"}}), "today"},
        {card("snooze", "S"), "loop:S"},
        {card("draft", "D"), "loop:D"},
    };
    for (const auto &[action, expected] : cases) {
        model->navigate("learned");
        model->openChatAction(action);
        EXPECT_EQ(route(), expected) << action.type.toStdString();
    }
}

// Leaves set-up to each test, since they differ in whether setup was completed, whether the data
// is marked as a demo and which arguments the model gets. The order stays store first, model
// second.
class ShellSetup : public ShellFixture
{
};

TEST_F(ShellSetup, TheSetupFlowShowsWhileSetupIsNeeded)
{
    openStore(false);
    // Starting in the background doesn't hold back the setup flow when setup is still needed.
    makeModel({"--background"});
    EXPECT_TRUE(model->showSetup());
    EXPECT_FALSE(model->setupRerun());
    // A first setup has no Back, by button or keys.
    EXPECT_FALSE(model->handleSetupKey(KeyPress{KeyPress::Type::key, "[", true}));
    model->setupFinished();
    EXPECT_FALSE(model->showSetup());
}

TEST_F(ShellSetup, BackFromARerunRestoresTheStoredStep)
{
    openStore();
    makeModel();
    ASSERT_FALSE(model->showSetup());
    ASSERT_TRUE(model->runSetup());
    EXPECT_TRUE(model->showSetup());
    EXPECT_TRUE(model->setupRerun());
    // A rerun is written to the store as a step, so quitting in the middle would resume setup at
    // the next launch. That is why Back has to undo the stored step as well as the screen.
    EXPECT_EQ(store->setupStep(), SetupStep::welcome);
    EXPECT_TRUE(SetupProgress::needsSetup(*store));
    // Three inputs mean Back: the "[" key with its modifier, mouse button 3, and a swipe with a
    // positive delta. The swipe the other way is refused further down.
    for (const KeyPress &press : {KeyPress{KeyPress::Type::key, "[", true},
                                  KeyPress{KeyPress::Type::otherMouse, {}, false, false, false, false, 3},
                                  KeyPress{KeyPress::Type::swipe, {}, false, false, false, false, 0, 1.0}}) {
        ASSERT_TRUE(model->runSetup());
        EXPECT_TRUE(model->handleSetupKey(press));
        EXPECT_FALSE(model->showSetup());
        // A completed setup stores no step again, so the next launch opens the shell.
        EXPECT_EQ(store->setupStep(), std::nullopt);
        EXPECT_FALSE(SetupProgress::needsSetup(*store));
    }
    ASSERT_TRUE(model->runSetup());
    EXPECT_FALSE(model->handleSetupKey(KeyPress{KeyPress::Type::swipe, {}, false, false, false, false, 0, -1.0}));
    model->setupBack();
    // The first store has to be released before the data is opened again, because a second store
    // on the same directory is read-only, as the next test shows.
    store.reset();
    // Passing false leaves a fresh store in need of setup, so finding no step here shows that the
    // completed state was saved to disk.
    openStore(false);
    EXPECT_EQ(store->setupStep(), std::nullopt);
}

TEST_F(ShellSetup, RunSetupOnAReadOnlyStoreChangesNothing)
{
    openStore();
    // Opening the directory that the fixture's store already holds is what makes this second store
    // read-only.
    Store second(path("data"), clock);
    ASSERT_TRUE(second.readOnly());
    RecordingActions recorder;
    OpenJobsSnapshot jobs(second);
    MainWindowModel::Options options;
    options.setup = std::make_shared<StoreSetupActions>(second);
    MainWindowModel other(jobs, recorder, options);
    // The value is compared before and after instead of being assumed, because the point is that a
    // refused rerun changes nothing.
    const bool shownBefore = other.showSetup();
    EXPECT_FALSE(other.runSetup());
    EXPECT_EQ(other.showSetup(), shownBefore);
    EXPECT_FALSE(other.setupRerun());
    EXPECT_EQ(second.setupStep(), std::nullopt);
}

TEST_F(ShellSetup, DemoStartUp)
{
    // The data is marked as a demo before the store opens; without the mark the demo words are
    // ignored, as the last test shows.
    markDemo();
    openStore();
    addJobs();
    DemoFixtures demo;
    demo.faucetLoopID = QStringLiteral("B");
    demo.invoiceLoopID = QStringLiteral("C");
    demo.featuredTenantID = QStringLiteral("tenant");
    demo.featuredTenantFirstName = QStringLiteral("Maria");
    demo.thirdDraftFirstName = QStringLiteral("Omar");
    int chatDemos = 0;
    demo.installChatDemo = [&] { ++chatDemos; };
    // Rows with "A" keep the usual choice of appear, the first job needing approval. So "invoice"
    // selects C on Today, while "invoice-loop" opens C as a page and leaves A selected. No screen
    // word acts like "faucet", and an unknown word stays on Today.
    const struct
    {
        QString screen;
        QString route;
        std::optional<QString> selected;
    } cases[] = {
        {"", "today", "B"},
        {"faucet", "today", "B"},
        {"invoice", "today", "C"},
        {"invoice-loop", "loop:C", "A"},
        {"person", "person:tenant", "A"},
        {"project", "project:pmg", "A"},
        {"loops", "loops", "A"},
        {"run", "loop:draft0", "A"},
        {"leak", "today", "emergency"},
        {"maria", "today", "draft1"},
        {"omar", "today", "draft2"},
        {"waiting", "today", "waiting0"},
        {"chat", "today", "A"},
        {"nonsense", "today", "A"},
        {"setup-welcome", "today", "A"},
    };
    for (const auto &row : cases) {
        makeModel(row.screen.isEmpty() ? QStringList{} : QStringList{"--demo-screen", row.screen}, demo);
        model->appear();
        EXPECT_EQ(route(), row.route) << row.screen.toStdString();
        EXPECT_EQ(model->selected(), row.selected) << row.screen.toStdString();
    }
    // The counter runs across all the rows, so one call means that only the "chat" row installs
    // the chat demo.
    EXPECT_EQ(chatDemos, 1);
    makeModel({"--demo-screen", "setup-notes"}, demo);
    EXPECT_TRUE(model->showSetup());
    EXPECT_EQ(model->demoSetupStepWord(), "notes");
    // The word after "setup-" must be a known step. "notes" opens the flow and is passed on, while
    // "bogus" leaves the shell showing.
    makeModel({"--demo-screen", "setup-bogus"}, demo);
    EXPECT_FALSE(model->showSetup());
    makeModel({"--demo-screen", "palette"}, demo);
    model->appear();
    EXPECT_TRUE(model->palette());
    EXPECT_EQ(model->paletteText(), "call Maria");
    makeModel({"--demo-screen", "job-chat"}, demo);
    model->appear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->jobChatOpen(); }));
    // The demo's failing sources reach the store through the engine's side of the window.
    AlertsTest::NoticeRecorder notices;
    // The engine works on the same store the test reads, so errors reported through its actions
    // show up in failing().
    Engine engine(*store, &notices, false, EngineParts{});
    EngineShellActions engineActions(engine);
    const auto failing = [&] {
        QStringList ids;
        for (const SourceFreshness &f : store->freshness())
            if (f.lastError)
                ids.append(f.id + QStringLiteral(": ") + *f.lastError);
        // Sorting makes the comparison independent of the order in which the store returns its
        // sources.
        ids.sort();
        return ids;
    };
    // Mail starts without an error, so the failure found below must come from the "warning" word.
    store->setFreshness({{QStringLiteral("Mail"), std::nullopt, kNow.addSecs(-120), std::nullopt, std::nullopt}});
    makeModel({"--demo-screen", "warning"}, demo, &engineActions);
    model->appear();
    EXPECT_EQ(failing(), QStringList{"Mail: Mail stopped syncing. Check that Corvick can read the Mail folder."});
    makeModel({"--demo-screen", "setup"}, demo, &engineActions);
    model->appear();
    const QString home = QDir::homePath();
    // The paths are built from the home folder because it differs between machines. The earlier
    // "Mail" failure is absent from the list, so this demo state replaces the previous errors
    // instead of adding to them.
    EXPECT_EQ(failing(), (QStringList{"calendar: " + home + "/Library/Calendars/Calendar.sqlitedb: file not found",
                                      "imessage: " + home + "/Library/Messages/chat.db: file not found",
                                      "mail: " + home + "/Library/Mail: file not found"}));
}

TEST_F(ShellSetup, WithoutDemoDataTheDemoWordsDoNothing)
{
    openStore();
    addJobs();
    // One word would change the route and the other would open setup, so the two together cover
    // both effects a demo word could have on ordinary data.
    for (const QString &screen : {QStringLiteral("loops"), QStringLiteral("setup-welcome")}) {
        makeModel({"--demo-screen", screen});
        model->appear();
        EXPECT_EQ(route(), "today");
        EXPECT_FALSE(model->showSetup());
    }
}

} // namespace
} // namespace ShellRoutesTestsFile

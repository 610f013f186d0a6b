// The People, person, project, Routines and "What I learned" screens loaded offscreen over a demo
// data folder and driven by name, outside text shown literally, and the review captures.
#include "Corvick/UI/Learned/LearnedViewModel.hpp"
#include "Corvick/UI/People/PeopleModel.hpp"
#include "Corvick/UI/People/PeopleViewModel.hpp"
#include "Corvick/UI/People/ProjectViewModel.hpp"
#include "Corvick/UI/Routines/RoutinesViewModel.hpp"

#include "CorvickCore/Demo/DemoSeed.hpp"
#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/People/FeatureModel.hpp"
#include "CorvickCore/People/StorePeopleActions.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "GatewayRoutines.hpp"
#include "PeopleWorld.hpp"
#include "TestSupport/Screen/ScreenHarness.hpp"

#include <QFontMetricsF>
#include <QTcpServer>

namespace ScreensSmokeTestsFile {
namespace {

using namespace Corvick;
using namespace Corvick::People;
using CorvickTest::ScreenHarness;

// Each test builds a real view-model over a store in a temporary folder, loads one QML screen into
// an offscreen window and drives it by item name, then checks both what the screen shows and what
// the view-model holds. A test first fills the store, through seedDemo() or by hand, then hands
// its view-model to a holder, and last loads the screen and keeps the result in root. The name
// lookups start from root, so they work only after a load and follow the latest one. Bindings and
// layout settle later than the input that changes them, so many checks poll or wait for a frame
// first.
const QUrl peopleUrl(QStringLiteral("qrc:/qt/qml/Corvick/People/PeopleScreen.qml"));
const QUrl projectUrl(QStringLiteral("qrc:/qt/qml/Corvick/People/ProjectScreen.qml"));
const QUrl routinesUrl(QStringLiteral("qrc:/qt/qml/Corvick/Routines/RoutinesScreen.qml"));
const QUrl learnedUrl(QStringLiteral("qrc:/qt/qml/Corvick/Learned/LearnedScreen.qml"));
const QTimeZone kZone("America/Chicago");

// Member order matters here, since members are destroyed in reverse: the window goes first, then
// the view-models, and only then the gateway, features and store they were built on.
class ScreensSmoke : public CorvickTest::TempDirTest
{
protected:
    // A fixed time in kZone, shared by the seed and the store, keeps the demo data from depending
    // on the day the tests run.
    ManualClock clock{QDateTime(QDate(2026, 10, 29), QTime(8, 15), kZone)};
    std::unique_ptr<Store> store;
    std::unique_ptr<FeatureModel> features;
    PeopleModel people;
    // The screens' view-models outlive the window that binds to them.
    std::unique_ptr<Gateway> gateway;
    Routines::BatchApprovals approvals;
    // Held as a plain QObject so one slot fits whichever view-model a test builds; the virtual
    // destructor deletes the right type.
    std::unique_ptr<QObject> vmHolder;
    // A second slot, because resetting vmHolder for the Learned screen would delete the Routines
    // view-model while its screen is still loaded.
    std::unique_ptr<QObject> learnedHolder;
    ScreenHarness screen;
    // Not owned here. Null until a test assigns the result of a load, and replaced when a test
    // loads another screen.
    QQuickItem *root = nullptr;

    // Seeds the folder before opening the store on it. The path given as CORVICK_HOME and the one
    // given to Store must stay the same, or the store would open a folder without the demo data.
    void seedDemo()
    {
        DemoSeed::seed({{QStringLiteral("CORVICK_HOME"), path(QStringLiteral("data"))}}, path(QStringLiteral("home")),
                       clock, kZone);
        store = std::make_unique<Store>(path(QStringLiteral("data")), clock);
        features = std::make_unique<FeatureModel>(*store);
    }
    QQuickItem *item(const QString &name) const { return ScreenHarness::requireInTree(root, name); }
    [[nodiscard]] bool has(const QString &name) const { return ScreenHarness::findInTree(root, name) != nullptr; }
    [[nodiscard]] QString textOf(const QString &name) const { return ScreenHarness::textInTree(root, name); }
    // Finds a named item anywhere in the window, popups included.
    QQuickItem *anywhere(const QString &name) const
    {
        // The search starts at the window's content item because Qt Quick popups are shown in the
        // window's overlay, outside the screen's own tree. It gives null when nothing matches, so
        // callers that poll test the pointer before using it.
        return ScreenHarness::findInTree(screen.window()->contentItem(), name);
    }
};

TEST_F(ScreensSmoke, PeopleKnownAndSeenRows)
{
    seedDemo();
    ASSERT_TRUE(store->isDemoData());
    // The raw pointer keeps the concrete type for the test, while vmHolder takes ownership at
    // once, so an ASSERT that returns early still frees the view-model.
    auto *owned = new PeopleViewModel(*store, people, *features, std::make_shared<StorePeopleActions>(*store), kZone);
    vmHolder.reset(owned);
    PeopleViewModel &vm = *owned;
    root = screen.load(peopleUrl, {{QStringLiteral("model"), QVariant::fromValue(&vm)}}, {1280, 820});
    ASSERT_TRUE(root);
    EXPECT_EQ(textOf("peopleSummary"), vm.summary());
    ASSERT_FALSE(vm.empty());
    screen.grab(QStringLiteral("people"));

    // A known row shows the person page; a seen row the seen page. Each is searched for first, so
    // its row is the table's first.
    std::optional<PersonRow> known;
    std::optional<PersonRow> seen;
    // Takes the first row of each kind, as copies: the searches below change what visible()
    // returns, and the ids and names are still needed then. The known person must have an open
    // job, or the jobs heading checked later would not be there.
    for (const PersonRow &row : vm.visible()) {
        if (row.isKnown && row.openJobCount() > 0 && !known)
            known = row;
        if (!row.isKnown && !seen)
            seen = row;
    }
    ASSERT_TRUE(known);
    ASSERT_TRUE(seen);
    screen.click(item("peopleSearch"));
    screen.type(known->name());
    // The row appears only after the filter has reached the table, so the click has to wait for
    // it.
    ASSERT_TRUE(screen.waitUntil([&] { return has("peopleRow_" + known->id() + "_0"); }));
    screen.click(item("peopleRow_" + known->id() + "_0"));
    EXPECT_EQ(vm.selection(), known->id());
    ASSERT_TRUE(screen.waitUntil([&] { return has("personName"); }));
    EXPECT_EQ(textOf("personName"), known->name());
    screen.grab(QStringLiteral("person"));

    // The open-jobs line heads the person's jobs, and says so where there are none (the directory's
    // empty list), not a heading over nothing.
    ASSERT_FALSE(vm.person()->openJobs().isEmpty()) << known->name().toStdString();
    EXPECT_EQ(textOf("personOpenJobsLine"), "Jobs they're in");
    // Gives the page the same person with no jobs, straight through the view-model, so the empty
    // wording can be checked without changing the store.
    vm.person()->setPerson(known->person, QList<Loop>{});
    EXPECT_TRUE(screen.waitUntil([&] { return textOf("personOpenJobsLine") == "No open jobs"; }))
        << textOf("personOpenJobsLine").toStdString();

    screen.click(item("peopleClear"));
    // This search is set on the view-model instead of typed, so the table is also shown to follow
    // a change that did not come from the keyboard.
    vm.setText(seen->name());
    ASSERT_TRUE(screen.waitUntil([&] { return has("peopleRow_" + seen->id() + "_0"); }));
    screen.click(item("peopleRow_" + seen->id() + "_0"));
    EXPECT_EQ(vm.detailKind(), "seen");
    ASSERT_TRUE(screen.waitUntil([&] { return has("seenAddToBusiness"); }));
    screen.click(item("seenAddToBusiness"));
    // The item may exist before its popup is open, so the wait asks for visible as well as found.
    ASSERT_TRUE(screen.waitUntil([&] { return anywhere("seenName") && anywhere("seenName")->isVisible(); }));
    // The name is filled in from the row, which is why proposing is possible before anything is
    // typed.
    EXPECT_EQ(anywhere("seenName")->property("text").toString(), seen->name());
    EXPECT_TRUE(anywhere("seenPropose")->isEnabled());
    screen.grab(QStringLiteral("people-seen"));
    screen.click(anywhere("seenCancel"));
    EXPECT_FALSE(vm.seen()->adding());

    // A search that matches nothing covers the split view; "Clear" brings the rows back.
    screen.click(item("peopleClear"));
    screen.click(item("peopleSearch"));
    screen.type(QStringLiteral("zzzz"));
    // empty() covers a search without matches as well as a store without people: the store still
    // holds the demo rows here.
    ASSERT_TRUE(screen.waitUntil([&] { return vm.empty(); }));
    EXPECT_EQ(textOf("peopleEmptyTitle"), "No matching people");
    screen.click(item("peopleClear"));
    EXPECT_FALSE(vm.empty());
    EXPECT_EQ(textOf("peopleSummary"), vm.summary());
}

// Covers two things in the rule editor: how tall the text field grows, and that saving a blank
// rule reports an error and leaves the project file byte for byte as it was.
TEST_F(ScreensSmoke, ProjectRuleEditorRefusesABlankRule)
{
    seedDemo();
    ASSERT_FALSE(store->projects().projects.isEmpty());
    const Project project = store->projects().projects.first();
    auto *owned = new ProjectViewModel(*store, *features, std::make_shared<StorePeopleActions>(*store), project.id);
    vmHolder.reset(owned);
    ProjectViewModel &vm = *owned;
    root = screen.load(projectUrl, {{QStringLiteral("model"), QVariant::fromValue(&vm)}}, {1280, 900});
    ASSERT_TRUE(root);
    EXPECT_EQ(textOf("projectName"), project.name);
    screen.grab(QStringLiteral("project"));
    QString editable;
    // A rule counts as editable unless its notes are exactly "Hard floor"; one without notes
    // qualifies. The loop does not stop at a match, so the last editable rule is used.
    for (const PlaybookRule &rule : project.playbook)
        if (!rule.notes || *rule.notes != u"Hard floor")
            editable = rule.id;
    if (editable.isEmpty())
        GTEST_SKIP() << "the demo business has no editable rule";
    QFile file(store->filePath(QStringLiteral("projects.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes are taken before the editor opens, to compare after the refused save. Closing the
    // file lets the same QFile be opened again and read from the start.
    const QByteArray before = file.readAll();
    file.close();
    screen.click(item("projectRuleEdit_" + editable));
    ASSERT_TRUE(
        screen.waitUntil([&] { return anywhere("projectRuleText") && anywhere("projectRuleText")->isVisible(); }));
    // The field is as tall as its text, three lines at least and eight at most, counting the lines a
    // long sentence wraps into; past eight the rest scrolls inside the field and is drawn nowhere else.
    QQuickItem *field = anywhere("projectRuleText");
    QQuickItem *box = anywhere("projectRuleScroll");
    ASSERT_TRUE(box);
    auto *flick = box->property("contentItem").value<QQuickItem *>();
    // QQuickFlickable is a private Qt class, so the type is checked by name and its values are
    // read through properties.
    ASSERT_TRUE(flick && flick->inherits("QQuickFlickable"));
    // Measured from the field's own font, so the height limits below hold with whatever font the
    // machine supplies.
    const double line = QFontMetricsF(field->property("font").value<QFont>()).lineSpacing();
    // Joins without a final newline, so numbered(5) is exactly five lines, "step 0" to "step 4".
    const auto numbered = [](int count) {
        QStringList lines;
        for (int i = 0; i < count; ++i)
            lines.append(QStringLiteral("step ") + QString::number(i));
        return lines.join(QLatin1Char('\n'));
    };
    // Has no newline in it, so any line count above one comes from wrapping alone.
    const QString sentence =
        QStringLiteral("When a tenant reports a leak, call the plumber first and tell the owner. ").repeated(12);
    // The lines value is the height expected on screen, not the length of the text: numbered(20)
    // has twenty lines but shows 8, and one short line still gets 3.
    const struct
    {
        QString text;
        int lines;
        bool scrolls;
    } cases[] = {
        {QStringLiteral("Call the plumber"), 3, false},
        {numbered(5), 5, false},
        {numbered(8), 8, false},
        {numbered(20), 8, true},
        {sentence, 8, true},
    };
    for (const auto &c : cases) {
        vm.setRuleText(c.text);
        // Layout runs with the frame; read earlier, the sizes could still be those of the previous
        // case.
        screen.waitForFrame();
        const int shownLines = field->property("lineCount").toInt();
        // The two limits leave less than one line for padding: for 8 lines the box must be at
        // least 8 and under 9 line heights.
        EXPECT_GE(box->height(), c.lines * line) << shownLines << " lines";
        EXPECT_LT(box->height(), (c.lines + 1) * line) << shownLines << " lines";
        // The part of the content that does not fit. Up to half a pixel is put down to rounding.
        const double overflow = flick->property("contentHeight").toReal() - flick->height();
        if (!c.scrolls) {
            EXPECT_LE(overflow, 0.5) << shownLines << " lines fit without scrolling";
            continue;
        }
        EXPECT_GT(shownLines, 8);
        EXPECT_GT(overflow, line) << "the rest of the rule scrolls";
        EXPECT_TRUE(flick->clip()) << "the rest is drawn only inside the field";
        // Scrolled to its end, the field's last line shows inside the box.
        flick->setProperty("contentY", overflow);
        screen.waitForFrame();
        // Both rectangles are mapped to the scene, because the field moves inside the box as it
        // scrolls and their local coordinates cannot be compared.
        const QRectF boxRect = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
        const QRectF fieldRect = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
        EXPECT_LT(fieldRect.top(), boxRect.top() - line) << "the first lines scrolled away";
        EXPECT_LE(fieldRect.bottom(), boxRect.bottom() + 0.5) << "the last line shows";
        // The same field serves the next case, which must start unscrolled.
        flick->setProperty("contentY", 0);
    }
    // Spaces rather than an empty string, so a check for emptiness alone would let it through.
    vm.setRuleText(QStringLiteral("   "));
    screen.click(anywhere("projectRuleSave"));
    EXPECT_EQ(anywhere("projectRuleError")->property("text").toString(),
              "Couldn't edit this rule. Check the project file.");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(ScreensSmoke, RoutinesAndLearned)
{
    seedDemo();
    gateway = std::make_unique<Gateway>(*store);
    Routines::RoutinesViewModel::Options options;
    options.zone = kZone;
    auto actions = std::make_shared<CorvickTest::GatewayRoutines>();
    // The gateway is looked up at each call through the fixture, which declares it before vmHolder
    // and so keeps it alive longer than the view-model using these actions.
    actions->gateway = [this]() -> Gateway & { return *gateway; };
    options.actions = actions;
    auto *owned = new Routines::RoutinesViewModel(*features, *store, approvals, options);
    vmHolder.reset(owned);
    Routines::RoutinesViewModel &routines = *owned;
    root = screen.load(routinesUrl, {{QStringLiteral("model"), QVariant::fromValue(&routines)}}, {1100, 900});
    ASSERT_TRUE(root);
    // The demo routines may be proposed or active; one in either list is enough.
    ASSERT_GT(routines.proposed()->rowCount() + routines.active()->rowCount(), 0);
    EXPECT_FALSE(item("routinesError")->isVisible());
    screen.grab(QStringLiteral("routines"));

    auto *learnedOwned = new Learned::LearnedViewModel(*features, store.get());
    learnedHolder.reset(learnedOwned);
    Learned::LearnedViewModel &learned = *learnedOwned;
    // From here the name lookups search the Learned screen, as root now points to it.
    root = screen.load(learnedUrl, {{QStringLiteral("model"), QVariant::fromValue(&learned)}}, {1100, 900});
    ASSERT_TRUE(root);
    ASSERT_FALSE(learned.sections().isEmpty());
    Learned::ReviewCardsModel *cards = learned.cards(learned.sections().first());
    // A copy, so the id and the state word stay as they were before the card is rejected.
    const Learned::ReviewCardLook look = cards->rows().first();
    ASSERT_TRUE(screen.waitUntil([&] { return has("reviewChip_" + look.id); }));
    EXPECT_EQ(textOf("reviewChip_" + look.id), look.stateWord);
    screen.grab(QStringLiteral("learned"));
    // Only a card that offers a decision has a reject step to try; for others the test ends with
    // the chip.
    if (look.showDecision) {
        screen.click(item("reviewReject_" + look.id));
        ASSERT_TRUE(screen.waitUntil([&] { return textOf("reviewChip_" + look.id) == "Rejected"; }));
        EXPECT_FALSE(item("reviewError_" + look.id)->isVisible());
    }
}

TEST_F(ScreensSmoke, OutsideTextIsShownLiterally)
{
    // Port 0 lets the system pick a free port. The image address in the markup points at this
    // listener, so showing the text as rich text would try to fetch the image and turn up here as
    // a connection.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const QString markup = QStringLiteral("<b>x</b><img src=\"http://127.0.0.1:%1/p.png\">").arg(listener.serverPort());
    // Opened without the demo seed, so the stranger added below is the only one to list.
    store = std::make_unique<Store>(path(QStringLiteral("data")), clock);
    features = std::make_unique<FeatureModel>(*store);
    const Endpoint stranger(std::nullopt, Endpoint::Kind::email, QStringLiteral("x@example.com"));
    store->editEndpoints([&](QList<Endpoint> &endpoints) { endpoints.append(stranger); });
    Conversation c;
    c.id = QStringLiteral("c1");
    // The conversation id "c1" ties the stranger to both the job and the message, which carry the
    // same markup and so put it on the page in two places.
    c.participantIDs = {stranger.id};
    c.lastActivityAt = clock.now();
    store->editConversations([&](QList<Conversation> &list) { list.append(c); });
    Loop loop = PeopleWorld::job("J1", "t");
    loop.title = markup;
    loop.conversationIDs = {QStringLiteral("c1")};
    store->setLoops({loop});
    store->messageIndex().insert(PeopleWorld::message(QStringLiteral("c1"), 1, markup));
    auto *owned = new PeopleViewModel(*store, people, *features, std::make_shared<StorePeopleActions>(*store), kZone);
    vmHolder.reset(owned);
    PeopleViewModel &vm = *owned;
    root = screen.load(peopleUrl, {{QStringLiteral("model"), QVariant::fromValue(&vm)}}, {1200, 760});
    ASSERT_TRUE(root);
    // Nothing was clicked: the page opens on the stranger by itself.
    ASSERT_EQ(vm.detailKind(), "seen");
    int literal = 0;
    ASSERT_TRUE(screen.waitUntil([&] {
        // Reset on each poll; otherwise one matching item seen in two polls would add up to 2.
        literal = 0;
        QList<QQuickItem *> items{root};
        // Walks the whole tree breadth first while the list grows. It goes by index because
        // appending would invalidate iterators.
        for (qsizetype i = 0; i < items.size(); ++i)
            items.append(items.at(i)->childItems());
        for (QQuickItem *found : items) {
            if (found->property("text").toString() == markup) {
                // 0 is Text.PlainText. An item with no textFormat property also reads as 0, since
                // an invalid variant converts to it.
                EXPECT_EQ(found->property("textFormat").toInt(), 0) << "plain text";
                ++literal;
            }
        }
        return literal >= 2; // the open job's button and the message
    }));
    // Gives an image load time to start before the listener is checked.
    screen.waitForFrame();
    screen.waitForFrame();
    EXPECT_FALSE(listener.hasPendingConnections());
    // Also asks the socket itself, so a connection the event loop has not yet picked up would
    // count.
    EXPECT_FALSE(listener.waitForNewConnection(0));
}

} // namespace
} // namespace ScreensSmokeTestsFile

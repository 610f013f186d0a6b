// The command palette's view-model over a real store: choices and their rows, Return and clicks
// through dictation, reselection after dictated words, demo refusal, compose errors and its
// modes, the auto-listen start, and a palette closed while a hand-off runs.
#include "Corvick/UI/Chat/CommandPaletteModel.hpp"

#include "ChatTestGate.hpp"
#include "CorvickCoreTests/ChatTestSupport.hpp"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace CommandPaletteModelTestsFile {
namespace {

using namespace ChatTest;
using namespace Corvick::ChatUI;
using CorvickTest::runTask;

struct ComposeCall
{
    QString text;
    QString runner;
    std::optional<QDateTime> at;
    QString mode;
};

QCoro::Task<QString> composeAfter(QPointer<Gate> gate, std::optional<QString> failure)
{
    QCoro::Task<void> passing = passGate(std::move(gate));
    co_await std::move(passing);
    if (failure)
        throw CorvickError(*failure);
    co_return QStringLiteral("NEW-JOB");
}

class PaletteTest : public ChatStoreTest
{
protected:
    QString text;
    QList<ComposeCall> composed;
    QList<PaletteChoice> chosen;
    int dismissed = 0;
    QStringList finished;
    std::function<void()> pendingFinish;
    bool holdFinish = false;
    QStringList started;
    std::function<void(const QString &)> commit;
    std::optional<QString> composeFailure;
    QPointer<Gate> gate;
    bool autoListen = false;
    ManualClock clock{kNow};
    std::unique_ptr<CommandPaletteModel> palette;
    std::unique_ptr<QAbstractItemModelTester> tester;

    void make()
    {
        CommandPaletteModel::Options options;
        options.readText = [this] { return text; };
        options.writeText = [this](const QString &value) { text = value; };
        options.dictation.finish = [this](const QString &field, bool cancel, std::function<void()> then) {
            finished.append(field + (cancel ? QStringLiteral(" cancel") : QString()));
            if (holdFinish)
                pendingFinish = std::move(then);
            else
                then();
        };
        options.dictation.start = [this](const QString &field, std::function<void(const QString &)> sink) {
            started.append(field);
            commit = std::move(sink);
        };
        options.compose = [this](QString task, QString runner, std::optional<QDateTime> at, QString mode) {
            composed.append({task, runner, at, mode});
            return composeAfter(gate, composeFailure);
        };
        options.choose = [this](const PaletteChoice &choice) { chosen.append(choice); };
        options.dismiss = [this] { ++dismissed; };
        Person dana;
        dana.id = QStringLiteral("P-dana");
        dana.name = QStringLiteral("Dana Whitfield");
        Person ray;
        ray.id = QStringLiteral("P-ray");
        ray.name = QStringLiteral("Ray Oakes");
        options.people = {dana, ray};
        options.autoListen = autoListen;
        options.clock = &clock;
        options.zone = QTimeZone(QByteArrayLiteral("America/New_York"));
        palette = std::make_unique<CommandPaletteModel>(*store, options);
        tester = std::make_unique<QAbstractItemModelTester>(palette->choices());
    }

    QStringList rows() const
    {
        QStringList titles;
        for (int i = 0; i < palette->choices()->rowCount(); ++i)
            titles.append(palette->choices()->index(i).data(PaletteChoicesModel::TitleRole).toString() + " | " +
                          palette->choices()->index(i).data(PaletteChoicesModel::SymbolRole).toString());
        return titles;
    }

    void type(const QString &value) { palette->setText(value); }
};

TEST_F(PaletteTest, ChoicesForTheText)
{
    make();
    EXPECT_TRUE(palette->hintShown());
    EXPECT_EQ(palette->at(), kNow.addSecs(3600));
    EXPECT_EQ(palette->runner(), "claude");
    EXPECT_EQ(palette->when(), "now");

    type(QStringLiteral("  "));
    EXPECT_TRUE(palette->hintShown());
    palette->returnPressed();
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_TRUE(composed.isEmpty());

    type(QStringLiteral("dana"));
    EXPECT_EQ(rows(), QStringList({"Open Dana Whitfield | arrow.up.right"}));
    type(QStringLiteral("call Dana about the oak street leak"));
    // A sentence that names someone is a task: its hand-off comes first, for Return.
    EXPECT_EQ(rows(), QStringList({"Hand off: call Dana about the oak street leak | paperplane",
                                   "Open Dana Whitfield | arrow.up.right", "Open Oak Street | arrow.up.right"}));
    palette->returnPressed();
    for (const PaletteChoice &choice : chosen)
        EXPECT_NE(choice.kind, PaletteChoice::Kind::person) << "no person opened";
    ASSERT_EQ(composed.size(), 1);
    EXPECT_EQ(composed[0].text, "call Dana about the oak street leak");
    // A name being typed opens it first.
    type(QStringLiteral("Oak"));
    EXPECT_EQ(rows(), QStringList({"Open Ray Oakes | arrow.up.right", "Open Oak Street | arrow.up.right",
                                   "Hand off: Oak | paperplane"}));
}

TEST_F(PaletteTest, ReturnOpensTheFirstChoiceAfterDictation)
{
    holdFinish = true;
    make();
    type(QStringLiteral("Dana Whitfield"));
    palette->returnPressed();
    EXPECT_EQ(finished, QStringList({"composer"}));
    EXPECT_TRUE(chosen.isEmpty());
    pendingFinish();
    // The selection itself finishes dictation once more before it acts.
    ASSERT_TRUE(pendingFinish);
    pendingFinish();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].id(), "person:P-dana");
}

TEST_F(PaletteTest, ReselectionAfterDictatedWords)
{
    holdFinish = true;
    make();
    // A clicked person stays chosen while still listed (after the sentence's hand-off).
    type(QStringLiteral("call Dana"));
    palette->select(1);
    type(QStringLiteral("call Dana tomorrow"));
    pendingFinish();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].id(), "person:P-dana");

    // A clicked hand-off holds the old text: the first choice of the new list wins, the hand-off
    // of the new text (it names Ray, it is not his name).
    type(QStringLiteral("water the plants"));
    palette->select(0);
    type(QStringLiteral("water the plants at Ray's"));
    pendingFinish();
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[1].id(), "task:water the plants at Ray's");

    // Dictation emptied the list: the clicked choice is used unchanged.
    type(QStringLiteral("Ray"));
    palette->select(0);
    type(QString());
    pendingFinish();
    ASSERT_EQ(chosen.size(), 3);
    EXPECT_EQ(chosen[2].id(), "person:P-ray");
}

TEST_F(PaletteTest, HandOffModesAndErrors)
{
    const struct
    {
        const char *when;
        bool timed;
        std::optional<QString> failure;
    } cases[] = {
        {"now", false, std::nullopt},
        {"run", true, std::nullopt},
        {"remind", true, std::nullopt},
        {"run", true, QStringLiteral("Choose a future time.")},
        {"now", false, QStringLiteral("Finish setup first.")},
    };
    for (const auto &c : cases) {
        composed.clear();
        chosen.clear();
        composeFailure = c.failure;
        make();
        palette->setRunner(QStringLiteral("codex"));
        palette->setWhen(QString::fromUtf8(c.when));
        type(QStringLiteral("order more mulch"));
        palette->returnPressed();
        ASSERT_EQ(composed.size(), 1) << c.when;
        EXPECT_EQ(composed[0].text, "order more mulch");
        EXPECT_EQ(composed[0].runner, "codex");
        EXPECT_EQ(composed[0].mode, QString::fromUtf8(c.when));
        EXPECT_EQ(composed[0].at, c.timed ? std::optional(kNow.addSecs(3600)) : std::nullopt) << c.when;
        EXPECT_FALSE(palette->working());
        if (c.failure) {
            EXPECT_TRUE(chosen.isEmpty());
            EXPECT_EQ(palette->error(), *c.failure);
            EXPECT_EQ(text, "order more mulch");
        } else {
            ASSERT_EQ(chosen.size(), 1);
            EXPECT_EQ(chosen[0].id(), "task:order more mulch");
            EXPECT_EQ(palette->error(), "");
            // Handed off: the next palette opens empty, and its Return hands nothing off again.
            EXPECT_EQ(text, "") << c.when;
            palette->returnPressed();
            EXPECT_EQ(composed.size(), 1) << c.when;
        }
    }
}

TEST_F(PaletteTest, TheTimeIsEditedThroughThePickerAndHandedOff)
{
    // kNow is 10:00 AM in New York; the palette starts an hour later.
    make();
    Corvick::Kit::DateTimeFieldModel &picker = *palette->picker();
    EXPECT_EQ(picker.dateText(), "Mon, Mar 2, 2026");
    EXPECT_EQ(picker.timeText(), "11:00 AM");
    QSignalSpy atChanged(palette.get(), &CommandPaletteModel::atChanged);
    picker.addDays(1);
    picker.setHour(8);
    picker.setMinute(45);
    EXPECT_EQ(atChanged.size(), 3);
    const QDateTime chosenAt(QDate(2026, 3, 3), QTime(13, 45), Qt::UTC);
    EXPECT_EQ(palette->at(), chosenAt);

    // Never earlier than now: a day back and an early hour stop at the next whole minute.
    picker.addDays(-1);
    picker.setHour(6);
    EXPECT_EQ(palette->at(), kNow);
    EXPECT_FALSE(picker.canGoBack());
    palette->setAt(chosenAt);
    EXPECT_EQ(picker.timeText(), "8:45 AM");

    palette->setWhen(QStringLiteral("remind"));
    type(QStringLiteral("renew the permit"));
    palette->returnPressed();
    ASSERT_EQ(composed.size(), 1);
    EXPECT_EQ(composed[0].at, std::optional(chosenAt));
    EXPECT_EQ(composed[0].mode, "remind");
}

TEST_F(PaletteTest, WorkingIgnoresReturnAndClicks)
{
    make();
    gate = new Gate;
    type(QStringLiteral("order more mulch"));
    palette->select(0);
    EXPECT_TRUE(palette->working());
    palette->returnPressed();
    palette->select(0);
    EXPECT_EQ(composed.size(), 1);
    QSignalSpy done(palette.get(), &CommandPaletteModel::workingChanged);
    gate->open();
    ASSERT_TRUE(done.wait(5000));
    EXPECT_FALSE(palette->working());
    EXPECT_EQ(chosen.size(), 1);
    delete gate;
}

TEST_F(PaletteTest, ClosedWhileHandingOff)
{
    make();
    gate = new Gate;
    type(QStringLiteral("order more mulch"));
    palette->returnPressed();
    EXPECT_TRUE(palette->working());
    tester.reset();
    palette.reset();
    QSignalSpy opened(gate.data(), &Gate::opened);
    gate->open();
    // The hand-off's continuation runs on the event loop.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(opened.count(), 1);
    EXPECT_TRUE(chosen.isEmpty());
    // Handed off all the same: the text is done with.
    EXPECT_EQ(text, "");
    delete gate;
}

TEST_F(PaletteTest, WordsTypedWhileAHandOffRunsAreKept)
{
    make();
    gate = new Gate;
    type(QStringLiteral("order more mulch"));
    palette->returnPressed();
    // Closed and opened again while the agent runs: the owner starts the next task.
    tester.reset();
    palette.reset();
    text = QStringLiteral("call the roofer");
    QSignalSpy opened(gate.data(), &Gate::opened);
    gate->open();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(text, "call the roofer");
    delete gate;
}

TEST_F(PaletteTest, DemoDataRefusesHandOffButOpensPeople)
{
    store.reset();
    QFile marker(path(QStringLiteral("demo-seed.json")));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write(R"({"kind": "corvick-synthetic-preview-v1"})");
    marker.close();
    store = std::make_unique<Store>(path());
    ASSERT_TRUE(store->isDemoData());
    make();
    type(QStringLiteral("order more mulch"));
    palette->returnPressed();
    EXPECT_EQ(palette->error(), "Demo data: agent runs are off");
    EXPECT_TRUE(composed.isEmpty());
    EXPECT_FALSE(palette->working());
    // The error goes with the sheet, not with the next choice.
    type(QStringLiteral("Dana"));
    palette->returnPressed();
    EXPECT_EQ(chosen.size(), 1);
    EXPECT_EQ(palette->error(), "Demo data: agent runs are off");
}

TEST_F(PaletteTest, AutoListenStartsAfterTheDelayUnlessClosed)
{
    autoListen = true;
    make();
    QTimer &timer = palette->autoListenTimer();
    palette->opened();
    EXPECT_TRUE(timer.isActive());
    EXPECT_TRUE(timer.isSingleShot());
    EXPECT_EQ(timer.interval(), 300);
    EXPECT_TRUE(started.isEmpty());
    QMetaObject::invokeMethod(&timer, "timeout");
    EXPECT_EQ(started, QStringList({"composer"}));

    // Dictated words go at the end of the text, with the spacing rules of insertion.
    type(QStringLiteral("call"));
    commit(QStringLiteral(" Dana "));
    EXPECT_EQ(text, "call Dana");
    EXPECT_EQ(palette->text(), "call Dana");
    EXPECT_EQ(rows(), QStringList({"Hand off: call Dana | paperplane", "Open Dana Whitfield | arrow.up.right"}));

    // Closing before the delay starts nothing.
    started.clear();
    make();
    palette->opened();
    palette->close();
    EXPECT_FALSE(palette->autoListenTimer().isActive());
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(started.isEmpty());

    // Without auto-listen nothing is pending.
    autoListen = false;
    make();
    palette->opened();
    EXPECT_FALSE(palette->autoListenTimer().isActive());
}

TEST_F(PaletteTest, TextWrittenOutsideUpdatesTheChoices)
{
    make();
    QSignalSpy changed(palette.get(), &CommandPaletteModel::textChanged);
    text = QStringLiteral("Ray");
    palette->textChangedOutside();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(rows(), QStringList({"Open Ray Oakes | arrow.up.right"}));
    palette->textChangedOutside();
    EXPECT_EQ(changed.count(), 1);
}

} // namespace
} // namespace CommandPaletteModelTestsFile

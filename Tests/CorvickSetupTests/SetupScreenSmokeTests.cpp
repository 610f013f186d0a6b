// The setup screen and the source problem card loaded offscreen: every step's page drawn and its
// controls pressed by name, and the review captures (setup-<step> and the card).
#include "SetupTestSupport.hpp"

#include "Corvick/UI/Kit/Theme.hpp"
#include "Corvick/UI/Setup/SourceSetupCardModel.hpp"
#include "CorvickCore/Presenters/SetupProgress.hpp"
#include "TestSupport/Screen/ScreenHarness.hpp"

#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Corvick_SetupPlugin)

namespace SetupScreenSmokeTestsFile {
namespace {

using namespace SetupTest;
using CorvickTest::ScreenHarness;

const QUrl setupUrl(QStringLiteral("qrc:/qt/qml/Corvick/Setup/SetupScreen.qml"));
const QUrl cardUrl(QStringLiteral("qrc:/qt/qml/Corvick/Setup/SourceSetupCard.qml"));

class SetupSmoke : public SetupFixture
{
protected:
    // Declared before the screen, so the screen goes first.
    std::unique_ptr<SetupViewModel> model;
    std::unique_ptr<SourceSetupCardModel> card;
    ScreenHarness screen;
    QQuickItem *root = nullptr;

    QQuickItem *item(const QString &name) const { return ScreenHarness::requireInTree(root, name); }
    bool shows(const QString &name) const
    {
        QQuickItem *found = ScreenHarness::findInTree(root, name);
        return found && found->isVisible();
    }
};

TEST_F(SetupSmoke, EveryStepDrawsAndTheFooterMoves)
{
    agents->found.insert(QStringLiteral("claude"), QStringLiteral("/usr/bin/claude"));
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/Library/Messages")));
    ASSERT_TRUE(CorvickTest::writeFile(home() + QStringLiteral("/Library/Messages/chat.db"), "x"));
    model = make();
    root = screen.load(setupUrl, {{QStringLiteral("model"), QVariant::fromValue(model.get())}}, QSize(1100, 1000));
    ASSERT_TRUE(root);
    EXPECT_FALSE(shows(QStringLiteral("setupBackButton")));
    EXPECT_FALSE(shows(QStringLiteral("setupSkip")));
    // Welcome is a still page: its emblem does not keep redrawing, even where motion is allowed.
    const bool reduceMotion = Kit::Theme::instance()->reduceMotion();
    Kit::Theme::instance()->setReduceMotion(false);
    EXPECT_FALSE(item(QStringLiteral("welcomeEmblem"))->property("animating").toBool());
    Kit::Theme::instance()->setReduceMotion(reduceMotion);
    screen.grab(QStringLiteral("setup-welcome"));
    const QStringList steps{"access", "accounts", "notes", "agents", "notifications", "ready"};
    for (const QString &step : steps) {
        screen.click(item(QStringLiteral("setupPrimary")));
        ASSERT_TRUE(screen.waitUntil([&] { return model->stepWord() == step; })) << step.toStdString();
        screen.waitForFrame();
        if (step == QLatin1String("access")) {
            ASSERT_TRUE(item(QStringLiteral("accessCard_imessage")));
            screen.click(item(QStringLiteral("showInFileManager")));
            EXPECT_EQ(desktop->revealed.size(), 1);
        } else if (step == QLatin1String("accounts")) {
            screen.click(item(QStringLiteral("accountSwitch_calendar")));
            ASSERT_TRUE(screen.waitUntil([&] { return store->config().calendar; }));
            QQuickItem *field = item(QStringLiteral("quoKeyField"));
            field->forceActiveFocus();
            screen.type(QStringLiteral("good-key"));
            ASSERT_TRUE(screen.waitUntil([&] { return model->accounts()->quoSaveEnabled(); }));
            screen.click(item(QStringLiteral("quoSave")));
            ASSERT_TRUE(screen.waitUntil([&] { return model->accounts()->quoChecked(); }));
            EXPECT_TRUE(shows(QStringLiteral("quoLines")));
        } else if (step == QLatin1String("notes")) {
            EXPECT_TRUE(shows(QStringLiteral("noVault")));
            QSignalSpy picked(model.get(), &SetupViewModel::pickFolder);
            screen.click(item(QStringLiteral("chooseFolder")));
            EXPECT_EQ(picked.size(), 1);
        } else if (step == QLatin1String("agents")) {
            EXPECT_FALSE(shows(QStringLiteral("agentsWarning")));
            screen.click(item(QStringLiteral("copyInstall_codex")));
            EXPECT_EQ(desktop->copied.size(), 1);
            screen.click(item(QStringLiteral("agentsCheckAgain")));
        } else if (step == QLatin1String("notifications")) {
            ASSERT_TRUE(
                screen.waitUntil([&] { return model->notifications()->notificationStatus() == QLatin1String("On"); }));
            EXPECT_FALSE(shows(QStringLiteral("turnOnNotifications")));
        }
        screen.grab(QStringLiteral("setup-") + step);
    }
    screen.click(item(QStringLiteral("setupBackButton")));
    ASSERT_TRUE(screen.waitUntil([&] { return model->stepWord() == QLatin1String("notifications"); }));
    screen.click(item(QStringLiteral("setupSkip")));
    ASSERT_TRUE(screen.waitUntil([&] { return model->stepWord() == QLatin1String("ready"); }));
    QSignalSpy finished(model.get(), &SetupViewModel::finished);
    screen.click(item(QStringLiteral("setupPrimary")));
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(engineStarts, 1);
}

QRectF sceneRect(QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// At the smallest window, and after the window grows: the rail's brand and seven rows one under
// another, the footer's buttons on one line, and on Ready the four status cards above the three
// summaries, which share one row.
TEST_F(SetupSmoke, RailFooterAndReadyCardsKeepTheirPlacesAtEverySize)
{
    model = make(SetupStep::ready);
    root = screen.load(setupUrl, {{QStringLiteral("model"), QVariant::fromValue(model.get())}}, QSize(1100, 650));
    ASSERT_TRUE(root);
    for (const QSize size : {QSize(1500, 950), QSize(1100, 650)}) {
        screen.window()->resize(size);
        root->setSize(size);
        screen.waitForFrame();
        qreal bottom = sceneRect(item(QStringLiteral("railBrand"))).bottom();
        for (int row = 0; row < 7; ++row) {
            const QRectF rect = sceneRect(item(QStringLiteral("railRow") + QString::number(row)));
            EXPECT_GE(rect.top(), bottom - 0.5) << "row " << row << " at " << size.width();
            EXPECT_GE(rect.height(), 30) << row;
            bottom = rect.bottom();
        }
        EXPECT_LE(bottom, size.height());

        const QRectF back = sceneRect(item(QStringLiteral("setupBackButton")));
        const QRectF primary = sceneRect(item(QStringLiteral("setupPrimary")));
        EXPECT_DOUBLE_EQ(back.center().y(), primary.center().y());
        EXPECT_LT(back.right(), primary.left());
        EXPECT_LE(primary.bottom(), size.height());

        const qreal statusBottom = sceneRect(item(QStringLiteral("readyCard3"))).bottom();
        const QRectF notes = sceneRect(item(QStringLiteral("readyCard4")));
        EXPECT_GT(notes.top(), statusBottom);
        for (const char *name : {"readyCard5", "readyCard6"}) {
            const QRectF card = sceneRect(item(QString::fromLatin1(name)));
            EXPECT_DOUBLE_EQ(card.top(), notes.top()) << name;
            EXPECT_GT(card.left(), notes.right()) << name;
        }
    }
    screen.grab(QStringLiteral("setup-ready-1100x650"));
}

// "Back" and "Skip for now" shown once the flow moves on from Welcome (which has neither), at the
// smallest window and after it grows: the footer's buttons in order, each centred on the one line.
TEST_F(SetupSmoke, FooterButtonsStayInOrderOnOneLine)
{
    agents->found.insert(QStringLiteral("claude"), QStringLiteral("/usr/bin/claude"));
    model = make();
    root = screen.load(setupUrl, {{QStringLiteral("model"), QVariant::fromValue(model.get())}}, QSize(1100, 650));
    ASSERT_TRUE(root);
    for (const QString &step : {QStringLiteral("access"), QStringLiteral("accounts")}) {
        screen.click(item(QStringLiteral("setupPrimary")));
        ASSERT_TRUE(screen.waitUntil([&] { return model->stepWord() == step; })) << step.toStdString();
    }
    for (const QSize size : {QSize(1100, 650), QSize(1440, 900)}) {
        screen.window()->resize(size);
        root->setSize(size);
        screen.waitForFrame();
        ASSERT_TRUE(shows(QStringLiteral("setupBackButton")) && shows(QStringLiteral("setupSkip")));
        const QRectF back = sceneRect(item(QStringLiteral("setupBackButton")));
        const QRectF skip = sceneRect(item(QStringLiteral("setupSkip")));
        const QRectF primary = sceneRect(item(QStringLiteral("setupPrimary")));
        EXPECT_LT(back.right(), skip.left()) << size.width();
        EXPECT_LT(skip.right(), primary.left()) << size.width();
        EXPECT_DOUBLE_EQ(back.center().y(), primary.center().y()) << size.width();
        EXPECT_DOUBLE_EQ(skip.center().y(), primary.center().y()) << size.width();
        EXPECT_LE(primary.right(), size.width());
    }
}

// The visible items under `item` whose right edge passes `right`.
QStringList pastTheRight(QQuickItem *item, qreal right)
{
    QStringList past;
    for (QQuickItem *child : item->childItems()) {
        if (!child->isVisible() || child->width() <= 0)
            continue;
        if (sceneRect(child).right() > right + 0.5)
            past.append(child->objectName().isEmpty() ? QString::fromLatin1(child->metaObject()->className())
                                                      : child->objectName());
        past.append(pastTheRight(child, right));
    }
    return past;
}

// In a tile of half a small screen (683 wide), where the page is wider than its least width and so
// does not scroll sideways: every step's page ends inside the card, none of it cut off at the right.
TEST_F(SetupSmoke, EveryStepFitsAHalfScreenTile)
{
    agents->found.insert(QStringLiteral("claude"), QStringLiteral("/usr/bin/claude"));
    model = make();
    root = screen.load(setupUrl, {{QStringLiteral("model"), QVariant::fromValue(model.get())}}, QSize(683, 738));
    ASSERT_TRUE(root);
    const QStringList steps{"welcome", "access", "accounts", "notes", "agents", "notifications", "ready"};
    for (const QString &step : steps) {
        if (step != steps.first()) {
            screen.click(item(QStringLiteral("setupPrimary")));
            ASSERT_TRUE(screen.waitUntil([&] { return model->stepWord() == step; })) << step.toStdString();
        }
        screen.waitForFrame();
        QQuickItem *scroll = item(QStringLiteral("setupScroll"));
        ASSERT_GE(scroll->property("availableWidth").toReal(), 560) << "the page has its least width";
        EXPECT_EQ(pastTheRight(item(QStringLiteral("page")), sceneRect(scroll).right()), QStringList())
            << step.toStdString();
    }
}

TEST_F(SetupSmoke, ErrorAreaShowsTheSentenceAndItsDetails)
{
    model = make();
    root = screen.load(setupUrl, {{QStringLiteral("model"), QVariant::fromValue(model.get())}}, QSize(1100, 1000));
    ASSERT_TRUE(root);
    ASSERT_TRUE(CorvickTest::writeFile(store->filePath(QStringLiteral("config.json")), "{"));
    model->move(1);
    model->move(1);
    model->accounts()->setSourceEnabled(QStringLiteral("mail"), false);
    screen.waitForFrame();
    EXPECT_TRUE(shows(QStringLiteral("setupError")));
    EXPECT_FALSE(shows(QStringLiteral("setupErrorDetail")));
    screen.click(item(QStringLiteral("setupErrorDetails")));
    EXPECT_TRUE(screen.waitUntil([&] { return shows(QStringLiteral("setupErrorDetail")); }));
}

TEST_F(SetupSmoke, SourceCardButtons)
{
    int checks = 0;
    QStringList setupSteps;
    SourceSetupCardModel::Services services;
    services.check = [&checks]() -> QCoro::Task<void> {
        ++checks;
        co_return;
    };
    services.runSetup = [&setupSteps](const QString &step) {
        setupSteps.append(step);
        return true;
    };
    services.desktop = desktop;
    services.home = home();
    QDir().mkpath(home());
    card = std::make_unique<SourceSetupCardModel>(services);
    auto failing = [](const char *id, const char *error) {
        SourceFreshness source;
        source.id = QString::fromLatin1(id);
        source.lastError = QString::fromLatin1(error);
        return source;
    };
    card->setSources({failing("imessage", "iMessage: grant Full Disk Access to Corvick"),
                      failing("mail", "Mail.app has never run on this Mac"), failing("slack", "Reconnect Slack"),
                      failing("quo", "HTTP 500")});
    root = screen.load(cardUrl, {{QStringLiteral("model"), QVariant::fromValue(card.get())}}, QSize(720, 520));
    ASSERT_TRUE(root);
    screen.click(item(QStringLiteral("rowAction_Show in file manager")));
    EXPECT_EQ(desktop->revealed, QStringList{home()});
    screen.click(item(QStringLiteral("rowAction_Reopen Corvick")));
    EXPECT_EQ(desktop->relaunches, 1);
    screen.click(item(QStringLiteral("rowAction_Reconnect Slack")));
    EXPECT_EQ(setupSteps, QStringList{"accounts"});
    screen.click(item(QStringLiteral("sourceCardCheck")));
    EXPECT_TRUE(screen.waitUntil([&] { return checks == 1 && !card->checking(); }));
    screen.grab(QStringLiteral("setup-card"));
}

} // namespace
} // namespace SetupScreenSmokeTestsFile

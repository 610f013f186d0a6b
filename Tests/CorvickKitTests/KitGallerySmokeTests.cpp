// The gallery of every kit control, loaded offscreen: presses, hover, dark and Reduce Motion.
#include "TestSupport/Screen/ScreenHarness.hpp"

#include "Corvick/UI/Kit/Theme.hpp"

#include "TestSupport/TestPaths.hpp"
#include <QDir>
#include <QQmlContext>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace KitGallerySmokeTestsFile {
namespace {

using Corvick::Kit::Theme;
using CorvickTest::ScreenHarness;

// Drives one QML page of kit controls offscreen with simulated mouse and focus, then reads the
// outcome back from properties, signals and captured pixels. Each test loads the page afresh, so
// clicks, taps and resized items never carry over. The Theme singleton does outlive a test, so
// changed appearance settings must be put back. Changes that may animate or need event delivery
// are polled with waitUntil, and later checks rely on that wait having succeeded. Controls are
// found by name, and their inner parts, such as the fill, shadow or label, by a second search
// inside the control.
const QUrl galleryUrl =
    QUrl::fromLocalFile(QDir::cleanPath(TestPaths::dataDir() + QStringLiteral("/../KitGallery.qml")));

// The look object carries a control's hot and pressed state. The result is null when the item has
// no such property, and callers dereference it at once, so pass only controls that expose a look.
QObject *lookOf(QQuickItem *button)
{
    return button->property("look").value<QObject *>();
}

// Reads the colour the fill item has at this moment, not the one the look is heading for. While a
// colour change is animated the two can differ, which is why hover tests poll this value.
QColor fillOf(QQuickItem *button)
{
    return ScreenHarness::findIn(button, QStringLiteral("fill"))->property("color").value<QColor>();
}

class KitGallery : public ::testing::Test
{
protected:
    // Runs even when an ASSERT ends a test early, so Reduce Motion cannot leak into the next test
    // through the shared Theme.
    void TearDown() override { Theme::instance()->setReduceMotion(false); }
    ScreenHarness screen;
};

TEST_F(KitGallery, EachPressActsOnceAndADisabledButtonNever)
{
    ASSERT_TRUE(screen.load(galleryUrl));
    // Two clicks per button must give exactly two signals: a button that fired on both press and
    // release would count 4, and one that ignored a repeated click would count 1.
    for (const char *name : {"primary", "secondary", "ghost", "armed", "agent", "primaryLarge"}) {
        QQuickItem *button = screen.find(QString::fromLatin1(name));
        ASSERT_TRUE(button);
        // The spy is made inside the loop and before the clicks, so each button counts from zero.
        // The string form of SIGNAL is needed because a QQuickItem pointer offers no C++ member
        // for a signal declared in QML.
        QSignalSpy clicked(button, SIGNAL(clicked()));
        screen.click(button);
        screen.click(button);
        EXPECT_EQ(clicked.count(), 2) << name;
    }
    QQuickItem *disabled = screen.find(QStringLiteral("primaryDisabled"));
    QSignalSpy disabledClicks(disabled, SIGNAL(clicked()));
    screen.click(disabled);
    EXPECT_EQ(disabledClicks.count(), 0);
    EXPECT_DOUBLE_EQ(disabled->opacity(), 0.45);

    QQuickItem *icon = screen.find(QStringLiteral("iconDone"));
    QSignalSpy triggered(icon, SIGNAL(triggered()));
    screen.click(icon);
    screen.click(icon);
    screen.click(icon);
    EXPECT_EQ(triggered.count(), 3);
    // The taps property is a count kept on the QML side; it must agree with the spy, which shows
    // that the signal's handler ran once per click too.
    EXPECT_EQ(icon->property("taps").toInt(), 3);
    QQuickItem *iconDisabled = screen.find(QStringLiteral("iconDisabled"));
    QSignalSpy noTrigger(iconDisabled, SIGNAL(triggered()));
    screen.click(iconDisabled);
    EXPECT_EQ(noTrigger.count(), 0);
    screen.grab(QStringLiteral("kit-gallery"));
}

TEST_F(KitGallery, HoverShowsTheHotLookOnlyOnEnabledButtons)
{
    screen.setReduceMotion(false); // the hover scale is checked too
    ASSERT_TRUE(screen.load(galleryUrl));
    QQuickItem *secondary = screen.find(QStringLiteral("secondary"));
    screen.hover(secondary);
    // Hover must have arrived before the colour and shadow mean anything, so a failure here ends
    // the test. The fill gets its own wait because it may reach its final colour later than the
    // hot flag.
    ASSERT_TRUE(screen.waitUntil([&] { return lookOf(secondary)->property("hot").toBool(); }));
    EXPECT_TRUE(screen.waitUntil([&] { return fillOf(secondary) == Theme::instance()->selected(); }));
    EXPECT_TRUE(ScreenHarness::findIn(secondary, QStringLiteral("shadow"))->isVisible());

    QQuickItem *disabled = screen.find(QStringLiteral("primaryDisabled"));
    screen.hover(disabled);
    // Waiting for the previous button to cool proves that the pointer move was processed. Without
    // it, the checks below that the disabled button stays plain could pass merely because they ran
    // too early.
    EXPECT_TRUE(screen.waitUntil([&] { return !lookOf(secondary)->property("hot").toBool(); }));
    EXPECT_FALSE(lookOf(disabled)->property("hot").toBool());
    EXPECT_EQ(ScreenHarness::findIn(disabled, QStringLiteral("tint"))->property("color").value<QColor>().alpha(), 0);
    EXPECT_FALSE(ScreenHarness::findIn(disabled, QStringLiteral("shadow"))->isVisible());

    QQuickItem *ghost = screen.find(QStringLiteral("ghost"));
    screen.hover(ghost);
    ASSERT_TRUE(screen.waitUntil([&] { return lookOf(ghost)->property("hot").toBool(); }));
    // A ghost button is hot here and still casts no shadow, unlike the secondary button above.
    EXPECT_FALSE(ScreenHarness::findIn(ghost, QStringLiteral("shadow"))->isVisible());

    QQuickItem *icon = screen.find(QStringLiteral("iconDone"));
    screen.hover(icon);
    // The comparison is nearly exact, so the wait ends only when the scale reaches 1.05, not at
    // some value on the way there.
    EXPECT_TRUE(screen.waitUntil([&] { return qFuzzyCompare(icon->scale(), 1.05); }));
    EXPECT_TRUE(screen.waitUntil([&] { return fillOf(icon) == Theme::instance()->agentSoft(); }));
}

TEST_F(KitGallery, DarkAndReduceMotionChangeResolvedColoursAndScales)
{
    ASSERT_TRUE(screen.load(galleryUrl));
    QQuickItem *primary = screen.find(QStringLiteral("primary"));
    // A QColor made from an integer takes it as RGB and is fully opaque, so the zero top byte of
    // 0x17181A does not make the expected colour transparent.
    EXPECT_EQ(fillOf(primary), QColor(0x17181A));
    screen.setDark(true);
    // The dark fill is awaited first, so the label and card below are read after the switch has
    // taken effect. The near-black that filled the light button is now its text colour.
    EXPECT_TRUE(screen.waitUntil([&] { return fillOf(primary) == QColor(0xEDEDEF); }));
    auto *label = qobject_cast<QQuickItem *>(ScreenHarness::findIn(primary, QStringLiteral("label")));
    EXPECT_EQ(label->property("color").value<QColor>(), QColor(0x17181A));
    QQuickItem *card = screen.find(QStringLiteral("card"));
    EXPECT_EQ(ScreenHarness::findIn(card, QStringLiteral("fill"))->property("color").value<QColor>(), QColor(0x1F1F22));
    screen.setDark(false);

    QQuickItem *icon = screen.find(QStringLiteral("iconNeutral"));
    screen.setReduceMotion(true);
    screen.hover(icon);
    ASSERT_TRUE(screen.waitUntil([&] { return lookOf(icon)->property("hot").toBool(); }));
    // Colours still change; the scale does not.
    EXPECT_EQ(fillOf(icon), Theme::instance()->selected());
    EXPECT_DOUBLE_EQ(icon->scale(), 1.0);
    // Press and release are sent separately because the pressed state must be inspected while the
    // button is held. The point is given in the icon's own coordinates and mapped to the scene for
    // the window.
    QTest::mousePress(screen.window(), Qt::LeftButton, {}, icon->mapToScene(QPointF(15, 15)).toPoint());
    EXPECT_TRUE(lookOf(icon)->property("pressed").toBool());
    EXPECT_DOUBLE_EQ(icon->scale(), 1.0);
    // Ends the press, so the icon is not left holding the mouse for the rest of the test.
    QTest::mouseRelease(screen.window(), Qt::LeftButton, {}, icon->mapToScene(QPointF(15, 15)).toPoint());

    EXPECT_FALSE(screen.find(QStringLiteral("glow"))->property("animating").toBool());
    EXPECT_FALSE(screen.find(QStringLiteral("sweep"))->property("animating").toBool());
    QQuickItem *breathe = screen.find(QStringLiteral("breathe"));
    QQuickItem *turn = screen.find(QStringLiteral("turn"));
    EXPECT_FALSE(breathe->property("breathing").toBool());
    EXPECT_FALSE(turn->property("turning").toBool());
    // The animation flags are read straight after the switch, without a wait, so they must follow
    // the theme setting synchronously.
    screen.setReduceMotion(false);
    EXPECT_TRUE(breathe->property("breathing").toBool());
    EXPECT_TRUE(turn->property("turning").toBool());
    // Breathing needs both motion allowed and a visible item: with Reduce Motion off, hiding alone
    // must stop it.
    breathe->setVisible(false);
    EXPECT_FALSE(breathe->property("breathing").toBool());
    breathe->setVisible(true);
    EXPECT_TRUE(screen.find(QStringLiteral("glow"))->property("animating").toBool());
    EXPECT_TRUE(screen.find(QStringLiteral("sweep"))->property("animating").toBool());
}

TEST_F(KitGallery, LabelsAvatarsAndHeadersShowTheirParts)
{
    ASSERT_TRUE(screen.load(galleryUrl));
    // The border is a grouped property held in an object of its own, so the width is reached by
    // reading that object first. The dotted tag has a one-pixel outline and the plain tag none.
    EXPECT_EQ(ScreenHarness::findIn(screen.find(QStringLiteral("tagDot")), QStringLiteral("background"))
                  ->property("border")
                  .value<QObject *>()
                  ->property("width")
                  .toReal(),
              1.0);
    EXPECT_EQ(ScreenHarness::findIn(screen.find(QStringLiteral("tagPlain")), QStringLiteral("background"))
                  ->property("border")
                  .value<QObject *>()
                  ->property("width")
                  .toReal(),
              0.0);
    QQuickItem *initials =
        ScreenHarness::findIn(screen.find(QStringLiteral("avatarInitials")), QStringLiteral("initials"));
    EXPECT_TRUE(initials->isVisible());
    EXPECT_EQ(initials->property("text").toString(), QStringLiteral("JD"));
    QQuickItem *placeholder =
        ScreenHarness::findIn(screen.find(QStringLiteral("avatarPlaceholder")), QStringLiteral("glyph"));
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(placeholder->property("name").toString(), QStringLiteral("person.fill"));
    EXPECT_EQ(placeholder->property("color").value<QColor>(), Theme::instance()->ink3());
    // An avatar given a symbol uses the same glyph part as the placeholder but with its own name,
    // and its initials stay hidden.
    QQuickItem *symbol = ScreenHarness::findIn(screen.find(QStringLiteral("avatarSymbol")), QStringLiteral("glyph"));
    EXPECT_EQ(symbol->property("name").toString(), QStringLiteral("building.2"));
    EXPECT_FALSE(
        ScreenHarness::findIn(screen.find(QStringLiteral("avatarSymbol")), QStringLiteral("initials"))->isVisible());

    QQuickItem *header = screen.find(QStringLiteral("labelsHeader"));
    EXPECT_FALSE(ScreenHarness::findIn(header, QStringLiteral("count"))->isVisible());
    QQuickItem *showAll = ScreenHarness::findIn(header, QStringLiteral("showAll"));
    // The spy watches the header while the click lands on the inner item of the same name, so this
    // checks that the header passes the click on as its own signal.
    QSignalSpy shown(header, SIGNAL(showAll()));
    screen.click(showAll);
    EXPECT_EQ(shown.count(), 1);

    QQuickItem *grid = screen.find(QStringLiteral("grid"));
    EXPECT_EQ(grid->property("columns").toInt(), 4);
    // Seven tiles in four columns fill two rows: 2 * 64 for the tiles plus one gap of 12 gives
    // 140.
    EXPECT_DOUBLE_EQ(grid->implicitHeight(), 2 * 64 + 12);
    // The Repeater among the tiles is left where it is and takes no cell.
    QList<QQuickItem *> tiles;
    QQuickItem *repeater = nullptr;
    // Only the chosen side of the conditional runs: a Repeater is stored in its pointer, while any
    // other child gets a new slot in the list. The tile indexes below therefore skip the Repeater.
    for (QQuickItem *child : grid->childItems()) {
        (child->inherits("QQuickRepeater") ? repeater : tiles.emplace_back()) = child;
    }
    ASSERT_TRUE(repeater);
    EXPECT_EQ(repeater->position(), QPointF(0, 0));
    EXPECT_EQ(repeater->size(), QSizeF(0, 0));
    ASSERT_EQ(tiles.size(), 7);
    EXPECT_EQ(tiles[0]->position(), QPointF(0, 0));
    // With four columns, index 4 is the first tile of the second row, back at x 0 and down by one
    // tile and one gap, 76.
    EXPECT_EQ(tiles[4]->position(), QPointF(0, 64 + 12));
    EXPECT_GT(tiles[3]->x(), tiles[2]->x());
}

// What screen readers are told: the loaders and the glow say what is going on; the emblem and the
// avatars are decoration.
// True when a pixel on the straight run from `inside` to `outside` has neither end's colour: the
// edge between them was drawn.
bool edgeDrawn(const QImage &image, QPoint inside, QPoint outside)
{
    // Each part is -1, 0 or 1, so (50, 15) to (50, 6) steps by (0, -1). The points must share a
    // row, a column or an exact diagonal; otherwise the walk misses the end point and does not
    // stop there.
    const QPoint step((outside.x() > inside.x()) - (outside.x() < inside.x()),
                      (outside.y() > inside.y()) - (outside.y() < inside.y()));
    for (QPoint p = inside + step; p != outside; p += step) {
        // The pixel must differ from both ends, so a direct jump from panel colour to page colour
        // does not count as a drawn edge.
        if (image.pixel(p) != image.pixel(inside) && image.pixel(p) != image.pixel(outside))
            return true;
    }
    return false;
}

TEST_F(KitGallery, APanelDrawsEveryEdgeAtAnyHeight)
{
    ASSERT_TRUE(screen.load(galleryUrl));
    QQuickItem *panel = screen.find(QStringLiteral("panel"));
    ASSERT_TRUE(panel);
    // Whole and fractional heights: each puts the bottom edge at another place on the pixel grid.
    for (const qreal height : {80.0, 80.25, 80.5, 80.75, 81.0}) {
        panel->setHeight(height);
        const QImage image = screen.capture();
        const QRectF box = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
        const int midX = int(box.center().x()), midY = int(box.center().y());
        // The casts drop fractions: with its top at 100, a height of 80.75 ends at 180.75 and
        // gives 180. Starting five pixels inside and ending four outside leaves room for the edge
        // to land on either neighbouring row.
        const int top = int(box.top()), bottom = int(box.bottom()), left = int(box.left()), right = int(box.right());
        EXPECT_TRUE(edgeDrawn(image, {midX, top + 5}, {midX, top - 4})) << "top at height " << height;
        EXPECT_TRUE(edgeDrawn(image, {midX, bottom - 5}, {midX, bottom + 4})) << "bottom at height " << height;
        EXPECT_TRUE(edgeDrawn(image, {left + 5, midY}, {left - 4, midY})) << "left at height " << height;
        EXPECT_TRUE(edgeDrawn(image, {right - 5, midY}, {right + 4, midY})) << "right at height " << height;
    }
}

TEST_F(KitGallery, IndicatorsNameTheirWorkAndDecorationStaysSilent)
{
    ASSERT_TRUE(screen.load(galleryUrl));
    // Accessible is an attached property, which a plain property() call does not reach by this
    // name. QQmlProperty resolves it through the item's QML context, where the type is imported.
    const auto accessible = [](QQuickItem *item, const char *property) {
        return QQmlProperty(item, QStringLiteral("Accessible.") + QLatin1String(property), qmlContext(item)).read();
    };
    const std::pair<const char *, const char *> named[] = {
        {"breathe", "Working"}, {"turn", "Sending"}, {"glow", "Working"}};
    for (const auto &[name, label] : named) {
        QQuickItem *item = screen.find(QString::fromLatin1(name));
        ASSERT_TRUE(item) << name;
        EXPECT_EQ(accessible(item, "name").toString(), QString::fromLatin1(label)) << name;
        // A correct name is not enough: an ignored item is left out of the accessibility tree.
        EXPECT_FALSE(accessible(item, "ignored").toBool()) << name;
    }
    for (const char *name : {"emblem", "avatarPlaceholder"}) {
        QQuickItem *item = screen.find(QString::fromLatin1(name));
        ASSERT_TRUE(item) << name;
        EXPECT_TRUE(accessible(item, "ignored").toBool()) << name;
    }
}

// Keyboard focus is seen: the control reached by Tab wears a ring in the accent colour, drawn on
// the page in both appearances; a control without focus wears none.
TEST_F(KitGallery, KeyboardFocusDrawsARingInBothAppearances)
{
    ASSERT_TRUE(screen.load(galleryUrl));
    QQuickItem *header = screen.find(QStringLiteral("labelsHeader"));
    const QList<QQuickItem *> controls{
        screen.find(QStringLiteral("primary")),     screen.find(QStringLiteral("ghost")),
        screen.find(QStringLiteral("iconNeutral")), screen.find(QStringLiteral("switchOn")),
        screen.find(QStringLiteral("switchOff")),   ScreenHarness::findInTree(header, QStringLiteral("showAll"))};
    for (const bool dark : {false, true}) {
        screen.setDark(dark);
        for (QQuickItem *control : controls) {
            ASSERT_TRUE(control);
            QQuickItem *ring = ScreenHarness::requireInTree(control, QStringLiteral("focusRing"));
            // Focus is given with the Tab reason, as keyboard navigation would give it, and it
            // leaves the previous control, whose ring must then be gone.
            control->forceActiveFocus(Qt::TabFocusReason);
            ASSERT_TRUE(screen.waitUntil([&] { return ring->isVisible(); })) << control->objectName().toStdString();
            // The ring's visible flag can turn true before the scene is drawn again, so a frame
            // must pass before the capture.
            screen.waitForFrame();
            const QImage image = screen.capture();
            const qreal dpr = screen.window()->effectiveDevicePixelRatio();
            // The middle of the ring's top edge, one pixel into its two-pixel stroke.
            const QPointF edge = ring->mapToScene(QPointF(ring->width() / 2, 1));
            // Item positions are in logical units and the image is in device pixels: at a ratio of
            // 2, (40, 10) is read at pixel (80, 20).
            const QColor drawn = image.pixelColor((edge * dpr).toPoint());
            // Both colours are reduced to 8 bits per channel by rgb(), the precision a captured
            // pixel has.
            EXPECT_EQ(drawn.rgb(), Theme::instance()->accent().rgb())
                << control->objectName().toStdString() << (dark ? " dark" : " light");
            // Guards the check above: if accent and page shared a colour, a missing ring would
            // match as well.
            EXPECT_NE(drawn.rgb(), Theme::instance()->window().rgb());
            for (QQuickItem *other : controls) {
                if (other != control) {
                    EXPECT_FALSE(ScreenHarness::requireInTree(other, QStringLiteral("focusRing"))->isVisible());
                }
            }
        }
    }
    // The loop ends in dark, so the shared Theme is returned to light before the picture is taken
    // and before other tests run.
    screen.setDark(false);
    controls.front()->forceActiveFocus(Qt::TabFocusReason);
    screen.grab(QStringLiteral("kit-focus"));
}

} // namespace
} // namespace KitGallerySmokeTestsFile

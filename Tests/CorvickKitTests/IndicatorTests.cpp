// Sparkle and brand outlines, the glow and sweep motion, and that still or hidden indicators
// schedule no repaints.
#include "Corvick/UI/Kit/BrandEmblem.hpp"
#include "Corvick/UI/Kit/InputIdle.hpp"
#include "Corvick/UI/Kit/Motion.hpp"
#include "Corvick/UI/Kit/SparklePaths.hpp"
#include "Corvick/UI/Kit/Theme.hpp"
#include "Corvick/UI/Kit/WaitSweepText.hpp"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace IndicatorTestsFile {
namespace {

using namespace Corvick::Kit;

TEST(SparklePaths, SparkleIsASquareStarCentredInItsRect)
{
    const QRectF bounds = SparklePaths::sparkle(QRectF(0, 0, 20, 12)).boundingRect();
    EXPECT_NEAR(bounds.width(), 12, 1e-9);
    EXPECT_NEAR(bounds.height(), 12, 1e-9);
    EXPECT_NEAR(bounds.center().x(), 10, 1e-9);
    EXPECT_NEAR(bounds.center().y(), 6, 1e-9);
    // The sides bow inwards: the centre is filled, a corner of the box is not.
    const QPainterPath sparkle = SparklePaths::sparkle(QRectF(0, 0, 16, 16));
    EXPECT_TRUE(sparkle.contains(QPointF(8, 8)));
    EXPECT_FALSE(sparkle.contains(QPointF(3, 3)));
    // It opens at the top point with the first bowed side: M 8 0 C 8.9 5.2 10.8 7.1 16 8.
    ASSERT_GE(sparkle.elementCount(), 4);
    const QPointF opening[] = {{8, 0}, {8.9, 5.2}, {10.8, 7.1}, {16, 8}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(QPointF(sparkle.elementAt(i)), opening[i]) << i;
}

TEST(SparklePaths, BrandWallLeavesTheDoorwayOpen)
{
    const QPainterPath wall = SparklePaths::wall();
    EXPECT_EQ(wall.fillRule(), Qt::OddEvenFill);
    EXPECT_TRUE(wall.contains(QPointF(100, 400)));  // between the arch and the doorway
    EXPECT_FALSE(wall.contains(QPointF(256, 400))); // inside the doorway
    EXPECT_FALSE(wall.contains(QPointF(70, 60)));   // outside the round top
    const QRectF arch = SparklePaths::outerArch().boundingRect();
    EXPECT_NEAR(arch.top(), 36, 1e-6);
    EXPECT_NEAR(arch.left(), 66, 1e-6);
    EXPECT_NEAR(SparklePaths::doorway().boundingRect().top(), 178, 1e-6);
    EXPECT_NEAR(SparklePaths::brandSparkle().boundingRect().center().y(), 357, 1e-6);
}

TEST(Motion, GlowPhaseTable)
{
    struct Case
    {
        double g;
        bool reduce;
        double rise, brightness, sparkle;
    };
    const Case cases[] = {
        {0, false, 0, 0.9, 0.7},         {0.3, false, 0.3 / 0.55, 0.9, 0.7}, {0.45, false, 0.45 / 0.55, 0.9, 0.91},
        {0.55, false, 1, 0.9, 1.12},     {0.65, false, 1, 0.7, 1.01},        {0.8, false, 1, 0.4, 0.9},
        {0.9999, false, 1, 0.0002, 0.9}, {0.1, true, 1, 0.9, 1.12},
    };
    for (const Case &c : cases) {
        const Motion::Glow glow = Motion::glow(c.g, c.reduce);
        EXPECT_NEAR(glow.rise, c.rise, 1e-9) << c.g;
        EXPECT_NEAR(glow.brightness, c.brightness, 1e-9) << c.g;
        EXPECT_NEAR(glow.sparkle, c.sparkle, 1e-9) << c.g;
    }
}

TEST(Motion, PhasesCountFromTheReferenceDateSoIndicatorsAgree)
{
    const qint64 ref = Motion::referenceEpochMs;
    EXPECT_EQ(Motion::phase(ref, 2200), 0);
    EXPECT_DOUBLE_EQ(Motion::phase(ref + 1100, 2200), 0.5);
    EXPECT_DOUBLE_EQ(Motion::phase(ref + 2200 * 1000 + 550, 2200), 0.25);
    EXPECT_DOUBLE_EQ(Motion::phase(ref + 4500, 3000), 0.5);
    EXPECT_DOUBLE_EQ(Motion::phase(ref - 750, 3000), 0.75);
}

TEST(Motion, SweepBandWidthAndTravel)
{
    EXPECT_EQ(Motion::sweepBand(100, 0).width, 40);
    EXPECT_EQ(Motion::sweepBand(400, 0).width, 100);
    EXPECT_EQ(Motion::sweepBand(400, 0).x, -100);
    EXPECT_EQ(Motion::sweepBand(400, 1).x, 500);
    EXPECT_EQ(Motion::sweepBand(400, 0.5).x, 200);
}

TEST(WaitSweepText, ALongLineWrapsWithinItsWidthAndDrawsEveryLine)
{
    QFont font;
    font.setPixelSize(20);
    const QString text = QStringLiteral("Watching Luis's texts and email until he replies about the faucet");
    const QImage one = WaitSweepText::rasterise(QStringLiteral("I"), font, Qt::black, 1.0);
    for (const int maximum : {1, 2, 6}) {
        const QStringList lines = WaitSweepText::lines(text, font, 200, maximum);
        ASSERT_LE(lines.size(), maximum);
        for (const QString &line : lines)
            EXPECT_LE(QFontMetricsF(font).horizontalAdvance(line), 200) << line.toStdString();
        const QImage drawn = WaitSweepText::rasterise(lines.join(QChar::LineSeparator), font, Qt::black, 1.0);
        EXPECT_EQ(drawn.height(), one.height() * lines.size()) << maximum;
    }
    EXPECT_TRUE(WaitSweepText::lines(text, font, 200, 2).last().endsWith(QChar(0x2026))) << "cut text is elided";
    EXPECT_EQ(WaitSweepText::lines(text, font, 200, 6).join(QLatin1Char(' ')), text) << "nothing lost when it fits";
    EXPECT_EQ(WaitSweepText::lines(text, font, 0, 2), QStringList{text}) << "no width: one line";
}

TEST(WaitSweepText, TheBandLightsOnlyTheLetters)
{
    QFont font;
    font.setPixelSize(20);
    const QImage text = WaitSweepText::rasterise(QStringLiteral("IIII  IIII"), font, QColor(0x6F7179), 1.0);
    ASSERT_FALSE(text.isNull());
    QImage layer;
    QImage still(text.size(), QImage::Format_ARGB32_Premultiplied);
    still.fill(Qt::transparent);
    {
        QPainter p(&still);
        WaitSweepText::drawFrame(&p, text, layer, 0.5, false, Qt::green);
    }
    QImage swept(text.size(), QImage::Format_ARGB32_Premultiplied);
    swept.fill(Qt::transparent);
    {
        QPainter p(&swept);
        WaitSweepText::drawFrame(&p, text, layer, 0.5, true, QColor(0, 255, 0));
    }
    int changed = 0;
    for (int y = 0; y < text.height(); ++y) {
        for (int x = 0; x < text.width(); ++x) {
            if (qAlpha(text.pixel(x, y)) == 0) {
                EXPECT_EQ(swept.pixel(x, y), still.pixel(x, y)) << x << "," << y; // no band outside glyphs
            } else if (swept.pixel(x, y) != still.pixel(x, y)) {
                ++changed;
                EXPECT_GT(qGreen(swept.pixel(x, y)), qGreen(still.pixel(x, y)));
            }
        }
    }
    EXPECT_GT(changed, 0);
}

TEST(WaitSweepText, RepaintingOnlyWhereTheBandMovedShowsTheWholeFrame)
{
    // What is on screen after each tick repaints only its area (as the painted item's texture
    // keeps the rest) equals the whole frame drawn anew, at every phase of the cycle; and no
    // tick asks for anything while the band is off the text with nothing of it left.
    QFont font;
    font.setPixelSize(20);
    const QImage text =
        WaitSweepText::rasterise(QStringLiteral("Watching Luis\u2028texts and email"), font, QColor(0x6F7179), 1.0);
    ASSERT_FALSE(text.isNull());
    const QSizeF size = text.deviceIndependentSize();
    const auto blank = [&] {
        QImage image(text.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    };
    QImage shown = blank();
    QImage layer;
    {
        QPainter p(&shown);
        WaitSweepText::drawFrame(&p, text, layer, 0, true, QColor(0x0B8F63));
    }
    std::optional<QRectF> painted = WaitSweepText::bandArea(size, 0);
    int idle = 0;
    for (int step = 1; step <= 120; ++step) {
        const double phase = std::fmod(step * 0.0123, 1.0);
        const std::optional<QRect> area = WaitSweepText::repaintArea(size, painted, phase, true);
        if (!area) {
            ++idle;
            continue;
        }
        {
            QPainter p(&shown);
            p.setClipRect(*area);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(*area, Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            WaitSweepText::drawFrame(&p, text, layer, phase, true, QColor(0x0B8F63));
        }
        painted = WaitSweepText::bandArea(size, phase);
        QImage whole = blank();
        {
            QPainter p(&whole);
            QImage fresh;
            WaitSweepText::drawFrame(&p, text, fresh, phase, true, QColor(0x0B8F63));
        }
        ASSERT_EQ(shown, whole) << "phase " << phase;
    }
    EXPECT_GT(idle, 0) << "the band is off the text for a sixth of each cycle";
    // With Reduce Motion on, a painted band is cleared once and then nothing is asked for.
    EXPECT_TRUE(WaitSweepText::repaintArea(size, QRectF(10, 0, 40, size.height()), 0.5, false));
    EXPECT_FALSE(WaitSweepText::repaintArea(size, std::nullopt, 0.5, false));
}

TEST(WaitSweepText, FramesComeOnTheClocksStepsAndNoneWhileTheBandIsOffTheText)
{
    // Two cycles of ticks as the timer would fire them, each a few milliseconds early or late: a
    // tick draws the step the clock is nearest (every waiting text on the same instants), the band
    // moves on by at most a quarter of its width from one frame to the next, every step with the
    // band on the text is drawn, and once the band has left and been cleared nothing is drawn until
    // it is back. Each frame is a frame of the whole window: at most 8 a second while the band is
    // on the text, fewer over the cycle.
    // From mid-cycle, the band on the text whatever its width.
    const qint64 start = Motion::referenceEpochMs + 1000 * Motion::sweepCycleMs + Motion::sweepCycleMs / 2 + 7;
    const double stepMs = double(Motion::sweepCycleMs) / Motion::sweepSteps;
    for (const double width : {100.0, 400.0, 1000.0}) {
        SCOPED_TRACE(width);
        const QSizeF size(width, 20);
        const double bandWidth = Motion::sweepBand(width, 0).width;
        qint64 now = start;
        std::optional<double> lastOnText;
        int frames = 0;
        int onTextSteps = 0;
        int clears = 0;
        bool bandShown = true;
        for (int tick = 0; double(now - start) < 2 * Motion::sweepCycleMs - stepMs / 2; ++tick) {
            const int step = Motion::sweepStep(now);
            const double phase = Motion::sweepStepPhase(step);
            const double exact = Motion::phase(now, Motion::sweepCycleMs);
            EXPECT_LE(std::min(std::abs(phase - exact), 1 - std::abs(phase - exact)), 0.5 / Motion::sweepSteps);
            const std::optional<QRectF> band = WaitSweepText::bandArea(size, phase);
            ++frames;
            if (band) {
                ++onTextSteps;
                if (lastOnText) {
                    const double moved = Motion::sweepBand(width, phase).x - Motion::sweepBand(width, *lastOnText).x;
                    EXPECT_GT(moved, 0);
                    EXPECT_LE(moved, bandWidth / 4 + 1e-9);
                }
                lastOnText = phase;
            } else {
                EXPECT_TRUE(bandShown) << "a frame with no band to draw or clear, phase " << phase;
                ++clears;
                lastOnText.reset();
            }
            bandShown = band.has_value();
            const qint64 next = WaitSweepText::nextFrameIn(size, step, now);
            EXPECT_GE(next, qint64(std::floor(1000.0 / 24)));
            now += next + (tick % 3 == 0 ? -3 : tick % 3 == 1 ? 3 : 0);
        }
        int onTextPerCycle = 0;
        for (int step = 0; step < Motion::sweepSteps; ++step) {
            onTextPerCycle += WaitSweepText::bandArea(size, Motion::sweepStepPhase(step)) ? 1 : 0;
        }
        EXPECT_EQ(onTextSteps, 2 * onTextPerCycle) << "a step with the band on the text went undrawn";
        EXPECT_EQ(clears, 2);
        EXPECT_EQ(frames, onTextSteps + clears);
        EXPECT_LT(onTextPerCycle, Motion::sweepSteps);
        EXPECT_GE(stepMs, 1000.0 / 8);
        EXPECT_LE(frames, 2 * Motion::sweepCycleMs * 7 / 1000) << "frames over two cycles";
    }
}

// Counts the frames an indicator actually paints.
template <class Indicator> class Counting : public Indicator
{
public:
    int paints = 0;
    void paint(QPainter *painter) override
    {
        ++paints;
        Indicator::paint(painter);
    }
};
using CountingGlow = Counting<BrandGlow>;

TEST(BrandGlow, RepaintsOnlyWhileShownAndInMotion)
{
    Theme::instance()->setReduceMotion(false);
    QQuickWindow window;
    window.resize(80, 80);
    auto *glow = new CountingGlow;
    glow->setSize(QSizeF(60, 60));
    EXPECT_FALSE(glow->animating()); // not on a window
    glow->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(glow->animating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return glow->paints >= 3; }, 5000));

    glow->setVisible(false);
    EXPECT_FALSE(glow->animating());
    glow->setVisible(true);
    EXPECT_TRUE(glow->animating());
    Theme::instance()->setReduceMotion(true);
    EXPECT_FALSE(glow->animating());
    // A still glow paints its one frame and then nothing: two frames of the window pass without a paint.
    QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
    const auto paintsNothingMore = [&] {
        if (!swapped.wait(5000))
            return false;
        const int settled = glow->paints;
        for (int frame = 0; frame < 2; ++frame) {
            window.update();
            if (!swapped.wait(5000))
                return false;
        }
        return glow->paints == settled;
    };
    EXPECT_TRUE(paintsNothingMore());
    Theme::instance()->setReduceMotion(false);
    ASSERT_TRUE(glow->animating());
    // A still glow (a page that is not at work) stops on a shown window, motion allowed, and paints
    // nothing more once its still frame is drawn.
    glow->setStill(true);
    EXPECT_FALSE(glow->animating());
    EXPECT_TRUE(paintsNothingMore());
    glow->setStill(false);
    EXPECT_TRUE(glow->animating());
}

// A waiting line on a page nobody uses rests: once the owner has left the windows alone its band
// stops and it paints nothing more; a key press sets it moving again.
TEST(WaitSweepText, RestsWhileTheOwnerLeavesTheWindowsAlone)
{
    Theme::instance()->setReduceMotion(false);
    InputIdle *idle = InputIdle::instance();
    QQuickWindow window;
    window.resize(300, 40);
    auto *sweep = new Counting<WaitSweepText>;
    sweep->setText(QStringLiteral("Watching Luis's texts and email"));
    sweep->setSize(QSizeF(280, 30));
    sweep->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    idle->noteInput();
    EXPECT_TRUE(sweep->animating());

    idle->setIdleAfterMs(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle->idle(); }, 5000));
    EXPECT_FALSE(sweep->animating());
    QTest::qWait(100); // the resting frame
    const int settled = sweep->paints;
    QTest::qWait(2 * Motion::sweepCycleMs / 3);
    EXPECT_EQ(sweep->paints, settled);
    // A move the scene sends itself under a resting pointer is not the owner's.
    QMouseEvent synthetic(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &synthetic);
    EXPECT_TRUE(idle->idle());
    EXPECT_FALSE(sweep->animating());

    idle->setIdleAfterMs(InputIdle::defaultIdleAfterMs);
    QTest::keyClick(&window, Qt::Key_Shift);
    EXPECT_FALSE(idle->idle());
    EXPECT_TRUE(sweep->animating());
}

TEST(BrandGlow, StillFrameShowsTheDoorwayLitAndTheSparklePeaked)
{
    QImage still(512, 512, QImage::Format_ARGB32_Premultiplied);
    still.fill(Qt::transparent);
    {
        QPainter p(&still);
        BrandGlow::draw(&p, 512, 0.1, true, false);
    }
    QImage start(512, 512, QImage::Format_ARGB32_Premultiplied);
    start.fill(Qt::transparent);
    {
        QPainter p(&start);
        BrandGlow::draw(&p, 512, 0.0, false, false);
    }
    const QColor agent = tokenColor(Token::agent, false);
    // Near the doorway's foot the still frame is lighter than the bare agent green of g = 0.
    const QColor litFoot = still.pixelColor(200, 440);
    const QColor bareFoot = start.pixelColor(200, 440);
    EXPECT_EQ(bareFoot, agent);
    EXPECT_GT(litFoot.lightness(), bareFoot.lightness());
    // The sparkle reaches further at 1.12 than at 0.7: a point 50 units above its centre is white.
    EXPECT_EQ(still.pixelColor(256, 307), QColor(Qt::white));
    EXPECT_NE(start.pixelColor(256, 307), QColor(Qt::white));
}

} // namespace
} // namespace IndicatorTestsFile

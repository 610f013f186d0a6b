// A card's shadow drawn from its corners and stretched is the shadow drawn whole, pixel for pixel,
// and so is a Shadow item in a window, which shows the corners' image in pieces.
#include "Corvick/UI/Kit/Shadow.hpp"

#include <QPainter>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace ShadowTestsFile {
namespace {

using namespace Corvick::Kit;

int differingPixels(const QImage &a, const QImage &b)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            differing += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return differing;
}

TEST(Shadow, AStretchedShadowHasTheWholeShadowsPixels)
{
    struct Case
    {
        QSize size;
        qreal radius;
        qreal blur;
    };
    // Window-sized and long thin cards, one side too short to stretch, fractional radii and blurs,
    // no blur at all, a radius larger than the blur.
    const Case cases[] = {
        {{1208, 848}, 16, 12},  {{640, 90}, 12, 8}, {{90, 640}, 10, 6},  {{300, 40}, 6, 4},
        {{257, 131}, 7.5, 5.5}, {{200, 120}, 0, 0}, {{400, 300}, 40, 3}, {{96, 96}, 16, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.size.width() << "x" << c.size.height() << " radius " << c.radius << " blur " << c.blur);
        const QColor color(0, 0, 0, 20);
        const QImage whole = Shadow::renderWhole(c.size, Shadow::RoundedRect, c.radius, c.blur, color);
        const QImage drawn = Shadow::render(c.size, Shadow::RoundedRect, c.radius, c.blur, color);
        ASSERT_EQ(drawn.size(), c.size);
        ASSERT_EQ(drawn.format(), whole.format());
        EXPECT_EQ(differingPixels(drawn, whole), 0);
        EXPECT_GT(qAlpha(whole.pixel(c.size.width() / 2, c.size.height() / 2)), 0) << "a shadow was drawn";
    }
}

TEST(Shadow, AnItemInAWindowShowsTheWholeShadowsPixelsAndFollowsItsSize)
{
    QQuickWindow window;
    window.setColor(Qt::white);
    window.resize(700, 500);
    Shadow shadow(window.contentItem());
    shadow.setPosition(QPointF(10, 20));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    struct Case
    {
        QSize size;
        Shadow::ShapeKind shape;
        qreal radius;
        qreal blur;
        QColor color;
    };
    // A card (both axes stretched), a strip stretched along one axis only, one too small to
    // stretch, the sparkle (never stretched), and the card again after them.
    const Case cases[] = {
        {{600, 400}, Shadow::RoundedRect, 12, 4, QColor(0, 0, 0, 40)},
        {{500, 30}, Shadow::RoundedRect, 6, 4, QColor(20, 40, 200, 120)},
        {{40, 36}, Shadow::RoundedRect, 8, 6, QColor(0, 0, 0, 90)},
        {{48, 48}, Shadow::Sparkle, 0, 4, QColor(120, 60, 200, 115)},
        {{600, 400}, Shadow::RoundedRect, 12, 4, QColor(0, 0, 0, 40)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size.width() << "x" << c.size.height() << " shape " << c.shape);
        shadow.setSize(QSizeF(c.size));
        shadow.setShape(c.shape);
        shadow.setCornerRadius(c.radius);
        shadow.setBlur(c.blur);
        shadow.setColor(c.color);
        QImage expected(window.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::white);
        {
            QPainter painter(&expected);
            painter.drawImage(QPoint(10, 20), Shadow::renderWhole(c.size, c.shape, c.radius, c.blur, c.color));
        }
        const QImage grabbed = window.grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(grabbed.size(), expected.size());
        EXPECT_EQ(differingPixels(grabbed, expected), 0);
        EXPECT_NE(grabbed.pixel(10 + c.size.width() / 2, 20 + c.size.height() / 2), qRgb(255, 255, 255))
            << "a shadow was drawn";
    }
}

} // namespace
} // namespace ShadowTestsFile

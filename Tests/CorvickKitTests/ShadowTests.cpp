// A card's shadow drawn from its corners and stretched is the shadow drawn whole, pixel for pixel.
#include "Corvick/UI/Kit/Shadow.hpp"

#include <gtest/gtest.h>

namespace ShadowTestsFile {
namespace {

using namespace Corvick::Kit;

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
        int differing = 0;
        for (int y = 0; y < c.size.height(); ++y) {
            for (int x = 0; x < c.size.width(); ++x) {
                differing += drawn.pixel(x, y) != whole.pixel(x, y) ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(qAlpha(whole.pixel(c.size.width() / 2, c.size.height() / 2)), 0) << "a shadow was drawn";
    }
}

} // namespace
} // namespace ShadowTestsFile

// Where the main window and the tray window open: inside the screen's free area, title bar
// included; a saved frame only where it still fits.
#include "Corvick/App/WindowPlacement.hpp"

#include <gtest/gtest.h>

namespace WindowPlacementTestsFile {
namespace {

using namespace Corvick;

const QSize kMinimum(1100, 650);

TEST(WindowPlacement, FirstWindowFitsTheFreeAreaWithItsTitleBar)
{
    const struct
    {
        QRect available;
        QSize expectedSize;
    } cases[] = {
        // A 1366×768 screen with a 28-pixel panel at the bottom, and at the top.
        {QRect(0, 0, 1366, 740), QSize(1366, 708)},
        {QRect(0, 28, 1366, 740), QSize(1366, 708)},
        // Room enough: the wanted size, centred.
        {QRect(0, 0, 1920, 1080), QSize(1440, 900)},
        // A second screen to the left of the first.
        {QRect(-1600, 0, 1600, 1000), QSize(1440, 900)},
    };
    for (const auto &row : cases) {
        const QRect frame = WindowPlacement::firstFrame(QSize(1440, 900), kMinimum, row.available);
        EXPECT_EQ(frame.size(), row.expectedSize) << row.available.width();
        EXPECT_TRUE(row.available.contains(frame.marginsAdded(WindowPlacement::assumedFrame)))
            << frame.x() << "," << frame.y();
        EXPECT_LE(std::abs(frame.center().x() - row.available.center().x()), 1);
    }
}

// Where the platform reports no panels (Wayland: the free area is the whole output), the first
// window still leaves room for a panel at the top or bottom and for its title bar.
TEST(WindowPlacement, AnUnreportedFreeAreaLeavesThePanelsTheirRoom)
{
    const struct
    {
        QRect available;
        QRect output;
        QSize expectedSize;
    } cases[] = {
        {QRect(0, 0, 1366, 768), QRect(0, 0, 1366, 768), QSize(1366, 650)},
        {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080), QSize(1440, 900)},
        {QRect(0, 0, 1600, 900), QRect(0, 0, 1600, 900), QSize(1440, 772)},
        // Reported panels are taken as they are.
        {QRect(0, 0, 1366, 740), QRect(0, 0, 1366, 768), QSize(1366, 708)},
    };
    for (const auto &row : cases) {
        const QRect area = WindowPlacement::likelyFreeArea(row.available, row.output);
        const QRect frame = WindowPlacement::firstFrame(QSize(1440, 900), kMinimum, area);
        EXPECT_EQ(frame.size(), row.expectedSize) << row.output.height();
        // Never the whole output: its bottom edge stays above a bottom panel's room.
        EXPECT_LE(frame.bottom(), row.output.bottom() - 28) << row.output.height();
        EXPECT_GE(frame.top() - WindowPlacement::assumedFrame.top(), row.output.top());
    }
}

TEST(WindowPlacement, ScreenBelowTheMinimumKeepsTheTitleBarOnScreen)
{
    const QRect available(0, 24, 1024, 576);
    const QRect frame = WindowPlacement::firstFrame(QSize(1440, 900), kMinimum, available);
    EXPECT_EQ(frame.size(), kMinimum);
    EXPECT_EQ(frame.top() - WindowPlacement::assumedFrame.top(), available.top());
    EXPECT_EQ(frame.left(), available.left());
}

// On a small screen the least size gives way to the free area, so a window opened at it fits whole
// beside the panels (its bottom row of controls with it); a larger screen keeps the least size.
TEST(WindowPlacement, TheLeastSizeFitsTheFreeArea)
{
    const struct
    {
        const char *name;
        QRect available;
        QSize least;
    } cases[] = {
        {"1366×768, a 30-pixel panel", QRect(0, 0, 1366, 738), kMinimum},
        {"1100×650, a 30-pixel panel at the bottom", QRect(0, 0, 1100, 620), QSize(1100, 588)},
        {"1100×650, a 30-pixel panel at the top", QRect(0, 30, 1100, 620), QSize(1100, 588)},
        {"1024×600, no panel", QRect(0, 0, 1024, 600), QSize(1024, 568)},
        {"nothing reported", QRect(), kMinimum},
    };
    for (const auto &c : cases) {
        const QSize least = WindowPlacement::leastOnScreen(kMinimum, c.available);
        EXPECT_EQ(least, c.least) << c.name;
        if (c.available.isEmpty())
            continue;
        const QRect frame = WindowPlacement::firstFrame(QSize(1440, 900), least, c.available);
        EXPECT_TRUE(c.available.contains(frame.marginsAdded(WindowPlacement::assumedFrame))) << c.name;
        EXPECT_TRUE(WindowPlacement::savedFits(frame, least, {c.available})) << c.name;
    }
}

TEST(WindowPlacement, SavedFrameOnlyWhereItFits)
{
    const QList<QRect> screens{QRect(0, 0, 1366, 740), QRect(1366, 0, 1920, 1050)};
    EXPECT_TRUE(WindowPlacement::savedFits(QRect(100, 60, 1200, 660), kMinimum, screens));
    EXPECT_TRUE(WindowPlacement::savedFits(QRect(1500, 100, 1440, 900), kMinimum, screens));
    // The frame of a larger screen that is gone, its title bar above the top, or across two screens.
    EXPECT_FALSE(WindowPlacement::savedFits(QRect(-37, -79, 1440, 900), kMinimum, screens));
    EXPECT_FALSE(WindowPlacement::savedFits(QRect(100, 10, 1200, 660), kMinimum, screens));
    EXPECT_FALSE(WindowPlacement::savedFits(QRect(1000, 100, 1200, 660), kMinimum, screens));
    // Smaller than the window may be.
    EXPECT_FALSE(WindowPlacement::savedFits(QRect(100, 100, 800, 500), kMinimum, screens));
    EXPECT_FALSE(WindowPlacement::savedFits(QRect(), kMinimum, screens));
}

TEST(WindowPlacement, TrayWindowOpensOnTheScreenBesideItsIcon)
{
    const QSize size(380, 520);
    const struct
    {
        const char *panel;
        QRect icon;
        QRect available;
        QPoint expected;
    } cases[] = {
        {"top", QRect(1200, 2, 24, 24), QRect(0, 28, 1366, 740), QPoint(986, 28)},
        {"bottom", QRect(1200, 742, 24, 24), QRect(0, 0, 1366, 740), QPoint(986, 220)},
        {"bottom left", QRect(4, 742, 24, 24), QRect(0, 0, 1366, 740), QPoint(4, 220)},
        {"left", QRect(2, 700, 24, 24), QRect(28, 0, 1338, 768), QPoint(28, 180)},
    };
    for (const auto &row : cases) {
        const QPoint at = WindowPlacement::popupPosition(row.icon, size, row.available);
        const QRect window(at, size);
        EXPECT_TRUE(row.available.contains(window)) << row.panel;
        EXPECT_EQ(at, row.expected) << row.panel << ": " << at.x() << "," << at.y();
    }
    // Room below the icon: the window hangs under it.
    EXPECT_EQ(WindowPlacement::popupPosition(QRect(500, 2, 24, 24), size, QRect(0, 0, 1366, 740)), QPoint(500, 26));
}

} // namespace
} // namespace WindowPlacementTestsFile

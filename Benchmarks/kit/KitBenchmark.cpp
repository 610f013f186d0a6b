// Kit drawing and layout costs, each beside a floor measured in the same run:
// (a) one BrandGlow frame (120 px at pixel ratio 2) beside QPainter filling the same paths and
//     gradient rectangle;
// (b) one WaitSweepText frame of a 60-character line beside one drawText of it;
// (c) UniformGrid placing 600 tiles beside setting the same geometry on them: each tile as wide as
//     a column, its implicit height read, then its place and size.
#include "Corvick/UI/Kit/BrandEmblem.hpp"
#include "Corvick/UI/Kit/SparklePaths.hpp"
#include "Corvick/UI/Kit/Theme.hpp"
#include "Corvick/UI/Kit/UniformGrid.hpp"
#include "Corvick/UI/Kit/WaitSweepText.hpp"

#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickItem>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <vector>

using namespace Corvick::Kit;

namespace {

constexpr int kRepeats = 7;

// The best of several timed runs of `body`, each `calls` times; seconds per run.
double bestSeconds(int calls, const std::function<void()> &body)
{
    double best = 1e30;
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < calls; ++i) {
            body();
        }
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

void report(const char *what, double seconds, double floorSeconds, int calls)
{
    std::printf("%-44s %9.2f us/call   floor %9.2f us/call   ratio %.2f\n", what, seconds / calls * 1e6,
                floorSeconds / calls * 1e6, seconds / floorSeconds);
}

void glowFrames()
{
    constexpr int calls = 400;
    constexpr qreal side = 120;
    QImage target(240, 240, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2);
    int frame = 0;
    const double glow = bestSeconds(calls, [&] {
        target.fill(Qt::transparent);
        QPainter painter(&target);
        // A phase in the rise, where every layer is drawn.
        BrandGlow::draw(&painter, side, 0.3 + 0.001 * (frame++ % 100), false, false);
    });
    const QPainterPath wall = SparklePaths::wall();
    const QPainterPath doorway = SparklePaths::doorway();
    const QPainterPath sparkle = SparklePaths::brandSparkle();
    const QColor ink = tokenColor(Token::ink, false);
    const QColor agent = tokenColor(Token::agent, false);
    const double floor = bestSeconds(calls, [&] {
        target.fill(Qt::transparent);
        QPainter painter(&target);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(side / 512, side / 512);
        painter.fillPath(wall, ink);
        painter.fillPath(doorway, agent);
        painter.save();
        painter.setClipPath(doorway);
        QLinearGradient gradient(0, 250, 0, 448);
        gradient.setColorAt(0, QColor(255, 255, 255, 0));
        gradient.setColorAt(1, QColor(255, 255, 255, 80));
        painter.fillRect(QRectF(164, 250, 184, 198), gradient);
        painter.restore();
        painter.translate(256, 357);
        painter.scale(0.7, 0.7);
        painter.translate(-256, -357);
        painter.fillPath(sparkle, Qt::white);
    });
    report("BrandGlow frame, 120 px at 2x", glow, floor, calls);
}

void sweepFrames()
{
    constexpr int calls = 2000;
    const QString line = QStringLiteral("Waiting for Jane Doe to send the signed estimate for the roof");
    Q_ASSERT(line.size() >= 60);
    QFont font;
    font.setPixelSize(13);
    const QImage text = WaitSweepText::rasterise(line, font, tokenColor(Token::ink3, false), 1.0);
    QImage target(text.width() + 4, text.height() + 4, QImage::Format_ARGB32_Premultiplied);
    QImage layer;
    int frame = 0;
    const QColor agent = tokenColor(Token::agent, false);
    const double sweep = bestSeconds(calls, [&] {
        QPainter painter(&target);
        WaitSweepText::drawFrame(&painter, text, layer, 0.2 + 0.003 * (frame++ % 200), true, agent);
    });
    const double floor = bestSeconds(calls, [&] {
        QPainter painter(&target);
        painter.setFont(font);
        painter.setPen(tokenColor(Token::ink3, false));
        painter.drawText(QPointF(0, 13), line);
    });
    report("WaitSweepText frame, 60 characters", sweep, floor, calls);
}

void gridPlacement()
{
    constexpr int tiles = 600;
    constexpr int calls = 50;
    UniformGrid grid;
    grid.setMinColumnWidth(200);
    grid.setSpacing(12);
    std::vector<QQuickItem *> items;
    for (int i = 0; i < tiles; ++i) {
        auto *tile = new QQuickItem(&grid);
        tile->setParentItem(&grid);
        tile->setImplicitHeight(40 + i % 7);
        items.push_back(tile);
    }
    int pass = 0;
    // Alternate widths so every pass moves and resizes the tiles.
    const double place = bestSeconds(calls, [&] {
        grid.setWidth(pass++ % 2 ? 1000 : 1300);
        grid.place();
    });
    int floorPass = 0;
    const double floor = bestSeconds(calls, [&] {
        const GridMetrics metrics = gridMetrics(floorPass++ % 2 ? 1000 : 1300, 200, 12);
        double rowHeight = 0;
        for (QQuickItem *tile : items) {
            tile->setWidth(metrics.columnWidth);
            rowHeight = std::max(rowHeight, tile->implicitHeight());
        }
        for (size_t i = 0; i < items.size(); ++i) {
            const int column = int(i) % metrics.columns;
            const int row = int(i) / metrics.columns;
            items[i]->setPosition(QPointF(column * (metrics.columnWidth + 12), row * (rowHeight + 12)));
            items[i]->setSize(QSizeF(metrics.columnWidth, rowHeight));
        }
    });
    report("UniformGrid placing 600 tiles", place, floor, calls);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    glowFrames();
    sweepFrames();
    gridPlacement();
    return 0;
}

// Symbols parsed on a thread of their own while the main thread draws them.
#include "Corvick/UI/Kit/SymbolIcon.hpp"

#include <QDir>
#include <gtest/gtest.h>

#include <thread>

namespace SymbolIconTestsFile {
namespace {

using namespace Corvick::Kit;

bool drawsSomething(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

TEST(SymbolIcon, SymbolsPreloadedOnAnotherThreadDrawOnTheMainThread)
{
    QStringList names;
    for (const QString &file :
         QDir(QStringLiteral(":/qt/qml/Corvick/Kit/Symbols")).entryList({QStringLiteral("*.svg")}))
        names.append(file.chopped(4));
    ASSERT_GT(names.size(), 10);

    // The main thread asks for the same symbols, in the opposite order, while they are parsed.
    std::thread preload(&SymbolIcon::preloadAll);
    QList<QImage> drawnMeanwhile;
    for (auto name = names.crbegin(); name != names.crend(); ++name)
        drawnMeanwhile.append(SymbolIcon::render(*name, 16, Qt::black));
    preload.join();

    for (qsizetype i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names.at(i).toStdString());
        const QImage drawn = SymbolIcon::render(names.at(i), 16, QColor(200, 30, 30));
        EXPECT_TRUE(drawsSomething(drawn));
        EXPECT_TRUE(drawsSomething(drawnMeanwhile.at(names.size() - 1 - i)));
    }
    // Nothing bundled under these names: nothing drawn.
    for (const QString &name : {QStringLiteral("no.such.symbol"), QStringLiteral("../Symbols/gear"), QString()})
        EXPECT_TRUE(SymbolIcon::render(name, 16, Qt::black).isNull()) << name.toStdString();
}

} // namespace
} // namespace SymbolIconTestsFile

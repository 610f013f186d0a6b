// Writes the application's icon, the brand emblem, as an SVG file: corvick-icon OUTPUT.svg
#include "Corvick/UI/Kit/BrandEmblem.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgGenerator>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2)
        return 1;
    QSvgGenerator generator;
    generator.setFileName(arguments.at(1));
    generator.setSize(QSize(512, 512));
    generator.setViewBox(QRect(0, 0, 512, 512));
    generator.setTitle(QStringLiteral("Corvick"));
    QPainter painter(&generator);
    painter.setRenderHint(QPainter::Antialiasing);
    Corvick::Kit::BrandEmblem::draw(&painter, 512);
    return painter.end() ? 0 : 1;
}

// The brand emblem as an icon that draws each size when asked, so only the sizes the platform
// takes are ever drawn.
#include "Corvick/App/ProgramIcon.hpp"

#include "Corvick/UI/Kit/BrandEmblem.hpp"

#include <QIconEngine>
#include <QPainter>

#include <algorithm>

namespace Corvick::ProgramIcon {

namespace {

class EmblemEngine final : public QIconEngine
{
public:
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        const qreal side = std::min(rect.width(), rect.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2);
        Kit::BrandEmblem::draw(painter, side);
        painter->restore();
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, image.rect(), mode, state);
        painter.end();
        return QPixmap::fromImage(std::move(image));
    }
    QIconEngine *clone() const override { return new EmblemEngine; }
    QString key() const override { return QStringLiteral("CorvickEmblem"); }
};

} // namespace

QIcon icon()
{
    return QIcon(new EmblemEngine);
}

} // namespace Corvick::ProgramIcon

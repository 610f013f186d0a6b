#include "Corvick/UI/Kit/KitHelpers.hpp"

#include "Corvick/UI/Kit/AvatarInitials.hpp"
#include "Corvick/UI/Kit/ButtonLook.hpp"
#include "Corvick/UI/Kit/CorvickDragRef.hpp"
#include "Corvick/UI/Kit/SourceLook.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

namespace Corvick::Kit {

namespace {
const SpringConstants buttonPress = springFor(0.22, 0.6);
const SpringConstants iconPress = springFor(0.22, 0.55);
} // namespace

KitHelpers::KitHelpers(QObject *parent)
    : QObject(parent)
{
}

KitHelpers *KitHelpers::create(QQmlEngine *, QJSEngine *)
{
    static KitHelpers *helpers = new KitHelpers(QCoreApplication::instance());
    QQmlEngine::setObjectOwnership(helpers, QQmlEngine::CppOwnership);
    return helpers;
}

QString KitHelpers::initials(const QString &name) const
{
    return Avatar::initials(name);
}

QString KitHelpers::sourceSymbol(const QString &sourceWord) const
{
    const std::optional<Source> source = sourceFromWord(sourceWord);
    return source ? Kit::sourceSymbol(*source) : QString();
}

QVariantMap KitHelpers::dragData(const QString &kind, const QString &id) const
{
    return {{dragMimeType(), QString::fromUtf8(CorvickDragRef{kind, id}.encode())}};
}

QString KitHelpers::dragMimeType() const
{
    return QString::fromLatin1(CorvickDragRef::mimeType);
}
qreal KitHelpers::buttonSpring() const
{
    return buttonPress.spring;
}
qreal KitHelpers::buttonDamping() const
{
    return buttonPress.damping;
}
qreal KitHelpers::iconSpring() const
{
    return iconPress.spring;
}
qreal KitHelpers::iconDamping() const
{
    return iconPress.damping;
}

Type::Type(QObject *parent)
    : QObject(parent)
{
}

Type *Type::create(QQmlEngine *, QJSEngine *)
{
    static Type *type = new Type(QCoreApplication::instance());
    QQmlEngine::setObjectOwnership(type, QQmlEngine::CppOwnership);
    return type;
}

QFont Type::font(int pixelSize, bool semibold)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    return font;
}

QString Type::figures() const
{
    static const QString family = [] {
        const QFont ui = font(13, false);
        const QFontMetricsF metrics(ui);
        const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
        for (char digit = '1'; digit <= '9'; ++digit) {
            if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), zero)) {
                return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
            }
        }
        return ui.family();
    }();
    return family;
}

} // namespace Corvick::Kit

#include "Corvick/App/TextWarmUp.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QTextLayout>
#include <QTimer>

#include <array>
#include <utility>

namespace Corvick {

namespace {

// The shell's text: the sidebar's rows, counts and owner (its avatar's initials too) at 11 to 13
// pixels, regular and demi-bold, its destinations at 13 medium, the program's name at 15, and the page's
// title at 19 with the held folder's reason at 15.
constexpr std::array kShellFonts{
    std::pair{11, QFont::Normal},   std::pair{11, QFont::DemiBold}, std::pair{12, QFont::Normal},
    std::pair{12, QFont::DemiBold}, std::pair{13, QFont::Normal},   std::pair{13, QFont::Medium},
    std::pair{13, QFont::DemiBold}, std::pair{15, QFont::DemiBold}, std::pair{15, QFont::Normal},
    std::pair{19, QFont::DemiBold},
};

void load(int pixels, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    [[maybe_unused]] const qreal height = QFontMetricsF(font).height();
    // One line shaped, so the engine's shaping tables are read too.
    QTextLayout layout(QStringLiteral("Corvick Search"), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
}

} // namespace

void warmUpShellText(QObject *context)
{
    for (const auto &font : kShellFonts)
        QTimer::singleShot(0, context, [font] { load(font.first, font.second); });
}

} // namespace Corvick

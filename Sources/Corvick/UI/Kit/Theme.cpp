// Token values, alias resolution and the system colours of panels.
#include "Corvick/UI/Kit/Theme.hpp"

#include "CorvickCore/Platform/Appearance.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace Corvick::Kit {

namespace {

// One row of the colour table. Colours are 0xRRGGBB; source is the row a lookup reads, which for a
// token that is no alias is its own.
struct TokenValues
{
    const char *name;
    quint32 light;
    quint32 dark;
    Token source;
};

// Aliases carry no values of their own: they read their source's row.
constexpr std::array<TokenValues, tokenCount> tokens{{
    {"window", 0xEFEFEC, 0x161618, Token::window},
    {"canvas", 0xFFFFFF, 0x1F1F22, Token::canvas},
    {"group", 0xF6F6F3, 0x19191B, Token::group},
    {"line", 0xE3E3DE, 0x2D2D31, Token::line},
    {"line2", 0xECECE8, 0x28282C, Token::line2},
    {"ink", 0x17181A, 0xEDEDEF, Token::ink},
    {"ink2", 0x4E5057, 0xB4B5BC, Token::ink2},
    {"ink3", 0x6F7179, 0x8C8D96, Token::ink3},
    {"selected", 0xF1F1ED, 0x2A2A2E, Token::selected},
    {"primary", 0x17181A, 0xEDEDEF, Token::primary},
    {"onPrimary", 0xFFFFFF, 0x17181A, Token::onPrimary},
    {"agent", 0x0B8F63, 0x3CC48E, Token::agent},
    {"agentSoft", 0xE3F4EC, 0x15302A, Token::agentSoft},
    {"agentInk", 0x08643F, 0x7FE0B5, Token::agentInk},
    {"urgent", 0xD3312B, 0xFF6B63, Token::urgent},
    {"urgentSoft", 0xFCEBEA, 0x3A1D1C, Token::urgentSoft},
    {"wait", 0, 0, Token::ink2},
    {"waitSoft", 0, 0, Token::group},
    {"soon", 0, 0, Token::ink2},
    {"soonSoft", 0, 0, Token::group},
}};

// The enum value is the index, so the table's rows must stay in the order Token declares them. A
// value outside the table makes at() throw instead of reading past the end.
const TokenValues &row(Token token)
{
    return tokens.at(static_cast<std::size_t>(token));
}

// A palette is dark when its window colour is dark, the same test the fallback appearance uses.
bool paletteIsDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

} // namespace

Token tokenSource(Token token)
{
    return row(token).source;
}

QString tokenName(Token token)
{
    return QString::fromLatin1(row(token).name);
}

// Follows source for one step only, so an alias must name a token with values of its own: wait in
// dark reads ink2's row and gives 0xB4B5BC, not its own 0. fromRgb ignores alpha, which makes the
// six-digit values opaque.
QColor tokenColor(Token token, bool dark)
{
    const TokenValues &values = row(tokenSource(token));
    return QColor::fromRgb(dark ? values.dark : values.light);
}

SystemColors fixedSystemColors(bool dark)
{
    if (dark) {
        return {QColor(0x1E1E1E), QColor(0x3C3C3C), QColor(0x3584E4), QColor(255, 255, 255, 128)};
    }
    return {QColor(0xFFFFFF), QColor(0xD0D0D0), QColor(0x1C71D8), QColor(0, 0, 0, 128)};
}

Theme::Theme(QObject *parent)
    : QObject(parent)
{
    // systemColors() compares the palette with m_dark, so a change of appearance can change the
    // panel colours as well.
    connect(this, &Theme::darkChanged, this, &Theme::systemColorsChanged);
    // Only a GUI application has a palette to read; under a plain core application the theme
    // starts light.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        qGuiApp->installEventFilter(this);
        m_dark = paletteIsDark(QGuiApplication::palette());
    }
}

// Announces new panel colours but leaves m_dark alone; that moves through setDark(). The base
// class's result lets the event travel on to the application.
bool Theme::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange) {
        emit systemColorsChanged();
    }
    return QObject::eventFilter(watched, event);
}

Theme *Theme::instance()
{
    // The parent is read once, at creation, so the application object must exist before the first
    // call for it to own the theme.
    static Theme *theme = [] {
        auto *created = new Theme(QCoreApplication::instance());
        return created;
    }();
    return theme;
}

Theme *Theme::create(QQmlEngine *, QJSEngine *)
{
    Theme *theme = instance();
    // Without this an engine could take the returned object as its own and delete it while other
    // engines and C++ code still use it.
    QQmlEngine::setObjectOwnership(theme, QQmlEngine::CppOwnership);
    return theme;
}

void Theme::setDark(bool dark)
{
    if (m_pinned || dark == m_dark) {
        return;
    }
    m_dark = dark;
    emit darkChanged();
}

void Theme::pinAppearance(bool dark)
{
    // The pin is lifted for a moment because setDark() ignores calls while it is set; this also
    // lets a second pin replace the first.
    m_pinned = false;
    setDark(dark);
    m_pinned = true;
}

void Theme::setReduceMotion(bool reduce)
{
    if (reduce == m_reduceMotion) {
        return;
    }
    m_reduceMotion = reduce;
    emit reduceMotionChanged();
}

void Theme::follow(Appearance *source)
{
    // Runs on each report from source and once directly below for the starting state. It holds the
    // raw pointer, so source must be alive whenever it runs. A pinned appearance drops only the
    // dark half; Reduce Motion is still followed.
    const auto apply = [this, source] {
        const bool paletteDark =
            qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && paletteIsDark(QGuiApplication::palette());
        setDark(source->dark().value_or(paletteDark));
        setReduceMotion(source->reduceMotion());
    };
    source->watch(this, apply);
    apply();
}

SystemColors Theme::systemColors() const
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        return fixedSystemColors(m_dark);
    }
    const QPalette palette = QGuiApplication::palette();
    // Happens, for example, when dark is pinned on a light desktop: mixing in the palette would
    // put light panels on a dark screen.
    if (paletteIsDark(palette) != m_dark) {
        return fixedSystemColors(m_dark);
    }
    QColor secondary = palette.color(QPalette::WindowText);
    secondary.setAlphaF(0.5);
    return {palette.color(QPalette::Base), palette.color(QPalette::Mid), palette.color(QPalette::Highlight), secondary};
}

} // namespace Corvick::Kit

// The one palette every screen paints with: twenty colour tokens with a light and a dark value,
// the appearance and Reduce Motion flags they follow, and the system colours of panels.
#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <array>
#include <optional>

namespace Corvick {
class Appearance;
}

namespace Corvick::Kit {

// In declaration order; the last four are aliases of other tokens.
enum class Token {
    window,
    canvas,
    group,
    line,
    line2,
    ink,
    ink2,
    ink3,
    selected,
    primary,
    onPrimary,
    agent,
    agentSoft,
    agentInk,
    urgent,
    urgentSoft,
    wait,
    waitSoft,
    soon,
    soonSoft
};
inline constexpr int tokenCount = 20;

// The token whose values an alias takes (the token itself when it is not an alias).
[[nodiscard]] Token tokenSource(Token token);
// The token's name as screens write it ("window", "onPrimary", ...).
[[nodiscard]] QString tokenName(Token token);
// The opaque sRGB colour of a token in the light or the dark appearance.
[[nodiscard]] QColor tokenColor(Token token, bool dark);

// Colours of panels and section headers, which follow the desktop's own palette.
struct SystemColors
{
    QColor controlBackground; // fill of a panel
    QColor separator;         // a panel's hairline
    QColor accent;            // "Show all" links
    QColor secondaryText;     // counts beside section titles
};
// The fixed set used when the desktop palette disagrees with the appearance shown (a forced demo
// appearance), so a dark screen never gets a light palette's panels.
[[nodiscard]] SystemColors fixedSystemColors(bool dark);

// Every token name once, for the properties and getters below (moc expands it too). Kept out of
// the formatter, which moves the names between lines differently on each pass.
// clang-format off
#define CORVICK_THEME_TOKENS(X) \
    X(window) X(canvas) X(group) X(line) X(line2) X(ink) X(ink2) X(ink3) X(selected) X(primary) X(onPrimary) \
    X(agent) X(agentSoft) X(agentInk) X(urgent) X(urgentSoft) X(wait) X(waitSoft) X(soon) X(soonSoft)
// clang-format on

class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// @brief True while the dark appearance is shown.
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    /// @brief True when the desktop asks for reduced motion; every kit animation honours it.
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    /// @brief One colour per token, in the current appearance.
#define CORVICK_TOKEN_PROPERTY(name) Q_PROPERTY(QColor name READ name NOTIFY darkChanged)
    CORVICK_THEME_TOKENS(CORVICK_TOKEN_PROPERTY)
#undef CORVICK_TOKEN_PROPERTY
    /// @brief Panel fill: the desktop's base colour, or the fixed set under a forced appearance.
    Q_PROPERTY(QColor controlBackground READ controlBackground NOTIFY systemColorsChanged)
    /// @brief Panel hairline.
    Q_PROPERTY(QColor separator READ separator NOTIFY systemColorsChanged)
    /// @brief The desktop's accent (highlight) colour.
    Q_PROPERTY(QColor accent READ accent NOTIFY systemColorsChanged)
    /// @brief Secondary text: the desktop's text colour at half opacity.
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY systemColorsChanged)

public:
    // The one process-wide theme (created on first use, owned by the application object).
    static Theme *instance();
    // QML's factory: every engine (main window, tray window) shares the one instance.
    static Theme *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] bool dark() const
    {
        return m_dark;
    }
    // Follows the desktop; ignored once a demo appearance is pinned.
    void setDark(bool dark);
    [[nodiscard]] bool reduceMotion() const
    {
        return m_reduceMotion;
    }
    void setReduceMotion(bool reduce);
    // Pins the appearance for demo captures; later desktop changes no longer move it.
    void pinAppearance(bool dark);
    // Follows the desktop's settings: its colour scheme, else the palette's lightness; its Reduce
    // Motion.
    void follow(Appearance *source);

    [[nodiscard]] QColor color(Token token) const
    {
        return tokenColor(token, m_dark);
    }
#define CORVICK_TOKEN_GETTER(name)                                                                                     \
    [[nodiscard]] QColor name() const                                                                                  \
    {                                                                                                                  \
        return color(Token::name);                                                                                     \
    }
    CORVICK_THEME_TOKENS(CORVICK_TOKEN_GETTER)
#undef CORVICK_TOKEN_GETTER

    [[nodiscard]] SystemColors systemColors() const;
    [[nodiscard]] QColor controlBackground() const
    {
        return systemColors().controlBackground;
    }
    [[nodiscard]] QColor separator() const
    {
        return systemColors().separator;
    }
    [[nodiscard]] QColor accent() const
    {
        return systemColors().accent;
    }
    [[nodiscard]] QColor secondaryText() const
    {
        return systemColors().secondaryText;
    }

signals:
    void darkChanged();
    void reduceMotionChanged();
    void systemColorsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit Theme(QObject *parent = nullptr);
    bool m_dark = false;
    bool m_reduceMotion = false;
    bool m_pinned = false;
};

} // namespace Corvick::Kit

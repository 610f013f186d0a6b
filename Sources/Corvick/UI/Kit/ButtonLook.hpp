// How a kit button looks in each state: one function from (kind or tone, hot, pressed, enabled,
// reduce motion) to its colours, shadow, scale and opacity, and the QML object that binds it.
#pragma once

#include "Corvick/UI/Kit/Theme.hpp"

#include <QColor>
#include <QObject>
#include <QQmlEngine>

namespace Corvick::Kit {

class ButtonLook : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// @brief The text button's role (ignored when `icon` is true).
    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY changed)
    /// @brief True for the square icon button, whose looks follow `tone`.
    Q_PROPERTY(bool icon READ icon WRITE setIcon NOTIFY changed)
    /// @brief The icon button's tone.
    Q_PROPERTY(Tone tone READ tone WRITE setTone NOTIFY changed)
    /// @brief The pointer is over the button.
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY changed)
    /// @brief The button is held down.
    Q_PROPERTY(bool pressed READ pressed WRITE setPressed NOTIFY changed)
    /// @brief The button accepts input; a disabled button is never hot or pressed.
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    /// @brief hovered and enabled.
    Q_PROPERTY(bool hot READ hot NOTIFY changed)
    Q_PROPERTY(QColor fill READ fill NOTIFY changed)
    Q_PROPERTY(QColor text READ text NOTIFY changed)
    /// @brief Border colour; transparent when the button has none.
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    Q_PROPERTY(qreal borderWidth READ borderWidth NOTIFY changed)
    /// @brief The white hover wash; transparent when there is none.
    Q_PROPERTY(QColor tint READ tint NOTIFY changed)
    /// @brief Shadow opacity (black); 0 when there is no shadow.
    Q_PROPERTY(qreal shadowOpacity READ shadowOpacity NOTIFY changed)
    Q_PROPERTY(qreal shadowRadius READ shadowRadius NOTIFY changed)
    Q_PROPERTY(qreal shadowOffsetY READ shadowOffsetY NOTIFY changed)
    Q_PROPERTY(qreal scale READ scale NOTIFY changed)
    /// @brief True when the last change came from the pointer (hover, press), which eases; a change
    /// of appearance switches at once.
    Q_PROPERTY(bool animateColors READ animateColors NOTIFY animateColorsChanged)
    Q_PROPERTY(qreal opacity READ opacity NOTIFY changed)

public:
    enum Kind { Primary, Secondary, Ghost, Armed, Agent };
    Q_ENUM(Kind)
    enum Tone { Neutral, Done };
    Q_ENUM(Tone)

    // The resolved look; plain values so the rule can be tested without a window.
    struct Values
    {
        QColor fill;
        QColor text;
        QColor border; // transparent: none
        qreal borderWidth = 0;
        QColor tint; // transparent: none
        qreal shadowOpacity = 0;
        qreal shadowRadius = 0;
        qreal shadowOffsetY = 0;
        qreal scale = 1;
        qreal opacity = 1;
    };
    struct State
    {
        bool hovered = false;
        bool pressed = false;
        bool enabled = true;
        bool reduceMotion = false;
        bool dark = false;
    };
    [[nodiscard]] static Values textButton(Kind kind, State state);
    [[nodiscard]] static Values iconButton(Tone tone, State state);

    explicit ButtonLook(QObject *parent = nullptr);

    [[nodiscard]] Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    [[nodiscard]] bool icon() const { return m_icon; }
    void setIcon(bool icon);
    [[nodiscard]] Tone tone() const { return m_tone; }
    void setTone(Tone tone);
    [[nodiscard]] bool hovered() const { return m_state.hovered; }
    void setHovered(bool hovered);
    [[nodiscard]] bool pressed() const { return m_state.pressed; }
    void setPressed(bool pressed);
    [[nodiscard]] bool enabled() const { return m_state.enabled; }
    void setEnabled(bool enabled);
    [[nodiscard]] bool hot() const { return m_state.hovered && m_state.enabled; }

    [[nodiscard]] QColor fill() const { return m_values.fill; }
    [[nodiscard]] QColor text() const { return m_values.text; }
    [[nodiscard]] QColor border() const { return m_values.border; }
    [[nodiscard]] qreal borderWidth() const { return m_values.borderWidth; }
    [[nodiscard]] QColor tint() const { return m_values.tint; }
    [[nodiscard]] qreal shadowOpacity() const { return m_values.shadowOpacity; }
    [[nodiscard]] qreal shadowRadius() const { return m_values.shadowRadius; }
    [[nodiscard]] qreal shadowOffsetY() const { return m_values.shadowOffsetY; }
    [[nodiscard]] qreal scale() const { return m_values.scale; }
    [[nodiscard]] qreal opacity() const { return m_values.opacity; }
    [[nodiscard]] bool animateColors() const { return m_animateColors; }

signals:
    void changed();
    void animateColorsChanged();

private:
    // Recomputes the look; `fromPointer` says whether the colour change may ease.
    void update(bool fromPointer);

    Kind m_kind = Secondary;
    bool m_icon = false;
    Tone m_tone = Neutral;
    State m_state;
    Values m_values;
    bool m_animateColors = false;
};

// The press spring of the buttons as Qt's SpringAnimation takes it. A spring of response R and
// damping fraction z (angular frequency w = 2 pi / R, stiffness w^2, damping 2 z w, unit mass) has
// the poles -z w +- i w sqrt(1 - z^2). SpringAnimation steps every 16 ms: velocity += spring *
// distance - damping * velocity, then position += velocity * 0.016. Its constants are chosen so
// that stepped system has the continuous poles sampled every 16 ms; the plain products (w^2 * dt,
// 2 z w * dt) overshoot the curve by a fifth in the first steps.
struct SpringConstants
{
    qreal spring;
    qreal damping;
};
[[nodiscard]] SpringConstants springFor(qreal response, qreal dampingFraction);
inline constexpr qreal springStepSeconds = 0.016;

} // namespace Corvick::Kit

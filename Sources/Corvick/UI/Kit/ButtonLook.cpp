// The button look tables.
#include "Corvick/UI/Kit/ButtonLook.hpp"

#include <QtMath>

#include <cmath>

namespace Corvick::Kit {

namespace {
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}
} // namespace

ButtonLook::Values ButtonLook::textButton(Kind kind, State state)
{
    const bool hot = state.hovered && state.enabled;
    const bool pressed = state.pressed && state.enabled;
    const auto token = [&](Token t) { return tokenColor(t, state.dark); };
    Values v;
    bool hoverTint = false;
    switch (kind) {
    case Primary:
        v.text = token(Token::onPrimary);
        v.fill = token(Token::primary);
        hoverTint = true;
        break;
    case Secondary:
        v.text = token(Token::ink);
        v.fill = hot ? token(Token::selected) : token(Token::canvas);
        v.border = hot ? withAlpha(token(Token::ink3), 0.5) : token(Token::line);
        v.borderWidth = 1;
        break;
    case Ghost:
        v.text = hot ? token(Token::ink) : token(Token::ink2);
        v.fill = hot ? token(Token::selected) : QColor(Qt::transparent);
        break;
    case Armed:
        v.text = QColor(Qt::white);
        v.fill = token(Token::urgent);
        hoverTint = true;
        break;
    case Agent:
        v.text = token(Token::agentInk);
        v.fill = token(Token::agentSoft);
        hoverTint = true;
        break;
    }
    if (!v.border.isValid()) {
        v.border = Qt::transparent;
    }
    v.tint = hoverTint && hot ? withAlpha(Qt::white, pressed ? 0.04 : 0.10) : QColor(Qt::transparent);
    if (hot && !pressed && kind != Ghost) {
        v.shadowOpacity = 0.08;
        v.shadowRadius = 5;
        v.shadowOffsetY = 2;
    }
    v.scale = pressed && !state.reduceMotion ? 0.96 : 1.0;
    v.opacity = state.enabled ? 1.0 : 0.45;
    return v;
}

ButtonLook::Values ButtonLook::iconButton(Tone tone, State state)
{
    const bool hot = state.hovered && state.enabled;
    const bool pressed = state.pressed && state.enabled;
    const auto token = [&](Token t) { return tokenColor(t, state.dark); };
    Values v;
    v.borderWidth = 1;
    v.tint = Qt::transparent;
    if (!hot) {
        v.text = token(Token::ink2);
        v.fill = token(Token::canvas);
        v.border = token(Token::line);
    } else if (tone == Neutral) {
        v.text = token(Token::ink);
        v.fill = token(Token::selected);
        v.border = withAlpha(token(Token::ink3), 0.5);
    } else {
        v.text = token(Token::agentInk);
        v.fill = token(Token::agentSoft);
        v.border = withAlpha(token(Token::agent), 0.45);
    }
    if (hot && !pressed) {
        v.shadowOpacity = 0.08;
        v.shadowRadius = 4;
        v.shadowOffsetY = 2;
    }
    qreal scale = 1.0;
    if (pressed) {
        scale = 0.9;
    } else if (hot) {
        scale = 1.05;
    }
    v.scale = state.reduceMotion ? 1.0 : scale;
    v.opacity = state.enabled ? 1.0 : 0.45;
    return v;
}

ButtonLook::ButtonLook(QObject *parent)
    : QObject(parent)
{
    Theme *theme = Theme::instance();
    connect(theme, &Theme::darkChanged, this, [this] { update(false); });
    connect(theme, &Theme::reduceMotionChanged, this, [this] { update(false); });
    update(false);
}

void ButtonLook::update(bool fromPointer)
{
    // Announced before the colours, so a Behavior bound to it is already on or off when they change.
    if (fromPointer != m_animateColors) {
        m_animateColors = fromPointer;
        emit animateColorsChanged();
    }
    const Theme *theme = Theme::instance();
    m_state.dark = theme->dark();
    m_state.reduceMotion = theme->reduceMotion();
    m_values = m_icon ? iconButton(m_tone, m_state) : textButton(m_kind, m_state);
    emit changed();
}

#define CORVICK_SETTER(Name, member)                                                                                   \
    void ButtonLook::set##Name(decltype(member) value)                                                                 \
    {                                                                                                                  \
        if (member == value) {                                                                                         \
            return;                                                                                                    \
        }                                                                                                              \
        member = value;                                                                                                \
        update(true);                                                                                                  \
    }
CORVICK_SETTER(Kind, m_kind)
CORVICK_SETTER(Icon, m_icon)
CORVICK_SETTER(Tone, m_tone)
CORVICK_SETTER(Hovered, m_state.hovered)
CORVICK_SETTER(Pressed, m_state.pressed)
CORVICK_SETTER(Enabled, m_state.enabled)
#undef CORVICK_SETTER

SpringConstants springFor(qreal response, qreal dampingFraction)
{
    const qreal omega = 2 * M_PI / response;
    const qreal decay = dampingFraction * omega * springStepSeconds;
    const qreal turn = omega * std::sqrt(1 - dampingFraction * dampingFraction) * springStepSeconds;
    // The stepped system's determinant is 1 - damping and its trace 2 - damping - spring * dt.
    const qreal damping = 1 - std::exp(-2 * decay);
    const qreal spring = (2 - damping - 2 * std::exp(-decay) * std::cos(turn)) / springStepSeconds;
    return {spring, damping};
}

} // namespace Corvick::Kit

// Initials, project labels, button looks and the press spring.
#include "Corvick/UI/Kit/AvatarInitials.hpp"
#include "Corvick/UI/Kit/ButtonLook.hpp"
#include "Corvick/UI/Kit/ProjectShortName.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace KitRulesTestsFile {
namespace {

using namespace Corvick;
using namespace Corvick::Kit;

// Checks the kit's rules as plain values, with no window or QML page. Tables pair inputs with
// expected initials, project labels and button looks; the looks come from static functions that
// take a kind or tone and a State. A ButtonLook object is then tested on top of them, drawing its
// dark setting from the shared Theme, which must be light when that test starts and is returned to
// light at its end. Last, the press spring is stepped by hand and compared with the exact curve.
TEST(AvatarInitials, Table)
{
    // Initials come from the first two words that start with a letter: "123" is skipped, so "123
    // Main Street" gives MS, and "(Jane" gives nothing. Runs of spaces make no empty words.
    // Upper-casing may lengthen a letter, as ß becomes SS, so a result can exceed two characters.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Jane Doe"), QStringLiteral("JD")},
        {QStringLiteral("jane  van doe"), QStringLiteral("JV")},
        {QStringLiteral("O'Neil"), QStringLiteral("O")},
        {QStringLiteral("123 Main Street"), QStringLiteral("MS")},
        {QStringLiteral("(Jane)"), QString()},
        {QStringLiteral("(Jane Doe)"), QStringLiteral("D")},
        {QStringLiteral("Élodie Martin"), QStringLiteral("ÉM")},
        // A decomposed accent stays with its letter.
        {QStringLiteral("e\u0301lodie martin"), QStringLiteral("E\u0301M")},
        {QString(), QString()},
        // Only U+0020 splits: a tab keeps the words together.
        {QStringLiteral("Jane\tDoe Smith"), QStringLiteral("JS")},
        {QStringLiteral("  Ørjan   ßanne "), QStringLiteral("ØSS")},
        {QStringLiteral("李 小龙"), QStringLiteral("李小")},
    };
    for (const auto &[name, initials] : cases) {
        EXPECT_EQ(Avatar::initials(name), initials) << name.toStdString();
    }
}

TEST(ProjectShortName, Table)
{
    const QList<Project> projects{Project{QStringLiteral("oak"), QStringLiteral("Oak Street Remodel"), {}, {}, {}},
                                  Project{QStringLiteral("maple-ave"), QStringLiteral("maple avenue"), {}, {}, {}}};
    // A short id is upper-cased even when a project has that id, so "oak" gives OAK and not the
    // project's name. A longer id that matches exactly gives the name with its casing kept. The
    // match is case-sensitive: "Maple-Ave" finds no project and comes back unchanged.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, QString()},
        {QStringLiteral("oak"), QStringLiteral("OAK")},
        {QStringLiteral("e\u0301tud"), QStringLiteral("E\u0301TUD")}, // four graphemes, five units
        {QStringLiteral("maple-ave"), QStringLiteral("maple avenue")},
        {QStringLiteral("oak street"), QStringLiteral("Oak Street")},
        {QStringLiteral("OAK STREET"), QStringLiteral("Oak Street")},
        {QStringLiteral("Maple-Ave"), QStringLiteral("Maple-Ave")},
    };
    for (const auto &[id, label] : cases) {
        EXPECT_EQ(projectShortName(id, projects), label) << id.value_or(QStringLiteral("<none>")).toStdString();
    }
}

using State = ButtonLook::State;
// Expected colours are built from the fraction because QColor keeps alpha in 16 bits and compares
// it exactly. An 8-bit alpha of 26 would not equal 0.10.
QColor alpha(QColor c, qreal a)
{
    c.setAlphaF(a);
    return c;
}

TEST(ButtonLook, TextButtonKinds)
{
    const State rest{};
    // The flags are, in order, hovered, pressed, enabled, Reduce Motion and dark. The last is
    // false here, which is why expected colours are resolved for the light appearance.
    const State hot{true, false, true, false, false};
    const State hotPressed{true, true, true, false, false};
    const auto light = [](Token t) { return tokenColor(t, false); };

    // Kinds show hover in one of two ways: those with tint keep their fill and lay translucent
    // white over it, while the others change the fill itself.
    struct Case
    {
        ButtonLook::Kind kind;
        QColor text, restFill, hotFill;
        bool tint;
    };
    const Case cases[] = {
        {ButtonLook::Primary, light(Token::onPrimary), light(Token::primary), light(Token::primary), true},
        {ButtonLook::Secondary, light(Token::ink), light(Token::canvas), light(Token::selected), false},
        {ButtonLook::Ghost, light(Token::ink2), Qt::transparent, light(Token::selected), false},
        {ButtonLook::Armed, Qt::white, light(Token::urgent), light(Token::urgent), true},
        {ButtonLook::Agent, light(Token::agentInk), light(Token::agentSoft), light(Token::agentSoft), true},
    };
    for (const Case &c : cases) {
        const auto atRest = ButtonLook::textButton(c.kind, rest);
        const auto hovered = ButtonLook::textButton(c.kind, hot);
        const auto pressed = ButtonLook::textButton(c.kind, hotPressed);
        EXPECT_EQ(atRest.text, c.text) << c.kind;
        EXPECT_EQ(atRest.fill, c.restFill) << c.kind;
        EXPECT_EQ(hovered.fill, c.hotFill) << c.kind;
        // Only the alpha matters at rest, since a fully transparent tint shows nothing whatever
        // its other channels hold.
        EXPECT_EQ(atRest.tint.alpha(), 0) << c.kind;
        EXPECT_EQ(hovered.tint, c.tint ? alpha(Qt::white, 0.10) : QColor(Qt::transparent)) << c.kind;
        // A press replaces the hover tint, from 0.10 down to 0.04, and does not add to it; the
        // hover shadow goes as well, although the pointer is still over the button.
        EXPECT_EQ(pressed.tint, c.tint ? alpha(Qt::white, 0.04) : QColor(Qt::transparent)) << c.kind;
        EXPECT_EQ(atRest.shadowOpacity, 0) << c.kind;
        EXPECT_EQ(hovered.shadowOpacity, c.kind == ButtonLook::Ghost ? 0 : 0.08) << c.kind;
        EXPECT_EQ(pressed.shadowOpacity, 0) << c.kind;
        EXPECT_EQ(atRest.scale, 1);
        EXPECT_EQ(pressed.scale, 0.96);
        EXPECT_EQ(atRest.borderWidth, c.kind == ButtonLook::Secondary ? 1 : 0);
    }
    // The table compares border widths only, so the border colour of a hovered secondary button is
    // checked here, as is the ghost text, which darkens from ink2 to ink.
    EXPECT_EQ(ButtonLook::textButton(ButtonLook::Secondary, hot).border, alpha(light(Token::ink3), 0.5));
    EXPECT_EQ(ButtonLook::textButton(ButtonLook::Ghost, hot).text, light(Token::ink));
    // Dark appearance: a primary button shows #17181A text on #EDEDEF.
    const auto dark = ButtonLook::textButton(ButtonLook::Primary, State{false, false, true, false, true});
    EXPECT_EQ(dark.text, QColor(0x17181A));
    EXPECT_EQ(dark.fill, QColor(0xEDEDEF));
}

TEST(ButtonLook, DisabledIsNeverHotOrPressedAndReduceMotionNeverScales)
{
    // Hovered and pressed are both set, so only the disabled flag keeps the look plain. The same
    // state when enabled would have a tint of 0.04 and a scale of 0.96.
    const auto disabled = ButtonLook::textButton(ButtonLook::Primary, State{true, true, false, false, false});
    EXPECT_EQ(disabled.tint.alpha(), 0);
    EXPECT_EQ(disabled.shadowOpacity, 0);
    EXPECT_EQ(disabled.scale, 1);
    EXPECT_EQ(disabled.opacity, 0.45);
    // Reduce Motion removes the scale but not the colour feedback: the pressed tint of 0.04
    // remains.
    const auto reduced = ButtonLook::textButton(ButtonLook::Primary, State{true, true, true, true, false});
    EXPECT_EQ(reduced.scale, 1);
    EXPECT_EQ(reduced.tint, alpha(Qt::white, 0.04));
    const auto iconReduced = ButtonLook::iconButton(ButtonLook::Done, State{true, false, true, true, false});
    EXPECT_EQ(iconReduced.scale, 1);
    EXPECT_EQ(iconReduced.fill, tokenColor(Token::agentSoft, false));
}

TEST(ButtonLook, IconButtonStates)
{
    const auto light = [](Token t) { return tokenColor(t, false); };
    struct Case
    {
        ButtonLook::Tone tone;
        State state;
        QColor glyph, fill, border;
        qreal scale, shadow;
    };
    // A tone shows only while the button is hot. The second row is a hovered but disabled Done
    // button, and its colours equal those of Neutral at rest. Hover grows an icon button to 1.05,
    // and a press shrinks it to 0.9, further than the 0.96 of a text button.
    const Case cases[] = {
        {ButtonLook::Neutral, State{}, light(Token::ink2), light(Token::canvas), light(Token::line), 1, 0},
        {ButtonLook::Done, State{true, false, false, false, false}, light(Token::ink2), light(Token::canvas),
         light(Token::line), 1, 0},
        {ButtonLook::Neutral, State{true, false, true, false, false}, light(Token::ink), light(Token::selected),
         alpha(light(Token::ink3), 0.5), 1.05, 0.08},
        {ButtonLook::Done, State{true, false, true, false, false}, light(Token::agentInk), light(Token::agentSoft),
         alpha(light(Token::agent), 0.45), 1.05, 0.08},
        {ButtonLook::Done, State{true, true, true, false, false}, light(Token::agentInk), light(Token::agentSoft),
         alpha(light(Token::agent), 0.45), 0.9, 0},
    };
    for (const Case &c : cases) {
        const auto look = ButtonLook::iconButton(c.tone, c.state);
        EXPECT_EQ(look.text, c.glyph);
        EXPECT_EQ(look.fill, c.fill);
        EXPECT_EQ(look.border, c.border);
        EXPECT_EQ(look.borderWidth, 1);
        EXPECT_DOUBLE_EQ(look.scale, c.scale);
        EXPECT_EQ(look.shadowOpacity, c.shadow);
    }
    EXPECT_EQ(ButtonLook::iconButton(ButtonLook::Neutral, State{false, false, false, false, false}).opacity, 0.45);
}

TEST(ButtonLook, ObjectFollowsThemeAndInputs)
{
    ButtonLook look;
    look.setKind(ButtonLook::Primary);
    EXPECT_EQ(look.fill(), QColor(0x17181A));
    look.setHovered(true);
    EXPECT_TRUE(look.hot());
    // Hover is still set on the object, so hot must be worked out from both inputs and not stored
    // when the pointer arrives.
    look.setEnabled(false);
    EXPECT_FALSE(look.hot());
    EXPECT_EQ(look.opacity(), 0.45);
    // No setter of the look is called here, so the new fill shows that the object reads the Theme
    // itself. Being disabled changes its opacity, not its fill.
    Theme::instance()->setDark(true);
    EXPECT_EQ(look.fill(), QColor(0xEDEDEF));
    Theme::instance()->setDark(false);
}

// The spring constants, stepped the way SpringAnimation steps (16 ms, velocity += spring * distance
// - damping * velocity), follow the damped spring of response 0.22 s and damping fraction 0.6.
TEST(ButtonLook, PressSpringMatchesTheDampedSpringCurve)
{
    for (const double zeta : {0.6, 0.55}) {
        const SpringConstants constants = springFor(0.22, zeta);
        // A response of 0.22 s is the undamped period, so omega is about 28.6 per second. With
        // zeta 0.6 the damped rate is 0.8 of that. Zeta must stay below 1, or omegaD is zero or
        // not a number and the formula below fails.
        const double omega = 2 * M_PI / 0.22;
        const double omegaD = omega * std::sqrt(1 - zeta * zeta);
        double x = 0, v = 0;
        // At 16 ms a step, 25 steps cover 0.4 s, long enough for the spring to overshoot and
        // settle.
        for (int step = 1; step <= 25; ++step) {
            // Velocity is updated before position, and the position then uses the new velocity.
            // Swapping the two lines would step a different curve from the one the constants are
            // meant for.
            v = v + constants.spring * (1 - x) - constants.damping * v;
            x += v * springStepSeconds;
            const double t = step * springStepSeconds;
            // The exact response of a spring released at rest from 0 towards 1. At t = 0 it gives
            // 1 - 1 * (1 + 0) = 0, the same start as x.
            const double exact =
                1 - std::exp(-zeta * omega * t) * (std::cos(omegaD * t) + zeta * omega / omegaD * std::sin(omegaD * t));
            // The tolerance is wide because coarse steps drift from the smooth curve in the fast
            // early part; the check after the loop is tighter, as the spring should have come to
            // rest by then.
            EXPECT_NEAR(x, exact, 0.12) << "zeta " << zeta << " t " << t;
        }
        EXPECT_NEAR(x, 1.0, 0.02);
    }
}

} // namespace
} // namespace KitRulesTestsFile

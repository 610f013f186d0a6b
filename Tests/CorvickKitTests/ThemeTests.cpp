// Theme tokens, aliases, system colours of panels, and how sources are shown.
#include "Corvick/UI/Kit/SourceLook.hpp"
#include "Corvick/UI/Kit/Theme.hpp"

#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace ThemeTestsFile {
namespace {

using namespace Corvick;
using namespace Corvick::Kit;

TEST(Theme, EveryTokenResolvesToItsLightAndDarkValue)
{
    struct Case
    {
        Token token;
        const char *name;
        quint32 light, dark;
    };
    const Case cases[] = {
        {Token::window, "window", 0xEFEFEC, 0x161618},       {Token::canvas, "canvas", 0xFFFFFF, 0x1F1F22},
        {Token::group, "group", 0xF6F6F3, 0x19191B},         {Token::line, "line", 0xE3E3DE, 0x2D2D31},
        {Token::line2, "line2", 0xECECE8, 0x28282C},         {Token::ink, "ink", 0x17181A, 0xEDEDEF},
        {Token::ink2, "ink2", 0x4E5057, 0xB4B5BC},           {Token::ink3, "ink3", 0x6F7179, 0x8C8D96},
        {Token::selected, "selected", 0xF1F1ED, 0x2A2A2E},   {Token::primary, "primary", 0x17181A, 0xEDEDEF},
        {Token::onPrimary, "onPrimary", 0xFFFFFF, 0x17181A}, {Token::agent, "agent", 0x0B8F63, 0x3CC48E},
        {Token::agentSoft, "agentSoft", 0xE3F4EC, 0x15302A}, {Token::agentInk, "agentInk", 0x08643F, 0x7FE0B5},
        {Token::urgent, "urgent", 0xD3312B, 0xFF6B63},       {Token::urgentSoft, "urgentSoft", 0xFCEBEA, 0x3A1D1C},
        {Token::wait, "wait", 0x4E5057, 0xB4B5BC},           {Token::waitSoft, "waitSoft", 0xF6F6F3, 0x19191B},
        {Token::soon, "soon", 0x4E5057, 0xB4B5BC},           {Token::soonSoft, "soonSoft", 0xF6F6F3, 0x19191B},
    };
    ASSERT_EQ(std::size(cases), std::size_t(tokenCount));
    for (const Case &c : cases) {
        EXPECT_EQ(tokenName(c.token), QLatin1String(c.name));
        EXPECT_EQ(tokenColor(c.token, false), QColor::fromRgb(c.light)) << c.name;
        EXPECT_EQ(tokenColor(c.token, true), QColor::fromRgb(c.dark)) << c.name;
        EXPECT_EQ(tokenColor(c.token, true).alpha(), 255);
    }
    // Aliases are their source, not copies; primary merely shares ink's values.
    EXPECT_EQ(tokenSource(Token::wait), Token::ink2);
    EXPECT_EQ(tokenSource(Token::soon), Token::ink2);
    EXPECT_EQ(tokenSource(Token::waitSoft), Token::group);
    EXPECT_EQ(tokenSource(Token::soonSoft), Token::group);
    EXPECT_EQ(tokenSource(Token::primary), Token::primary);
}

TEST(Theme, PropertiesFollowTheAppearanceOnOneSignal)
{
    Theme *theme = Theme::instance();
    theme->setDark(false);
    QSignalSpy changed(theme, &Theme::darkChanged);
    EXPECT_EQ(theme->property("canvas").value<QColor>(), QColor(0xFFFFFF));
    theme->setDark(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(theme->property("canvas").value<QColor>(), QColor(0x1F1F22));
    EXPECT_EQ(theme->property("onPrimary").value<QColor>(), QColor(0x17181A));
    EXPECT_EQ(theme->property("soonSoft").value<QColor>(), theme->property("group").value<QColor>());
    theme->setDark(true);
    EXPECT_EQ(changed.count(), 1);
    theme->setDark(false);
}

TEST(Theme, PanelsUseTheDesktopPaletteOnlyWhenItAgreesWithTheAppearance)
{
    Theme *theme = Theme::instance();
    theme->setDark(false);
    const QPalette palette = QGuiApplication::palette();
    ASSERT_LT(palette.color(QPalette::Window).lightness() < 128, 1); // offscreen's palette is light
    EXPECT_EQ(theme->controlBackground(), palette.color(QPalette::Base));
    EXPECT_EQ(theme->accent(), palette.color(QPalette::Highlight));
    EXPECT_EQ(theme->secondaryText().alpha(), 128);
    // A dark appearance over a light palette (a pinned demo appearance) takes the fixed dark set.
    theme->setDark(true);
    EXPECT_EQ(theme->controlBackground(), fixedSystemColors(true).controlBackground);
    EXPECT_EQ(theme->separator(), fixedSystemColors(true).separator);
    theme->setDark(false);
}

TEST(Theme, PinnedAppearanceIgnoresDesktopChanges)
{
    Theme *theme = Theme::instance();
    theme->pinAppearance(true);
    theme->setDark(false);
    EXPECT_TRUE(theme->dark());
    theme->pinAppearance(false);
    EXPECT_FALSE(theme->dark());
}

TEST(SourceLook, SymbolsAndFreshnessIdentifiers)
{
    const std::pair<Source, const char *> symbols[] = {
        {Source::imessage, "message"}, {Source::quo, "message"},  {Source::calendar, "calendar"},
        {Source::mail, "envelope"},    {Source::slack, "number"}, {Source::basecamp, "checklist"},
    };
    for (const auto &[source, symbol] : symbols) {
        EXPECT_EQ(sourceSymbol(source), QLatin1String(symbol));
    }
    const std::pair<const char *, std::optional<Source>> ids[] = {
        {"imessage", Source::imessage}, {"MeSsAgEs", Source::imessage}, {"quo", Source::quo},
        {"MAIL", Source::mail},         {"Slack", Source::slack},       {"basecamp", Source::basecamp},
        {"calendar", Source::calendar}, {"imessage ", std::nullopt},    {"", std::nullopt},
        {"contacts", std::nullopt},
    };
    for (const auto &[id, expected] : ids) {
        EXPECT_EQ(sourceForFreshnessID(QString::fromUtf8(id)), expected) << id;
    }
}

} // namespace
} // namespace ThemeTestsFile

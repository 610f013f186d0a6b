// Shared text rules.
#include "CorvickCore/Support/Foundation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace TextTestsFile {
namespace {

using namespace Corvick;

TEST(Text, GraphemesCountAndCutWholeClusters)
{
    const QString family = QStringLiteral("👨‍👩‍👧"); // one cluster, eight UTF-16 units
    const QString accented = QStringLiteral("e\u0301a");         // é as two code points, then a
    EXPECT_EQ(Text::graphemeCount(family + QStringLiteral("ab")), 3);
    EXPECT_EQ(Text::graphemeCount(accented), 2);
    EXPECT_EQ(Text::graphemeCount(QString()), 0);
    EXPECT_EQ(Text::graphemePrefix(family + QStringLiteral("ab"), 1), family);
    EXPECT_EQ(Text::graphemePrefix(accented, 1), QStringLiteral("e\u0301"));
    EXPECT_EQ(Text::graphemePrefix(accented, 9), accented);
    EXPECT_EQ(Text::graphemePrefix(accented, 0), QString());
}

// Outside text on a terminal: controls that move the cursor or turn the order of what follows are
// written as escapes; everything else, right-to-left letters included, stays.
TEST(Text, ControlsAndBidirectionalControlsAreMadeVisible)
{
    struct Case
    {
        QString text;
        QString escaped;
        QString kept; // with Lines::keep
    };
    const Case cases[] = {
        {QStringLiteral("plain text"), QStringLiteral("plain text"), QStringLiteral("plain text")},
        {QStringLiteral("a\x1b[2Jb\nc\td"), QStringLiteral("a\\x1b[2Jb\\x0ac\\x09d"),
         QStringLiteral("a\\x1b[2Jb\nc\td")},
        {QStringLiteral("\u0085\u009b"), QStringLiteral("\\x85\\x9b"), QStringLiteral("\\x85\\x9b")},
        {QStringLiteral("invoice_\u202Efdp.exe"), QStringLiteral("invoice_\\u202efdp.exe"),
         QStringLiteral("invoice_\\u202efdp.exe")},
        {QStringLiteral("\u202A\u202B\u202C\u202D"), QStringLiteral("\\u202a\\u202b\\u202c\\u202d"),
         QStringLiteral("\\u202a\\u202b\\u202c\\u202d")},
        {QStringLiteral("\u2066x\u2067y\u2068z\u2069"), QStringLiteral("\\u2066x\\u2067y\\u2068z\\u2069"),
         QStringLiteral("\\u2066x\\u2067y\\u2068z\\u2069")},
        {QStringLiteral("\u200E\u200F\u061C"), QStringLiteral("\\u200e\\u200f\\u061c"),
         QStringLiteral("\\u200e\\u200f\\u061c")},
        // Letters of right-to-left scripts, and the joiners beside the marks, are text.
        {QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 a\u200Db\u2065"),
         QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 a\u200Db\u2065"),
         QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 a\u200Db\u2065")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Text::visibleControls(c.text), c.escaped) << c.text.toStdString();
        EXPECT_EQ(Text::visibleControls(c.text, Text::Lines::keep), c.kept) << c.text.toStdString();
    }
}

TEST(Text, ContainsFoldsCaseAndNormalises)
{
    struct Case
    {
        QString haystack;
        QString needle;
        bool expected;
    };
    const Case cases[] = {
        {QStringLiteral("Hello World"), QStringLiteral("WORLD"), true},
        {QStringLiteral("ΟΔΥΣΣΕΥΣ"), QStringLiteral("οδυσσευς"), true}, // final sigma folds to sigma
        {QStringLiteral("Cafe\u0301"), QStringLiteral("CAFÉ"), true},   // NFC on both sides
        {QStringLiteral("anything"), QString(), false},                 // empty needle never matches
        {QString(), QString(), false},
        {QStringLiteral("abc"), QStringLiteral("abd"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Text::containsFolded(c.haystack, c.needle), c.expected)
            << c.haystack.toStdString() << " / " << c.needle.toStdString();
}

TEST(Text, TrimsDifferOnLineBreaks)
{
    const QString text = QStringLiteral("\u00a0\t x \n\u2003");
    EXPECT_EQ(Text::trimWhiteSpace(text), QStringLiteral("x"));
    EXPECT_EQ(Text::trimSpacesAndTabs(text), QStringLiteral("x \n"));
    EXPECT_EQ(Text::trimSpacesAndTabs(QStringLiteral("\n y\t")), QStringLiteral("\n y"));
    EXPECT_TRUE(Text::isBlank(QStringLiteral(" \n\u3000")));
    EXPECT_FALSE(Text::isBlank(QStringLiteral(" .")));
}

TEST(Text, OrdersByCodePoint)
{
    // U+FF61 is one UTF-16 unit, U+1F600 two surrogates (0xD83D): UTF-16 order puts the emoji first.
    EXPECT_TRUE(Text::lessUtf8(QStringLiteral("\uff61"), QStringLiteral("😀")));
    EXPECT_TRUE(Text::lessUtf8(QStringLiteral("ab"), QStringLiteral("abc")));
    EXPECT_EQ(Text::compareUtf8(QStringLiteral("x"), QStringLiteral("x")), 0);
    EXPECT_TRUE(Text::lessUtf8(QStringLiteral("Z"), QStringLiteral("a")));
}

TEST(Text, NumberTextMatchesTheStoredForm)
{
    struct Case
    {
        double value;
        const char *text;
    };
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {0.1, "0.1"},
        {1234.5678, "1234.5678"},
        {1e-4, "0.0001"},
        {1e-5, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {9007199254740991.0, "9007199254740991.0"},
        {9007199254740992.0, "9.007199254740992e+15"},
        {1e16, "1e+16"},
        {-42.0, "-42.0"},
        {1700000000.25, "1700000000.25"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {std::nan(""), "nan"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Text::numberText(c.value), QString::fromLatin1(c.text)) << c.text;
}

// The two other layouts: whole numbers without a fraction (JSON and connector values) and always
// fixed (an index's stored times); the JSON writer's own limit on top of the first.
TEST(Text, NumberTextWholeAndFixedForms)
{
    struct Case
    {
        double value;
        const char *whole;
        const char *fixed;
    };
    const Case cases[] = {
        {3.0, "3", "3.0"},
        {-0.0, "-0", "-0.0"},
        {0.5, "0.5", "0.5"},
        {1e-5, "1e-05", "0.00001"},
        {1e21, "1000000000000000000000", "1000000000000000000000.0"},
        {1700000000.25, "1700000000.25", "1700000000.25"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Text::numberText(c.value, Text::NumberForm::Whole), QString::fromLatin1(c.whole)) << c.whole;
        EXPECT_EQ(Text::numberText(c.value, Text::NumberForm::Fixed), QString::fromLatin1(c.fixed)) << c.fixed;
        EXPECT_EQ(Text::numberBytes(c.value, Text::NumberForm::Whole), QByteArray(c.whole)) << c.whole;
    }
    EXPECT_EQ(Foundation::Json::numberText(1e21), QByteArray("1000000000000000000000"));
    EXPECT_EQ(Foundation::Json::numberText(1e300), QByteArray("1e+300"));
    EXPECT_EQ(Foundation::Json::numberText(-0.0), QByteArray("-0"));
}

TEST(Text, IdentifiersAreUpperCaseUuids)
{
    const QString id = Text::newIdentifier();
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    EXPECT_NE(id, Text::newIdentifier());
    EXPECT_EQ(Text::sha256Hex("abc"),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

} // namespace
} // namespace TextTestsFile

// Deep links: only the exact form parses; building and parsing agree.
#include "CorvickCore/Domain/DeepLink.hpp"

#include <gtest/gtest.h>

namespace DeepLinkTestsFile {
namespace {

using namespace Corvick;
using Kind = DeepLink::Kind;

TEST(DeepLink, Parsing)
{
    struct Case
    {
        const char *url;
        std::optional<DeepLink> expected;
    };
    const Case cases[] = {
        {"corvick://loop/7E2B-11aa-X9", DeepLink{Kind::loop, QStringLiteral("7E2B-11aa-X9")}},
        {"CORVICK://person/p1", DeepLink{Kind::person, QStringLiteral("p1")}},
        {"Corvick://project/pm", DeepLink{Kind::project, QStringLiteral("pm")}},
        {"corvick://routine/r%20one", DeepLink{Kind::routine, QStringLiteral("r one")}},
        {"corvick://run/%E2%9C%93", DeepLink{Kind::run, QStringLiteral("✓")}},
        {"corvick://loop/a%2Fb", DeepLink{Kind::loop, QStringLiteral("a/b")}},
        {"corvick://loop/a/b", DeepLink{Kind::loop, QStringLiteral("a/b")}},
        {"corvick://loop/", std::nullopt},
        {"corvick://loop", std::nullopt},
        {"corvick://loop/abc?x=1", std::nullopt},
        {"corvick://loop/abc?", std::nullopt},
        {"corvick://loop/abc#top", std::nullopt},
        {"corvick://loop/abc#", std::nullopt},
        {"corvick://ann@loop/abc", std::nullopt},
        {"corvick://ann:pw@loop/abc", std::nullopt},
        {"corvick://loop:8080/abc", std::nullopt},
        {"corvick://thread/abc", std::nullopt},
        {"corvick://LOOP/abc", std::nullopt},
        {"corvick://Loop/abc", std::nullopt},
        {"https://loop/abc", std::nullopt},
        {"corvick:loop/abc", std::nullopt},
        {"corvick:/loop/abc", std::nullopt},
        {"corvick://loop/a%2", std::nullopt},
        {"corvick://loop/a%zz", std::nullopt},
        {"corvick://loop/%FF", std::nullopt}, // not UTF-8
        {"corvick://loop/%C3", std::nullopt}, // cut UTF-8
        {"corvick://loop/a b", std::nullopt}, // a blank must be escaped
        {"corvick://loop/a\"b", std::nullopt},
        {"://loop/abc", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DeepLink::parse(QString::fromUtf8(c.url)), c.expected) << c.url;
}

TEST(DeepLink, BuildingEscapesAllButLettersMarksAndNumbers)
{
    const DeepLink link{Kind::loop, QStringLiteral("job:1_a")};
    EXPECT_EQ(link.url(), QStringLiteral("corvick://loop/job%3A1%5Fa"));
    EXPECT_EQ(DeepLink::parse(link.url()), link);

    const QString ids[] = {QStringLiteral("a-b.c/d e~"), QStringLiteral("Café é ٣"), QStringLiteral("नमस्ते"),
                           QStringLiteral("😀%"), QStringLiteral("100%")};
    for (const QString &id : ids) {
        for (Kind kind : {Kind::loop, Kind::person, Kind::project, Kind::routine, Kind::run}) {
            const DeepLink original{kind, id};
            EXPECT_EQ(DeepLink::parse(original.url()), original) << original.url().toStdString();
        }
    }
    // Combining marks stay unescaped; the blank and the emoji do not.
    const DeepLink marked{Kind::run, QStringLiteral("e\u0301 😀")};
    EXPECT_EQ(marked.url(), QStringLiteral("corvick://run/e\u0301%20%F0%9F%98%80"));
}

} // namespace
} // namespace DeepLinkTestsFile

// The Markdown parser: front matter, headings and passages, fences, links and tags.
#include "VaultKit/MarkdownParser.hpp"

#include <gtest/gtest.h>

namespace MarkdownParserTestsFile {
namespace {

using namespace VaultKit;

// Feeds small Markdown texts to the parser and compares the whole result: title, aliases, tags,
// front matter, passages and links. The tests go through this helper, which takes UTF-8 literals
// and a file name that matters only where the title is checked. The expected values fix order,
// letter case and the difference between absent and empty, so they serve as the exact rules of the
// format. The last test leaves the parser and covers the JSON form in which front matter is
// written and read back.
ParsedNote parse(const char *text, const char *filename = "Note.md")
{
    return MarkdownParser::parse(QString::fromUtf8(text), QString::fromUtf8(filename));
}

// Comparing with the list this builds also checks order, so expected values must be written in the
// order the parser gives.
QStringList strings(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

// The tags are listed as the parser returns them: lower case, sorted and without repeats.
struct TagCase
{
    const char *text;
    QStringList tags;
};

class TagTest : public ::testing::TestWithParam<TagCase>
{
};

TEST_P(TagTest, ReadsTags)
{
    EXPECT_EQ(parse(GetParam().text).tags, GetParam().tags) << GetParam().text;
}

// A tag needs more than digits and slashes, so #2024 and #1/2 give nothing while #2024-05 counts.
// A # right after a letter, colon or slash starts no tag, but a backslash does not stop one. Front
// matter gives tags only through its tags key, not from a summary. There "[]" means no tags, while
// "[ ]" holds one empty item. Sorting goes by character code, which puts "émile" after "zeta".
INSTANTIATE_TEST_SUITE_P(
    Cases, TagTest,
    ::testing::Values(TagCase{"---\ntags: Work, home  #idea\n---\n", strings({"home", "idea", "work"})},
                      TagCase{"---\ntags: [Work, 'Home Office']\n---\n", strings({"home office", "work"})},
                      TagCase{"---\ntags: []\n---\n", {}}, TagCase{"---\ntags: [ ]\n---\n", strings({""})},
                      TagCase{"#2024 #1/2 #2024-05", strings({"2024-05"})},
                      TagCase{"C# a#b x:#y https://host/#frag", {}},
                      TagCase{"#Project/Alpha and #project/alpha", strings({"project/alpha"})},
                      TagCase{"## Ideas #later", strings({"later"})}, TagCase{"\\#escaped", strings({"escaped"})},
                      TagCase{"`#code` [[#Plan]] [[Note#x]] #real", strings({"real"})},
                      TagCase{"---\nsummary: about #x and [[Other]]\n---\nbody", {}},
                      // A combining accent stays part of the tag (the text is composed first).
                      TagCase{"#cafe\u0301", strings({"caf\u00e9"})},
                      TagCase{"#Zeta #alpha #Émile #zeta", strings({"alpha", "zeta", "\u00e9mile"})}));

TEST(MarkdownParser, FrontmatterForms)
{
    // The "- x" line follows a key that already has a value, and the list it starts replaces
    // "open".
    const ParsedNote note = parse("---\n"
                                  "aliases: [\"Plan, later\", Other]\n"
                                  "status: open\n"
                                  "- x\n"
                                  "title : spaced\n"
                                  " indented: ignored\n"
                                  "\tTabbed: kept\n"
                                  "empty:\n"
                                  "quoted: 'a b '\n"
                                  "---\n"
                                  "body",
                                  "Daily/2024-05-01.md");
    // The title is the file name without folder and extension. The "title " key below has no part
    // in it.
    EXPECT_EQ(note.title, QStringLiteral("2024-05-01"));
    // The comma inside the double quotes belongs to the alias and does not split it.
    EXPECT_EQ(note.aliases, strings({"Plan, later", "Other"}));
    EXPECT_EQ(note.frontmatter.value(QStringLiteral("status")), FrontmatterValue::list({QStringLiteral("x")}));
    // The key runs up to the colon and keeps its trailing space, so it must be looked up with that
    // space.
    EXPECT_EQ(note.frontmatter.value(QStringLiteral("title ")), FrontmatterValue::string(QStringLiteral("spaced")));
    // A line that starts with a space is not read as a key, but one that starts with a tab is, and
    // the tab stays in the key.
    EXPECT_FALSE(note.frontmatter.contains(QStringLiteral(" indented")));
    EXPECT_TRUE(note.frontmatter.contains(QStringLiteral("\tTabbed")));
    // A key without a value is an empty list, not an empty string.
    EXPECT_EQ(note.frontmatter.value(QStringLiteral("empty")), FrontmatterValue::list({}));
    EXPECT_EQ(note.frontmatter.value(QStringLiteral("quoted")), FrontmatterValue::string(QStringLiteral("a b ")));
    EXPECT_EQ(note.passages.size(), 1);
}

TEST(MarkdownParser, BlockListAndDelimiters)
{
    // "..." closes the block just as "---" does, and list items may be indented.
    EXPECT_EQ(parse("---\naliases:\n  - One\n  - Two\n...\n").aliases, strings({"One", "Two"}));
    // Not front matter: a trailing space on the opener, an unclosed block, a later "---".
    for (const char *text : {"--- \nkey: v\n---\n", "---\nkey: v\n", "x\n---\nkey: v\n---\n"}) {
        const ParsedNote note = parse(text);
        // A block that fails to qualify is not lost: its lines stay in the body as passage text.
        EXPECT_TRUE(note.frontmatter.isEmpty()) << text;
        ASSERT_EQ(note.passages.size(), 1) << text;
        EXPECT_TRUE(note.passages[0].text.contains(QStringLiteral("key: v"))) << text;
    }
    EXPECT_TRUE(parse("---\n---\nbody").frontmatter.isEmpty());
}

TEST(MarkdownParser, HeadingsAndPassages)
{
    // Plan and Empty have no text under them and leave no passage. A closing run of # is dropped
    // only after a space, so "C#" keeps its own. Seven #, an indent of four spaces, or no space
    // after the # make a line plain text. The carriage return after "intro" is dropped too.
    const ParsedNote note = parse("intro\r\n"
                                  "## Plan ##\n"
                                  "# Empty\n"
                                  "## C#\n"
                                  "text\n"
                                  "####### seven\n"
                                  "    # four spaces\n"
                                  "#tag line\n"
                                  "# \n"
                                  "last\n");
    ASSERT_EQ(note.passages.size(), 3);
    EXPECT_EQ(note.passages[0], (ParsedPassage{std::nullopt, 0, QStringLiteral("intro")}));
    EXPECT_EQ(note.passages[1], (ParsedPassage{QStringLiteral("C#"), 2,
                                               QStringLiteral("text\n####### seven\n    # four spaces\n#tag line")}));
    // A bare "# " is a heading with empty text at level 1, unlike text before any heading, which
    // has no heading and level 0.
    EXPECT_EQ(note.passages[2], (ParsedPassage{QString(), 1, QStringLiteral("last")}));
}

TEST(MarkdownParser, FencesHideHeadingsLinksAndTags)
{
    // Opened by four tildes, the fence is not closed by backticks or by three tildes. The line
    // with five closes it, even with a word after it, so "# After" is a heading again.
    const ParsedNote note = parse("~~~~\n# not a heading [[Hidden]] #hidden\n```\n~~~\n~~~~~ end\n# After\n[[Seen]]");
    ASSERT_EQ(note.passages.size(), 2);
    EXPECT_EQ(note.passages[0].heading, std::nullopt);
    // Fenced lines still belong to the passage text; only headings, links and tags in them are
    // ignored.
    EXPECT_EQ(note.passages[0].text, QStringLiteral("~~~~\n# not a heading [[Hidden]] #hidden\n```\n~~~\n~~~~~ end"));
    EXPECT_EQ(note.passages[1].heading, QStringLiteral("After"));
    ASSERT_EQ(note.links.size(), 1);
    EXPECT_EQ(note.links[0].target, QStringLiteral("Seen"));
    EXPECT_TRUE(note.tags.isEmpty());
    // An unclosed fence runs to the end.
    EXPECT_EQ(parse("```\n# x\n[[A]]").links.size(), 0);
}

TEST(MarkdownParser, WikiLinks)
{
    const ParsedNote note = parse("[[Note#Plan|the plan]] [[Note|A|B]] [[Note#a#b]] [[#Plan]] [[Note|]] ![[image.png]] "
                                  "`[[Code]]` [[Note]] [[Note]]");
    // Each entry is target, heading, label. The first # and the first | split the link, so later
    // ones stay in the text: "Note|A|B" has the label "A|B". "[[Note|]]" has an empty label rather
    // than none. Embeds count as links, code does not, and repeats are kept.
    const QList<WikiLink> expected{
        {QStringLiteral("Note"), QStringLiteral("Plan"), QStringLiteral("the plan")},
        {QStringLiteral("Note"), std::nullopt, QStringLiteral("A|B")},
        {QStringLiteral("Note"), QStringLiteral("a#b"), std::nullopt},
        {QString(), QStringLiteral("Plan"), std::nullopt},
        {QStringLiteral("Note"), std::nullopt, QString()},
        {QStringLiteral("image.png"), std::nullopt, std::nullopt},
        {QStringLiteral("Note"), std::nullopt, std::nullopt},
        {QStringLiteral("Note"), std::nullopt, std::nullopt},
    };
    EXPECT_EQ(note.links, expected);
    // Present-but-empty and absent are different.
    EXPECT_FALSE((WikiLink{QStringLiteral("N"), QString(), std::nullopt} ==
                  WikiLink{QStringLiteral("N"), std::nullopt, std::nullopt}));
}

TEST(MarkdownParser, FrontmatterJsonForm)
{
    Frontmatter frontmatter{{QStringLiteral("a"), FrontmatterValue::string(QStringLiteral("x"))},
                            {QStringLiteral("b"), FrontmatterValue::list({QStringLiteral("y"), QStringLiteral("z")})}};
    EXPECT_EQ(frontmatterFromJson(frontmatterJson(frontmatter)), frontmatter);
    EXPECT_EQ(frontmatterJson({}), QByteArray("{}"));
    // Keys beside "_0" inside the value are ignored, while the level above must hold exactly one
    // key, as the next cases show.
    EXPECT_EQ(frontmatterFromJson(R"({"k":{"list":{"_0":["a"]},"other":1}})").value(QStringLiteral("k")),
              FrontmatterValue::list({QStringLiteral("a")}));
    // No key and two keys fail with the same message, so the error is caught by hand to compare
    // its text.
    for (const char *bad : {R"({"k":{}})", R"({"k":{"string":{"_0":"a"},"list":{"_0":[]}}})"}) {
        try {
            (void)frontmatterFromJson(bad);
            // Reached only if decoding did not throw.
            ADD_FAILURE() << bad;
        } catch (const FrontmatterDecodeError &error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
    // One key is present but its content has the wrong shape: no "_0", a number in the list, an
    // array for a string, and last an array in place of the outer object. Only the error type is
    // checked here.
    for (const char *bad :
         {R"({"k":{"string":{}}})", R"({"k":{"list":{"_0":[1]}}})", R"({"k":{"string":{"_0":[]}}})", "[]"})
        EXPECT_THROW((void)frontmatterFromJson(bad), FrontmatterDecodeError) << bad;
}

} // namespace
} // namespace MarkdownParserTestsFile

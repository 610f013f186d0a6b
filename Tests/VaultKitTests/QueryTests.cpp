// The index queries: note lookup, backlinks, tags, ranked search, subject passages and paging.
#include "VaultTestSupport.hpp"

namespace QueryTestsFile {
namespace {

using namespace VaultKit;

class QueryTest : public VaultTest::VaultTest
{
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        write(QStringLiteral("Projects/Alpha.md"), "---\naliases: [Project A]\ntags: [Client/Big]\n---\nAlpha intro\n# "
                                                   "Scope\nRoof repair scope\n# Budget\nBudget "
                                                   "notes\n# Team\nTeam list\n# Dates\nDates list\n");
        write(QStringLiteral("Daily/2024-05-01.md"),
              "# Morning\nCalled about [[alpha.md]] today\n# Other\nUnrelated\n");
        write(QStringLiteral("Daily/2024-05-02.md"), "Met [[Projects/alpha|the project]] team #client\n");
        write(QStringLiteral("Zed.md"), "---\naliases: [Alpha]\ntags: [clientele]\n---\nZed note mentions roof\n");
        write(QStringLiteral("B/Same.md"), "b\n");
        write(QStringLiteral("A/Same.md"), "a\n");
        index = open();
        index->reindexAll();
    }

    std::shared_ptr<VaultIndex> index;
};

TEST_F(QueryTest, NoteLookupRanksTitleThenAliasThenPath)
{
    struct Case
    {
        const char *query;
        const char *expected; // relative path, or nullptr for none
    } cases[] = {
        {"  ALPHA ", "Projects/Alpha.md"},          // title beats Zed's alias "Alpha"
        {"project a", "Projects/Alpha.md"},         // alias
        {"projects/ALPHA.md", "Projects/Alpha.md"}, // relative path, ASCII case folded
        {"projects/alpha", nullptr},                // a path must be given in full
        {"same", "A/Same.md"},                      // equal titles: the smaller path
        {"   ", nullptr},
    };
    for (const Case &c : cases) {
        const auto note = index->note(QString::fromUtf8(c.query));
        if (!c.expected) {
            EXPECT_FALSE(note) << c.query;
            continue;
        }
        ASSERT_TRUE(note) << c.query;
        EXPECT_EQ(note->path, real(QString::fromUtf8(c.expected))) << c.query;
    }
    // An alias beats another note's path.
    write(QStringLiteral("Other.md"), "---\naliases: [B/Same.md]\n---\nother\n");
    index->reindexAll();
    const auto byAlias = index->note(QStringLiteral("b/same.md"));
    ASSERT_TRUE(byAlias);
    EXPECT_EQ(byAlias->path, real(QStringLiteral("Other.md")));
    const auto byAbsolutePath = index->note(real(QStringLiteral("B/Same.md")).toUpper());
    ASSERT_TRUE(byAbsolutePath) << "absolute path, ASCII case folded";
    EXPECT_EQ(byAbsolutePath->path, real(QStringLiteral("B/Same.md")));

    const auto alpha = index->note(real(QStringLiteral("Projects/Alpha.md")));
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->aliases, QStringList{QStringLiteral("Project A")});
    EXPECT_EQ(alpha->tags, QStringList{QStringLiteral("client/big")});
    EXPECT_EQ(alpha->frontmatter.value(QStringLiteral("aliases")),
              FrontmatterValue::list({QStringLiteral("Project A")}));
}

TEST_F(QueryTest, BacklinksAndTags)
{
    QStringList linking;
    for (const Note &note : index->backlinks(QStringLiteral("Alpha")))
        linking.append(note.title);
    // By the link key of the title and by the relative path without extension.
    EXPECT_EQ(linking, (QStringList{QStringLiteral("2024-05-01"), QStringLiteral("2024-05-02")}));
    const auto byFileName = index->backlinks(QStringLiteral("Alpha.md"));
    ASSERT_EQ(byFileName.size(), 1);
    EXPECT_EQ(byFileName[0].title, QStringLiteral("2024-05-01"));
    EXPECT_TRUE(index->backlinks(QStringLiteral(" ")).isEmpty());

    QStringList tagged;
    for (const Note &note : index->notes(QStringLiteral("#CLIENT")))
        tagged.append(note.title);
    EXPECT_EQ(tagged, (QStringList{QStringLiteral("2024-05-02"), QStringLiteral("Alpha")}));
}

TEST_F(QueryTest, SearchQuotesTermsAndNeverPassesSyntax)
{
    const auto hits = index->search(QStringLiteral("roof"), 10);
    ASSERT_EQ(hits.size(), 2);
    EXPECT_GT(hits[0].score, 0);
    EXPECT_GE(hits[0].score, hits[1].score);
    EXPECT_TRUE(hits[0].heading == QStringLiteral("Scope") || hits[1].heading == QStringLiteral("Scope"));
    for (const Passage &hit : hits)
        EXPECT_TRUE(hit.snippet.contains(QStringLiteral("roof"), Qt::CaseInsensitive)) << hit.snippet.toStdString();
    EXPECT_EQ(index->search(QStringLiteral("roof"), 1).size(), 1);
    // Every term is required; an apostrophe splits a word into two required terms.
    EXPECT_EQ(index->search(QStringLiteral("roof zed"), 10).size(), 1);
    EXPECT_TRUE(index->search(QStringLiteral("roof's"), 10).isEmpty());
    // Query syntax in the text is just separators: no error and no operator.
    for (const char *query : {"roof OR budget", "\"roof", "roof NEAR(zed)", "* ^roof", "roof AND NOT zed"})
        EXPECT_NO_THROW((void)index->search(QString::fromUtf8(query), 10)) << query;
    EXPECT_TRUE(index->search(QStringLiteral("roof OR budget"), 10).isEmpty());
    for (const char *query : {"?!", ""})
        EXPECT_TRUE(index->search(QString::fromUtf8(query), 10).isEmpty()) << query;
    EXPECT_TRUE(index->search(QStringLiteral("roof"), 0).isEmpty());
}

TEST_F(QueryTest, SearchBreaksEqualScoresByPathThenPositionAtTheLimit)
{
    // Notes indexed one at a time in reverse path order, so the index's own order is not the
    // path order; every passage holding "tie" scores the same.
    for (const char *name : {"Tie/D.md", "Tie/C.md", "Tie/B.md", "Tie/A.md"}) {
        write(QString::fromUtf8(name), "# One\ntie word\n# Two\ntie word\n");
        index->reindexAll();
    }
    QStringList found;
    for (const Passage &hit : index->search(QStringLiteral("tie"), 3))
        found.append(hit.path.section(QLatin1Char('/'), -1) + QLatin1Char(' ') + hit.heading.value_or(QString()));
    EXPECT_EQ(found.join(QStringLiteral(", ")), QStringLiteral("A.md One, A.md Two, B.md One"));
}

TEST_F(QueryTest, PassagesAboutASubject)
{
    const auto own = index->passages(QStringLiteral("Alpha"), 3);
    ASSERT_EQ(own.size(), 3);
    EXPECT_EQ(own[0].text, QStringLiteral("Alpha intro"));
    EXPECT_EQ(own[2].heading, QStringLiteral("Budget"));

    const auto all = index->passages(QStringLiteral("Project A"), 20);
    QStringList texts;
    for (const Passage &passage : all)
        texts.append(passage.text);
    // Own passages, then linking passages (only those that link), then search hits, none twice.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Alpha intro"), QStringLiteral("Roof repair scope"),
                                  QStringLiteral("Budget notes"), QStringLiteral("Team list"),
                                  QStringLiteral("Dates list"), QStringLiteral("Called about [[alpha.md]] today"),
                                  QStringLiteral("Met [[Projects/alpha|the project]] team #client")}));
    EXPECT_EQ(all[0].score, 0);
    EXPECT_TRUE(index->passages(QStringLiteral("x"), 0).isEmpty());
}

TEST_F(QueryTest, SnippetIsAGraphemePrefix)
{
    QByteArray text;
    for (int i = 0; i < 250; ++i)
        text += "x\xcc\x81"; // x + combining acute: one user-perceived character, two UTF-16 units
    write(QStringLiteral("long.md"), text + "\n");
    index->reindexAll();
    const auto passages = index->passages(QStringLiteral("long"), 1);
    ASSERT_EQ(passages.size(), 1);
    EXPECT_EQ(passages[0].snippet.size(), 480);
    // A full-text hit carries the module's snippet instead, cut with " … ".
    write(QStringLiteral("words.md"), QByteArray("start ").repeated(60) + "needle " + QByteArray("end ").repeated(60));
    index->reindexAll();
    const auto hits = index->search(QStringLiteral("needle"), 1);
    ASSERT_EQ(hits.size(), 1);
    EXPECT_TRUE(hits[0].snippet.contains(QStringLiteral("needle \u2026")) ||
                hits[0].snippet.contains(QStringLiteral(" \u2026 ")))
        << hits[0].snippet.toStdString();
    EXPECT_LT(hits[0].snippet.size(), hits[0].text.size());
}

} // namespace
} // namespace QueryTestsFile

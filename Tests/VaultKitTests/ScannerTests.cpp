// The scanner: glob translation, locating, the single-file test and the walk.
#include "VaultTestSupport.hpp"

#include "VaultKit/Models.hpp"
#include "VaultKit/Scanner.hpp"

#include <QFile>

namespace ScannerTestsFile {
namespace {

using namespace VaultKit;

struct GlobCase
{
    const char *pattern;
    const char *path;
    bool matches;
};

class GlobTest : public ::testing::TestWithParam<GlobCase>
{
};

TEST_P(GlobTest, MatchesWholePathIgnoringCase)
{
    const GlobCase &c = GetParam();
    EXPECT_EQ(VaultScanner::matches(QString::fromUtf8(c.path), QString::fromUtf8(c.pattern)), c.matches)
        << c.pattern << " vs " << c.path;
}

INSTANTIATE_TEST_SUITE_P(Cases, GlobTest,
                         ::testing::Values(GlobCase{"**/*.md", "a.md", true}, GlobCase{"**/*.md", "x/y/a.md", true},
                                           GlobCase{"**/*.md", ".hidden.md", true}, GlobCase{"*.md", "a.md", true},
                                           GlobCase{"*.md", "x/a.md", false}, GlobCase{"**/*.md", "a.mdx", false},
                                           GlobCase{"templates/**", "Templates/Weekly.md", true},
                                           GlobCase{"templates/**", "x/templates/y.md", false},
                                           GlobCase{"/a.md", "a.md", false}, GlobCase{"?.md", "ab.md", false},
                                           GlobCase{"a?c.md", "a/c.md", false}, GlobCase{"a?c.md", "abc.md", true},
                                           // Regex characters and a quote terminator are literals.
                                           GlobCase{"a+(b)\\E.md", "a+(b)\\E.md", true},
                                           GlobCase{"a.md", "aXmd", false}, GlobCase{"docs/**", "docs/", true}));

class ScannerTest : public VaultTest::VaultTest
{
};

TEST_F(ScannerTest, SingleFileTest)
{
    write(QStringLiteral("Notes/Plan.MD"), "x");
    write(QStringLiteral("Plan.markdown"), "x");
    write(QStringLiteral("templates/T.md"), "x");
    QDir().mkpath(vault(QStringLiteral("Old.md")));
    write(QStringLiteral("outside.md"), "x");
    QFile::rename(vault(QStringLiteral("outside.md")), path(QStringLiteral("outside.md")));
    const VaultScanner scanner(config());
    const auto plan = scanner.file(vault(QStringLiteral("Notes/../Notes/Plan.MD")));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->url, real(QStringLiteral("Notes/Plan.MD")));
    EXPECT_EQ(plan->relative, QStringLiteral("Notes/Plan.MD"));
    EXPECT_EQ(plan->size, 1);
    EXPECT_GT(plan->mtime, 0);
    for (const char *refused : {"Plan.markdown", "templates/T.md", "Old.md", "missing.md", "../outside.md"})
        EXPECT_FALSE(scanner.file(vault(QString::fromUtf8(refused)))) << refused;
    EXPECT_FALSE(VaultScanner(VaultConfig({vault()}, {}, {}, {})).file(vault(QStringLiteral("Notes/Plan.MD"))));
}

TEST_F(ScannerTest, LinksAndOverlappingRoots)
{
    write(QStringLiteral("a/in.md"), "x");
    write(QStringLiteral("a/sub/deep.md"), "x");
    QDir().mkpath(path(QStringLiteral("elsewhere")));
    CorvickTest::writeFile(path(QStringLiteral("elsewhere/out.md")), "x");
    QFile::link(path(QStringLiteral("elsewhere/out.md")), vault(QStringLiteral("leak.md")));
    QFile::link(vault(QStringLiteral("a/in.md")), vault(QStringLiteral("alias.md")));
    QFile::link(path(QStringLiteral("elsewhere")), vault(QStringLiteral("linkedDir")));

    // The inner root comes first, so it claims its files.
    const VaultScanner scanner(VaultConfig({vault(QStringLiteral("a")), vault()}, {QStringLiteral("**/*.md")}, {}, {}));
    QStringList found;
    for (const ScannedFile &file : scanner.scan())
        found.append(file.relative + QLatin1Char('@') + QFileInfo(file.root).fileName());
    EXPECT_EQ(found, (QStringList{QStringLiteral("in.md@a"), QStringLiteral("sub/deep.md@a")}));

    // A root given through ".." and a link is stored as the real folder.
    QFile::link(vault(), path(QStringLiteral("vaultLink")));
    const VaultConfig linked({path(QStringLiteral("vaultLink/a/..")), vault()}, {}, {}, {});
    EXPECT_EQ(linked.roots, (QStringList{real(QString()).chopped(1), real(QString()).chopped(1)}));
    // A target written through the link is not under the stored root.
    EXPECT_TRUE(VaultScanner(config()).scan(path(QStringLiteral("vaultLink/a"))).isEmpty());
}

TEST_F(ScannerTest, WalkPrunesExcludedFoldersAndOrdersByPath)
{
    write(QStringLiteral("b.md"), "x");
    write(QStringLiteral("A.md"), "x");
    write(QStringLiteral(".obsidian/workspace.md"), "x");
    write(QStringLiteral("x/templates/y.md"), "x");
    write(QStringLiteral("drafts/d.md"), "x");
    const VaultScanner scanner(VaultConfig({vault()}, {QStringLiteral("**/*.md")},
                                           {QStringLiteral(".obsidian/**"), QStringLiteral("drafts/")}, {}));
    QStringList found;
    for (const ScannedFile &file : scanner.scan())
        found.append(file.relative);
    EXPECT_EQ(found, (QStringList{QStringLiteral("A.md"), QStringLiteral("b.md"), QStringLiteral("x/templates/y.md")}));
    // "drafts/" prunes the walk but does not refuse the file as a target.
    EXPECT_EQ(scanner.scan(vault(QStringLiteral("drafts/d.md"))).size(), 1);
    EXPECT_TRUE(scanner.scan(vault(QStringLiteral("gone.md"))).isEmpty());
}

TEST_F(ScannerTest, MissingRootFailsWholeScan)
{
    const VaultScanner scanner(
        VaultConfig({vault(), path(QStringLiteral("missing"))}, {QStringLiteral("**/*.md")}, {}, {}));
    try {
        (void)scanner.scan();
        FAIL() << "scan of a missing root succeeded";
    } catch (const VaultFileError &error) {
        EXPECT_EQ(error.code(), ENOENT);
    }
}

} // namespace
} // namespace ScannerTestsFile

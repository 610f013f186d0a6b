// Append-only write-back: placement, the unified diff, and the guarded atomic apply.
#include "VaultTestSupport.hpp"

#include <sys/stat.h>

namespace WriteBackTestsFile {
namespace {

using namespace VaultKit;

class WriteBackTest : public VaultTest::VaultTest
{
protected:
    // Puts one note on disk and indexes it, so that proposeAppend can find it by name. A failed
    // ASSERT inside write() returns only from write(), so the indexing still runs.
    std::shared_ptr<VaultIndex> indexWith(const QString &relative, const QByteArray &content)
    {
        write(relative, content);
        auto index = open();
        index->reindexAll();
        return index;
    }
};

TEST_F(WriteBackTest, WorkedExample)
{
    auto index = indexWith(QStringLiteral("Log.md"), "# Log\nfirst\n");
    // The note is named without its extension and the heading without its hash sign.
    const VaultDiff diff = index->proposeAppend(QStringLiteral("Log"), QStringLiteral("Log"), QStringLiteral("second"));
    EXPECT_EQ(diff.path, real(QStringLiteral("Log.md")));
    EXPECT_EQ(diff.newContent, QStringLiteral("# Log\nfirst\n\nsecond\n"));
    // Both old lines are kept as context, giving -1,2; the separating empty line and the new text
    // bring the new side to four lines, +1,4.
    EXPECT_EQ(diff.unifiedDiff,
              QStringLiteral("--- a/Log.md\n+++ b/Log.md\n@@ -1,2 +1,4 @@\n # Log\n first\n+\n+second\n"));
    // The hash covers the note as it was before the append, which lets a later change to the file
    // be noticed.
    EXPECT_EQ(diff.originalHash, digest("# Log\nfirst\n"));
}

struct PlacementCase
{
    const char *name;
    const char *note;
    const char *heading; // nullptr: no heading
    const char *text;
    const char *expected;
};

// The fixture already brings in the ::testing::Test base, so only the parameter interface is
// added; TestWithParam would bring in a second one.
class PlacementTest : public WriteBackTest, public ::testing::WithParamInterface<PlacementCase>
{
};

TEST_P(PlacementTest, NewContent)
{
    const PlacementCase &c = GetParam();
    auto index = indexWith(QStringLiteral("n.md"), c.note);
    // No heading means the end of the note. A heading that is given but not found is different: it
    // is added there as a new level-two heading.
    const auto heading = c.heading ? std::optional<QString>(QString::fromUtf8(c.heading)) : std::nullopt;
    EXPECT_EQ(index->proposeAppend(QStringLiteral("n"), heading, QString::fromUtf8(c.text)).newContent,
              QString::fromUtf8(c.expected))
        << c.name;
}

// "  plan " matches "## Plan ##" because case, outer spaces and closing hashes do not count. A
// section runs to the next heading of the same or a higher level, so "## A1" stays inside "# A"
// and "# B" ends it. An empty last line already serves as the separator, and the text's trailing
// newlines shrink to one: "a\n\n" plus "x\n\n\n" gives "a\n\nx\n".
INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementTest,
    ::testing::Values(PlacementCase{"case and spaces", "## Plan ##\na\n## Next\nb\n", "  plan ", "x",
                                    "## Plan ##\na\n\nx\n\n## Next\nb\n"},
                      PlacementCase{"deeper heading belongs to the section", "# A\na\n## A1\nb\n\n# B\nc\n", "A", "x",
                                    "# A\na\n## A1\nb\n\nx\n\n# B\nc\n"},
                      PlacementCase{"heading in a fence is not found", "```\n# Log\n```\nend", "Log", "x",
                                    "```\n# Log\n```\nend\n\n## Log\n\nx\n"},
                      PlacementCase{"heading in front matter is not found", "---\n# Log\n---\nbody\n", "Log", "x",
                                    "---\n# Log\n---\nbody\n\n## Log\n\nx\n"},
                      PlacementCase{"heading is the last line", "# Log", "log", "x", "# Log\n\nx\n"},
                      PlacementCase{"no heading, empty last line", "a\n\n", nullptr, "x\n\n\n", "a\n\nx\n"},
                      PlacementCase{"empty note", "", "Memory", "x", "## Memory\n\nx\n"},
                      PlacementCase{"text of newlines only", "a\n", nullptr, "\n\n", "a\n\n"},
                      PlacementCase{"CRLF note keeps CRLF", "# Log\r\nfirst\r\n", "Log", "one\ntwo",
                                    "# Log\r\nfirst\r\n\r\none\r\ntwo\r\n"}),
    [](const auto &info) {
        // GoogleTest takes only letters, digits and underscores here, so "empty note" becomes
        // "empty_note". Names must stay distinct after this, as duplicates are rejected.
        std::string name = info.param.name;
        // The cast matters because isalnum is undefined for negative char values.
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST_F(WriteBackTest, DiffEdges)
{
    // An empty original has no lines, so its side of the hunk is written as -0,0.
    EXPECT_EQ(appendDiff(QString(), QStringLiteral("## M\n\nx\n"), QStringLiteral("n.md")),
              QStringLiteral("--- a/n.md\n+++ b/n.md\n@@ -0,0 +1,3 @@\n+## M\n+\n+x\n"));
    // A last line without a newline differs from the same line with one, so b is removed and added
    // again, with the marker after the removed one. The old side counts a and b, the new side a,
    // b, the empty line and x.
    EXPECT_EQ(
        appendDiff(QStringLiteral("a\nb"), QStringLiteral("a\nb\n\nx\n"), QStringLiteral("n.md")),
        QStringLiteral("--- a/n.md\n+++ b/n.md\n@@ -1,2 +1,4 @@\n a\n-b\n\\ No newline at end of file\n+b\n+\n+x\n"));
}

TEST_F(WriteBackTest, ApplyWritesKeepsModeAndReindexes)
{
    auto index = indexWith(QStringLiteral("Log.md"), "# Log\nfirst\n");
    // 0640 differs from the 0644 a new file gets under the common umask 022, so a replacement that
    // lost the mode would show.
    ASSERT_EQ(::chmod(QFile::encodeName(vault(QStringLiteral("Log.md"))).constData(), 0640), 0);
    const VaultDiff diff = index->proposeAppend(QStringLiteral("Log"), QStringLiteral("Log"), QStringLiteral("second"));
    // Proposed from the same content as `diff`, so it is out of date once that one is applied.
    const VaultDiff stale = index->proposeAppend(QStringLiteral("Log"), std::nullopt, QStringLiteral("other"));
    const AppliedDiff applied = index->apply(diff);
    EXPECT_TRUE(applied.reindexed());
    EXPECT_EQ(CorvickTest::readFile(vault(QStringLiteral("Log.md"))), QByteArray("# Log\nfirst\n\nsecond\n"));
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(vault(QStringLiteral("Log.md"))).constData(), &info), 0);
    // The mask drops the file type bits and keeps the permissions with the setuid, setgid and
    // sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(index->search(QStringLiteral("second"), 5).size(), 1);
    // Hidden files are listed too, so a temporary file left beside the note would fail this.
    EXPECT_EQ(QDir(vault()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Log.md")});
    try {
        index->apply(stale);
        FAIL();
    } catch (const VaultError &error) {
        EXPECT_EQ(error.kind(), VaultError::Kind::ChangedSinceProposed);
    }
}

TEST_F(WriteBackTest, RefusalsWriteNothing)
{
    auto index = indexWith(QStringLiteral("Log.md"), "# Log\n");
    // These bytes are not valid UTF-8. The note can still be found by name after indexing, so the
    // proposal fails on its content and not as a missing note.
    write(QStringLiteral("bad.md"), "\xff\xfe");
    index->reindexAll();
    // Turns the outcome into a number: the error's kind, or -1 when nothing was thrown. Any other
    // exception passes through and fails the test.
    const auto kindOf = [&](auto call) {
        try {
            call();
        } catch (const VaultError &error) {
            return int(error.kind());
        }
        return -1;
    };
    EXPECT_EQ(kindOf([&] { index->proposeAppend(QStringLiteral("nothing"), std::nullopt, QStringLiteral("x")); }),
              int(VaultError::Kind::NoteNotFound));
    EXPECT_EQ(kindOf([&] { index->proposeAppend(QStringLiteral("bad"), std::nullopt, QStringLiteral("x")); }),
              int(VaultError::Kind::InvalidUTF8));
    VaultDiff diff = index->proposeAppend(QStringLiteral("Log"), std::nullopt, QStringLiteral("x"));
    // Only the path is changed; content and hash stay those of a valid proposal, so the refusal
    // must come from the path.
    VaultDiff text = diff;
    text.path = vault(QStringLiteral("Log.txt"));
    EXPECT_EQ(kindOf([&] { index->apply(text); }), int(VaultError::Kind::NotMarkdown));
    VaultDiff upper = diff;
    upper.path = vault(QStringLiteral("LOG.MD"));
    EXPECT_EQ(kindOf([&] { index->apply(upper); }), int(VaultError::Kind::OutsideVault)); // passes the extension test

    // The note replaced by a link to a file outside the vault: nothing outside is written.
    CorvickTest::writeFile(path(QStringLiteral("secret.md")), "# Log\n");
    QFile::remove(vault(QStringLiteral("Log.md")));
    QFile::link(path(QStringLiteral("secret.md")), vault(QStringLiteral("Log.md")));
    // The outside file holds the same bytes as the original note, so the hash still matches and
    // only the check of the real location can refuse this.
    EXPECT_EQ(kindOf([&] { index->apply(diff); }), int(VaultError::Kind::OutsideVault));
    EXPECT_EQ(CorvickTest::readFile(path(QStringLiteral("secret.md"))), QByteArray("# Log\n"));
}

TEST_F(WriteBackTest, ReindexFailureAfterTheWriteIsReportedApart)
{
    auto index = indexWith(QStringLiteral("Log.md"), "# Log\n");
    const VaultDiff diff = index->proposeAppend(QStringLiteral("Log"), std::nullopt, QStringLiteral("x"));
    // Set after the first indexing, which has to succeed; from here on each call of the hook
    // throws.
    index->beforeRead = [](const QString &) { throw std::runtime_error("index busy"); };
    const AppliedDiff applied = index->apply(diff);
    EXPECT_FALSE(applied.reindexed());
    // apply() returns normally and carries the indexing error in its result, so a caller can tell
    // it from a refusal, where nothing was written.
    EXPECT_THROW(std::rethrow_exception(applied.reindexError), std::runtime_error);
    // The written note stays in place; the indexing failure does not roll it back.
    EXPECT_EQ(CorvickTest::readFile(vault(QStringLiteral("Log.md"))), QByteArray("# Log\n\nx\n"));
}

} // namespace
} // namespace WriteBackTestsFile

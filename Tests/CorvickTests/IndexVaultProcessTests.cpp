// `corvick --index-vault` run as a real process on a data folder whose vault.json names notes.
#include "CorvickCore/Store/Store.hpp"
#include "CorvickProcess.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QFile>

namespace IndexVaultProcessTestsFile {
namespace {

using CorvickTest::ProcessRun;

// Runs the real program with `--index-vault` on a data folder under the test's temporary directory
// and checks its exit code and output. The fixture settles only the folder and the argument. A
// test first puts the folder in the state it wants, then starts a new process, so whatever one run
// knows of an earlier one must come from disk.
class IndexVaultProcess : public CorvickTest::TempDirTest
{
protected:
    QString home() const { return path(QStringLiteral("home")); }
    ProcessRun indexVault() { return CorvickTest::runCorvick({QStringLiteral("--index-vault")}, home()); }
};

TEST_F(IndexVaultProcess, IndexesAndReportsCounts)
{
    CorvickTest::writeFile(path(QStringLiteral("notes/a.md")), "# A\nalpha\n");
    CorvickTest::writeFile(path(QStringLiteral("notes/sub/b.md")), "beta\n");
    CorvickTest::writeFile(path(QStringLiteral("notes/.obsidian/app.md")), "settings\n");
    CorvickTest::writeFile(home() + QStringLiteral("/vault.json"),
                           QStringLiteral(R"({"folders":["%1"]})").arg(path(QStringLiteral("notes"))).toUtf8());

    // The order matters, since each step builds on the index the one before left. The first run
    // counts a.md and sub/b.md but not .obsidian/app.md, so 2 are added. The second changes
    // nothing and reports zeros. The third edits a.md and deletes b.md, giving 1 updated and 1
    // removed.
    const std::pair<std::function<void()>, QByteArray> steps[] = {
        {[] {}, "Vault: 2 added, 0 updated, 0 removed\n"},
        {[] {}, "Vault: 0 added, 0 updated, 0 removed\n"},
        {[&] {
             CorvickTest::writeFile(path(QStringLiteral("notes/a.md")), "# A\nalpha, edited\n");
             QFile::remove(path(QStringLiteral("notes/sub/b.md")));
         },
         "Vault: 0 added, 1 updated, 1 removed\n"},
    };
    for (const auto &[change, expected] : steps) {
        change();
        const ProcessRun result = indexVault();
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.err, QByteArray());
    }
    EXPECT_TRUE(QFile::exists(home() + QStringLiteral("/vault-index.sqlite")));
}

TEST_F(IndexVaultProcess, Refusals)
{
    QDir().mkpath(home());
    ProcessRun result = indexVault();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.out.startsWith("Vault: ") && result.out.contains("vault.json")) << result.out.toStdString();

    CorvickTest::writeFile(home() + QStringLiteral("/vault.json"), R"({"folders":["/nonexistent/notes"]})");
    result = indexVault();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.out.startsWith("Vault: /nonexistent/notes")) << result.out.toStdString();

    // The data folder held by another instance.
    Corvick::Store holder(home());
    // A read-only store would not be holding the folder, and the refusal below would then prove
    // nothing. The holder lives to the end of the test, so it spans the child's whole run.
    ASSERT_FALSE(holder.readOnly());
    result = indexVault();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.out.startsWith("Another Corvick is using ")) << result.out.toStdString();
    EXPECT_EQ(result.err, QByteArray());
}

} // namespace
} // namespace IndexVaultProcessTestsFile

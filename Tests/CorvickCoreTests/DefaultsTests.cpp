// The default files of a new data folder: exact texts, mode 0600, and never touching what exists.
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Persistence/Defaults.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Support/Owner.hpp"

#include "TestSupport/TestSupport.hpp"

#include <QFile>
#include <sys/stat.h>

namespace DefaultsTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::readFile;
using CorvickTest::writeFile;

int mode(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

class DefaultsTest : public CorvickTest::TempDirTest
{
};

TEST_F(DefaultsTest, FreshFolderGetsTheFourFiles)
{
    const mode_t old = ::umask(0);
    Defaults::install(path(), QStringLiteral("Sam"));
    ::umask(old);

    EXPECT_EQ(readFile(path("projects.json")), QByteArray("{\"projects\": []}\n"));
    EXPECT_EQ(readFile(path("about.md")), QByteArray("# About you\n\nAdd your own context here.\n"));
    EXPECT_EQ(readFile(path("about.md")).size(), 40);
    const QByteArray config = readFile(path("config.json"));
    EXPECT_EQ(config.size(), 280);
    EXPECT_TRUE(config.contains("  \"imessage\": false,\n  \"quo\": true,\n  \"calendar\": false,\n"));
    EXPECT_TRUE(config.startsWith("{\n  \"quoApiKey\": null,\n  \"pollSeconds\": 120,\n"));
    EXPECT_TRUE(config.endsWith("  \"vips\": []\n}"));
    // The file and the record's defaults agree.
    const ConfigReading reading = Config::read(config);
    ASSERT_FALSE(reading.error);
    EXPECT_EQ(Json::compact(reading.config.toJson()), Json::compact(Config().toJson()));

    const QByteArray rules = readFile(path("rules.md"));
    EXPECT_EQ(rules, Defaults::rules(QStringLiteral("Sam")));
    EXPECT_FALSE(rules.contains("{name}"));
    EXPECT_TRUE(rules.contains("- Direct questions to Sam from family or friends that need an answer.\n"));
    EXPECT_TRUE(rules.contains("- Sam's voice: short, plain and direct."));
    for (const char *name : {"projects.json", "rules.md", "about.md", "config.json"})
        EXPECT_EQ(mode(path(QString::fromLatin1(name))), 0600) << name;
}

TEST_F(DefaultsTest, RulesTemplateIsExact)
{
    const QByteArray raw = Defaults::rules(QStringLiteral("{name}"));
    EXPECT_EQ(raw.size(), 2088);
    const QList<QByteArray> lines = raw.split('\n');
    ASSERT_EQ(lines.size(), 34);
    EXPECT_EQ(lines[0], QByteArray("# Corvick rules"));
    EXPECT_EQ(
        lines[21],
        QByteArray("- \"ok\", \"thanks\", \"sounds good\", \"\xF0\x9F\x91\x8D\" and other conversation closers."));
    EXPECT_EQ(lines[30], QByteArray("- No \"I'd be happy to\", no \"Absolutely!\", no exclamation stacks. No emojis "
                                    "unless they used them first."));
    EXPECT_EQ(lines[33], QByteArray("- Never claim a license, insurance or certification. If someone asks, leave the "
                                    "reply empty so {name} answers."));
    EXPECT_EQ(raw.count("{name}"), 6);
    EXPECT_TRUE(Defaults::rules(Owner::firstOf(QString())).contains("Direct questions to the user from"));
}

TEST_F(DefaultsTest, ExistingPathsAreLeftAlone)
{
    ASSERT_TRUE(writeFile(path("config.json"), QByteArray()));
    ASSERT_TRUE(QDir().mkpath(path("about.md")));
    ASSERT_TRUE(writeFile(path("rules.md"), "my rules"));
    ASSERT_TRUE(QFile::link(path("elsewhere.json"), path("projects.json"))); // dangling link
    Defaults::install(path(), QStringLiteral("Sam"));
    EXPECT_EQ(readFile(path("config.json")), QByteArray());
    EXPECT_TRUE(QFileInfo(path("about.md")).isDir());
    EXPECT_EQ(readFile(path("rules.md")), QByteArray("my rules"));
    EXPECT_FALSE(QFileInfo::exists(path("elsewhere.json")));
    // An empty config.json is unreadable, so the defaults apply and the reason is reported.
    EXPECT_TRUE(Config::read(readFile(path("config.json"))).error);
}

TEST_F(DefaultsTest, EarlierRulesFileIsReplacedOnce)
{
    const QByteArray earlier = "# Old rules\nbe nice\n";
    const QString digest = Text::sha256Hex(earlier);
    const QString rulesPath = path("rules.md");

    // Edited, no digest, or a different digest: nothing moves.
    ASSERT_TRUE(writeFile(rulesPath, earlier + "x"));
    Defaults::replaceDeveloperRules(rulesPath, digest, QStringLiteral("Sam"));
    Defaults::replaceDeveloperRules(rulesPath, std::nullopt, QStringLiteral("Sam"));
    EXPECT_EQ(readFile(rulesPath), earlier + "x");
    EXPECT_FALSE(QFileInfo::exists(path("rules-0.1.1.md")));
    Defaults::replaceDeveloperRules(path("missing.md"), digest, QStringLiteral("Sam"));

    ASSERT_TRUE(writeFile(rulesPath, earlier));
    Defaults::replaceDeveloperRules(rulesPath, digest, QStringLiteral("Sam"));
    EXPECT_EQ(readFile(path("rules-0.1.1.md")), earlier);
    EXPECT_EQ(readFile(rulesPath), Defaults::rules(QStringLiteral("Sam")));
    EXPECT_EQ(mode(rulesPath), 0600);
    EXPECT_EQ(QDir(path()).entryList(QDir::Files).size(), 2); // no temporary file left behind

    // With the backup in place, a second earlier file stays as it is.
    ASSERT_TRUE(writeFile(rulesPath, earlier));
    Defaults::replaceDeveloperRules(rulesPath, digest, QStringLiteral("Sam"));
    EXPECT_EQ(readFile(rulesPath), earlier);
}

} // namespace
} // namespace DefaultsTestsFile

// Editing a playbook rule rewrites projects.json atomically (0600, sorted keys, unknown members
// kept) and refuses hard floors, blank text and a read-only store without touching the file.
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreUIActions.hpp"

#include "TestSupport/TestSupport.hpp"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UIStoreActionsTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::readFile;
using CorvickTest::writeFile;

const QByteArray index = R"({"version": 3, "projects": [
  {"id": "pr1", "name": "Rentals", "extra": {"kept": true}, "playbook": [
    {"id": "r1", "trigger": "late rent", "action": "Remind", "custom": "stays"},
    {"id": "floor", "trigger": "legal", "action": "Ask me", "notes": "Hard floor"},
    {"id": "almost", "trigger": "legal", "action": "Ask me", "notes": "Hard floor, mostly"},
    {"id": "r1", "trigger": "second twin", "action": "Twin"}]},
  {"id": "pr1", "name": "Twin project", "playbook": [{"id": "r1", "trigger": "t", "action": "Other"}]}]})";

const char refusal[] = "Couldn't edit this rule. Check the project file.";

class UIStoreActionsTest : public CorvickTest::TempDirTest
{
protected:
    ManualClock clock{QDateTime::fromString(QStringLiteral("2026-03-03T16:05:09Z"), Qt::ISODate)};

    QString actionOf(const QByteArray &bytes, int project, int rule)
    {
        return QJsonDocument::fromJson(bytes)["projects"][project]["playbook"][rule]["action"].toString();
    }
};

TEST_F(UIStoreActionsTest, EditsTheFirstMatchingRuleAndKeepsUnknownMembers)
{
    Store store(path(), clock);
    ASSERT_TRUE(writeFile(path("projects.json"), index));
    StoreUIActions::updateUIRule(store, "pr1", "r1", "  Text twice, then call  ");

    const QByteArray written = readFile(path("projects.json"));
    EXPECT_EQ(actionOf(written, 0, 0), "  Text twice, then call  ");
    EXPECT_EQ(actionOf(written, 0, 3), "Twin");
    EXPECT_EQ(actionOf(written, 1, 0), "Other");
    const QJsonObject top = QJsonDocument::fromJson(written).object();
    EXPECT_EQ(top["version"].toInt(), 3);
    EXPECT_TRUE(top["projects"][0]["extra"]["kept"].toBool());
    EXPECT_EQ(top["projects"][0]["playbook"][0]["custom"].toString(), "stays");
    // Sorted keys: "id" comes before "name" and "playbook", "projects" before "version".
    EXPECT_LT(written.indexOf("\"extra\""), written.indexOf("\"id\""));
    EXPECT_LT(written.indexOf("\"projects\""), written.indexOf("\"version\""));
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(path("projects.json")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ASSERT_EQ(store.projects().projects.size(), 2);
    EXPECT_EQ(store.projects().projects[0].playbook[0].action, "  Text twice, then call  ");

    // Notes that only begin with "Hard floor" do not make a hard floor.
    StoreUIActions::updateUIRule(store, "pr1", "almost", "Handle it");
    EXPECT_EQ(actionOf(readFile(path("projects.json")), 0, 2), "Handle it");
}

TEST_F(UIStoreActionsTest, RefusalsLeaveTheFileByteForByte)
{
    Store store(path(), clock);
    struct Case
    {
        const char *name;
        QByteArray file;
        const char *project;
        const char *rule;
        const char *text;
        QString error; // empty: any error
    };
    const Case cases[] = {
        {"hardFloor", index, "pr1", "floor", "Just do it", refusal},
        {"blank", index, "pr1", "r1", " \n\t\r ", refusal},
        {"noProject", index, "pr9", "r1", "x", refusal},
        {"noRule", index, "pr1", "r9", "x", refusal},
        {"notAnIndex", R"({"projects": {}})", "pr1", "r1", "x", {}},
        {"brokenJson", R"({"projects": [)", "pr1", "r1", "x", {}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(writeFile(path("projects.json"), c.file));
        try {
            StoreUIActions::updateUIRule(store, c.project, c.rule, c.text);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Error &error) {
            if (!c.error.isEmpty()) {
                EXPECT_EQ(error.message(), c.error) << c.name;
            }
        }
        EXPECT_EQ(readFile(path("projects.json")), c.file) << c.name;
    }
    ASSERT_TRUE(QFile::remove(path("projects.json")));
    EXPECT_THROW(StoreUIActions::updateUIRule(store, "pr1", "r1", "x"), Error);
}

TEST_F(UIStoreActionsTest, ReadOnlyStoreRefusesEveryEdit)
{
    ASSERT_TRUE(writeFile(path("projects.json"), index));
    Store owner(path(), clock);
    Store second(path(), clock);
    ASSERT_TRUE(second.readOnly());
    try {
        StoreUIActions::updateUIRule(second, "pr1", "r1", "Anything");
        ADD_FAILURE() << "no error";
    } catch (const Error &error) {
        EXPECT_EQ(error.message(), refusal);
    }
    EXPECT_EQ(readFile(path("projects.json")), index);
}

} // namespace
} // namespace UIStoreActionsTestsFile

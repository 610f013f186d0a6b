// Context references: what the window selects, attaching, the active and suggested split, and
// the "@" choices over a store.
#include "CorvickCore/Chat/ChatContext.hpp"

#include "CorvickCore/Store/Store.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

namespace ChatContextTestsFile {
namespace {

using namespace Corvick;

ChatContextRef ref(const char *kind, const char *id, const char *label = "")
{
    return {QString::fromUtf8(kind), QString::fromUtf8(id), QString::fromUtf8(label)};
}

QStringList keys(const QList<ChatContextRef> &refs)
{
    QStringList out;
    for (const ChatContextRef &r : refs)
        out.append(r.key());
    return out;
}

TEST(ChatContext, Selected)
{
    Loop loop;
    loop.id = QStringLiteral("J1");
    loop.title = QStringLiteral("Leak");
    Person person;
    person.id = QStringLiteral("P1");
    person.name = QStringLiteral("Dana");
    Project project;
    project.id = QStringLiteral("oak");
    project.name = QStringLiteral("Oak Street");
    EXPECT_EQ(ChatContext::selected(true, loop, person, project),
              (QList<ChatContextRef>{ref("today", "today", "Today"), ref("job", "J1", "Leak"),
                                     ref("person", "P1", "Dana"), ref("business", "oak", "Oak Street")}));
    EXPECT_EQ(ChatContext::selected(false, std::nullopt, person, std::nullopt),
              QList<ChatContextRef>{ref("person", "P1", "Dana")});
    EXPECT_TRUE(ChatContext::selected(false, std::nullopt, std::nullopt, std::nullopt).isEmpty());
}

TEST(ChatContext, AttachingPutsNewReferencesFirstByKindAndId)
{
    const QList<ChatContextRef> list{ref("job", "J1", "Leak"), ref("person", "P1", "Dana")};
    struct Case
    {
        const char *what;
        ChatContextRef added;
        QStringList expected;
    };
    const Case cases[] = {
        {"new reference goes first", ref("job", "J2", "Paint"), {"job:J2", "job:J1", "person:P1"}},
        {"same kind and id with another label changes nothing", ref("job", "J1", "Renamed"), {"job:J1", "person:P1"}},
        {"same id of another kind is new", ref("business", "J1"), {"business:J1", "job:J1", "person:P1"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(keys(ChatContext::attaching(c.added, list)), c.expected) << c.what;
    EXPECT_EQ(ChatContext::attaching(ref("job", "J1", "Renamed"), list).first().label, QStringLiteral("Leak"));
}

TEST(ChatContext, Split)
{
    const QList<ChatContextRef> selected{ref("job", "J1", "Leak"), ref("today", "today", "Today"),
                                         ref("person", "P1", "Dana")};
    struct Case
    {
        const char *what;
        QList<ChatContextRef> attached;
        QSet<QString> excluded;
        QStringList active;
        QStringList suggested;
    };
    const Case cases[] = {
        {"today is active, the rest suggested", {}, {}, {"today:today"}, {"job:J1", "person:P1"}},
        {"an attached selection is active once, under another label too",
         {ref("job", "J1", "Other label"), ref("job", "J9"), ref("job", "J9")},
         {},
         {"today:today", "job:J1", "job:J9"},
         {"person:P1"}},
        {"excluded today disappears from both lists", {}, {"today:today"}, {}, {"job:J1", "person:P1"}},
        {"excluded attachment is left out", {ref("job", "J9")}, {"job:J9"}, {"today:today"}, {"job:J1", "person:P1"}},
    };
    for (const Case &c : cases) {
        const ChatContext::Split split = ChatContext::split(selected, c.attached, c.excluded);
        EXPECT_EQ(keys(split.active), c.active) << c.what;
        EXPECT_EQ(keys(split.suggested), c.suggested) << c.what;
    }
    // The attached reference keeps its own label.
    EXPECT_EQ(ChatContext::split(selected, {ref("job", "J1", "Mine")}, {}).active[1].label, QStringLiteral("Mine"));
}

class ChatContextStore : public CorvickTest::TempDirTest
{
};

TEST_F(ChatContextStore, ChoicesListJobsPeopleBusinessesAndRoutines)
{
    Store store(path());
    Loop loop;
    loop.id = QStringLiteral("J1");
    loop.title = QStringLiteral("Leak");
    store.setLoops({loop});
    Project project;
    project.id = QStringLiteral("oak");
    project.name = QStringLiteral("Oak Street");
    Person person;
    person.id = QStringLiteral("P1");
    person.name = QStringLiteral("Dana");
    project.people = {person};
    store.projects().projects = {project};
    store.setEndpoints({Endpoint(std::nullopt, Endpoint::Kind::phone, QStringLiteral("5550199999"))});
    Conversation conversation;
    conversation.id = QStringLiteral("c1");
    conversation.participantIDs = {QStringLiteral("phone:5550199999")};
    store.setConversations({conversation});
    store.setRoutines({PolicyKit::Routine(QStringLiteral("R1"), QString(), QStringLiteral("Rent reminders"), {},
                                          std::nullopt, {}, {}, {}, PolicyKit::Routine::Status::Proposed, {})});
    const QList<ChatContextRef> choices =
        ChatContext::choices(store, {{QStringLiteral("phone:5550199999"), QStringLiteral("Sam")}}, {});
    EXPECT_EQ(choices,
              (QList<ChatContextRef>{ref("job", "J1", "Leak"), ref("person", "P1", "Dana"),
                                     ref("person", "seen:phone:5550199999", "Sam"),
                                     ref("business", "oak", "Oak Street"), ref("routine", "R1", "Rent reminders")}));
}

} // namespace
} // namespace ChatContextTestsFile

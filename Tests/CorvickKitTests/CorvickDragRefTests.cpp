// The drag payload codec and how a drop becomes chat context.
#include "Corvick/UI/Kit/CorvickDragRef.hpp"
#include "CorvickCore/Chat/ChatContext.hpp"

#include <gtest/gtest.h>

namespace CorvickDragRefTestsFile {
namespace {

using Corvick::Kit::CorvickDragRef;

TEST(CorvickDragRef, EncodesKindThenIdCompactly)
{
    EXPECT_EQ(CorvickDragRef({QStringLiteral("job"), QStringLiteral("A1")}).encode(),
              QByteArray(R"({"kind":"job","id":"A1"})"));
    const CorvickDragRef odd{QStringLiteral("person"), QStringLiteral("quote\" slash/ é \\")};
    EXPECT_EQ(CorvickDragRef::decode(odd.encode()), odd);
}

TEST(CorvickDragRef, DecodeTable)
{
    const std::pair<QByteArray, std::optional<CorvickDragRef>> cases[] = {
        {R"({"kind":"job","id":"A1"})", CorvickDragRef{QStringLiteral("job"), QStringLiteral("A1")}},
        {R"({"id":"P","kind":"person"})", CorvickDragRef{QStringLiteral("person"), QStringLiteral("P")}},
        {R"({"kind":"job","id":"A1","label":"Roof"})", CorvickDragRef{QStringLiteral("job"), QStringLiteral("A1")}},
        {"not json", std::nullopt},
        {R"(["job","A1"])", std::nullopt},
        {R"({"kind":"job"})", std::nullopt},
        {R"({"kind":"job","id":7})", std::nullopt},
        {R"({"kind":null,"id":"A1"})", std::nullopt},
        {"", std::nullopt},
        {R"({"kind":"job","id":"a\ude00b"})", std::nullopt},
        {R"({"kind":"job","id":"a\u0001b"})", std::nullopt},
        {QByteArray("{\"kind\":\"job\",\"id\":\"a\bb\"}"), std::nullopt},
        {R"({"kind":"job","id":"\ud83d\ude00"})", CorvickDragRef{QStringLiteral("job"), QStringLiteral("\U0001F600")}},
    };
    for (const auto &[payload, expected] : cases) {
        EXPECT_EQ(CorvickDragRef::decode(payload), expected) << payload.constData();
    }
    // Over 64 KiB is refused even when it is a valid reference.
    QByteArray padded = R"({"kind":"job","id":"A1","pad":")" + QByteArray(70000, 'x') + R"("})";
    EXPECT_EQ(CorvickDragRef::decode(padded), std::nullopt);
    QByteArray exact = R"({"kind":"job","id":")";
    exact += QByteArray(CorvickDragRef::maxPayloadBytes - exact.size() - 2, 'y') + R"("})";
    ASSERT_EQ(exact.size(), CorvickDragRef::maxPayloadBytes);
    EXPECT_TRUE(CorvickDragRef::decode(exact).has_value());
    EXPECT_FALSE(CorvickDragRef::decode(exact + ' ').has_value());
}

// Drops go through the chat's own context reference and attaching rule.
using Ref = Corvick::ChatContextRef;
QList<Ref> attach(const QList<CorvickDragRef> &dropped, const QList<Ref> &context)
{
    const QList<Ref> choices{{"job", "J1", "Roof leak"},
                             {"person", "P1", "Jane Doe"},
                             {"business", "B1", "Oak Street"},
                             {"routine", "R1", "Invoices"},
                             {"job", "J2", "Gutter"}};
    return Corvick::Kit::attach(dropped, context, choices, Corvick::ChatContext::attaching);
}
CorvickDragRef ref(const char *kind, const char *id)
{
    return {QString::fromUtf8(kind), QString::fromUtf8(id)};
}

TEST(CorvickDragRef, AttachTable)
{
    const QList<Ref> existing{{"today", "today", "Today"}};
    struct Case
    {
        const char *what;
        QList<CorvickDragRef> dropped;
        QList<Ref> expected;
    };
    const Case cases[] = {
        {"a job the chat offers, with the chat's label",
         {ref("job", "J1")},
         {{"job", "J1", "Roof leak"}, {"today", "today", "Today"}}},
        {"a job then a person, newest first",
         {ref("job", "J1"), ref("person", "P1")},
         {{"person", "P1", "Jane Doe"}, {"job", "J1", "Roof leak"}, {"today", "today", "Today"}}},
        {"the same job twice attaches once",
         {ref("job", "J1"), ref("job", "J1")},
         {{"job", "J1", "Roof leak"}, {"today", "today", "Today"}}},
        {"other kinds are ignored even when offered", {ref("business", "B1"), ref("routine", "R1")}, existing},
        {"an identifier the chat no longer offers", {ref("job", "gone")}, existing},
        {"kinds compare exactly", {ref("Job", "J1"), ref("job", "j1")}, existing},
        {"an empty drop", {}, existing},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(attach(c.dropped, existing), c.expected) << c.what;
    }
    const QList<Ref> withJob{{"job", "J1", "Roof leak"}, {"today", "today", "Today"}};
    EXPECT_EQ(attach({ref("job", "J1")}, withJob), withJob);
}

} // namespace
} // namespace CorvickDragRefTestsFile

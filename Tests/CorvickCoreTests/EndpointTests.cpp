// Address normalisation: phone keys, endpoint keys, recipient matching and the two records.
#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Domain/Endpoint.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <gtest/gtest.h>

namespace EndpointTestsFile {
namespace {

using namespace Corvick;
using Kind = Endpoint::Kind;
using Resolution = Endpoint::Resolution;

TEST(Identity, PhoneKeyTakesTheLastTenNumericCharacters)
{
    const std::pair<QString, std::optional<QString>> cases[] = {
        {QStringLiteral("555 010 0123"), QStringLiteral("5550100123")},
        {QStringLiteral("555 010 012"), std::nullopt},
        {QStringLiteral("+1 (555) 010-0123"), QStringLiteral("5550100123")},
        {QStringLiteral("555.010.0123"), QStringLiteral("5550100123")},
        {QStringLiteral("+44 1 555 010 0123"), QStringLiteral("5550100123")},
        {QStringLiteral("010-0123"), std::nullopt},
        // Line breaks and other controls between the digits are not numeric.
        {QStringLiteral("555\r\n010\t0123\n"), QStringLiteral("5550100123")},
        // Other scripts' digits are numeric characters and stay as written.
        {QStringLiteral("٥٥٥٠١٠٠١٢٣"), QStringLiteral("٥٥٥٠١٠٠١٢٣")},
        // Fractions, circled numbers and Han numerals have a numeric type too.
        {QStringLiteral("½①一二三四五六七八"), QStringLiteral("½①一二三四五六七八")},
        // A non-BMP digit counts as one character.
        {QStringLiteral("123456789𝟘"), QStringLiteral("123456789𝟘")},
        {QString(), std::nullopt},
    };
    for (const auto &[text, key] : cases)
        EXPECT_EQ(phoneKey(text), key) << text.toStdString();
}

TEST(Identity, EndpointKeysAndNormalisedValues)
{
    struct Case
    {
        Kind kind;
        QString value;
        QString key;
        QString normalized;
    };
    const Case cases[] = {
        {Kind::phone, QStringLiteral("+1 (555) 010-0123"), QStringLiteral("phone:5550100123"),
         QStringLiteral("5550100123")},
        {Kind::phone, QStringLiteral("010-0123"), QStringLiteral("phone:0100123"), QStringLiteral("0100123")},
        {Kind::phone, QStringLiteral("front desk"), QStringLiteral("phone:"), QString()},
        {Kind::email, QStringLiteral(" \tAnn.Lee+jobs@Example.COM\n"), QStringLiteral("email:ann.lee+jobs@example.com"),
         QStringLiteral("ann.lee+jobs@example.com")},
        {Kind::handle, QStringLiteral(" slack:U07-ABC "), QStringLiteral("handle:slack:u07-abc"),
         QStringLiteral("slack:U07-ABC")},
    };
    for (const Case &c : cases) {
        const Endpoint endpoint(std::nullopt, c.kind, c.value);
        EXPECT_EQ(endpoint.id, c.key) << c.value.toStdString();
        EXPECT_EQ(Endpoint::key(c.kind, c.value), c.key);
        EXPECT_EQ(endpoint.normalizedValue(), c.normalized);
    }
    EXPECT_EQ(Endpoint::kindFor(QStringLiteral("slack:U1")), Kind::handle);
    EXPECT_EQ(Endpoint::kindFor(QStringLiteral("basecamp:9")), Kind::handle);
    EXPECT_EQ(Endpoint::kindFor(QStringLiteral(" slack:U1")), Kind::phone); // nothing is trimmed
    EXPECT_EQ(Endpoint::kindFor(QStringLiteral("Slack:U1@x")), Kind::email);
    EXPECT_EQ(Endpoint::kindFor(QStringLiteral("U07ABC")), Kind::phone);
}

TEST(Identity, MatchesRecipient)
{
    const QList<Endpoint> endpoints{
        Endpoint(QStringLiteral("P1"), Kind::phone, QStringLiteral("555 010 0123")),
        Endpoint(QStringLiteral("S7"), Kind::phone, QStringLiteral("010-0123")),
        Endpoint(QStringLiteral("H1"), Kind::handle, QStringLiteral("slack:U07ABC")),
        Endpoint(QStringLiteral("X"), Kind::phone, QStringLiteral("front desk")),
    };
    struct Case
    {
        const char *recipient;
        const char *endpointID;
        bool expected;
    };
    const Case cases[] = {
        {"+1 555-010-0123", "P1", true},
        {"(555) 010 0123", "phone:5550100123", true}, // not listed: the identifier is a key
        {"+1 555-010-0123", "555 010 0123", true},    // not listed: the identifier is an address
        {"0100123", "S7", true},
        {"555.010.0124", "P1", false},
        {"ann@example.com", "P1", false},
        {"5550100123@example.com", "P1", false}, // found, but of another kind
        {"slack:u07abc", "H1", true},
        {"U07ABC", "H1", false}, // without its prefix a handle reads as a phone number
        // Addresses with nothing to compare by match nothing, not each other.
        {"", "X", false},
        {"reception", "X", false},
        {"", "phone:", false},
        // Not listed: the identifier's own kind decides, never the recipient's.
        {"2024", "bob2024@x.example", false},
        {"0102", "slack:T01:U02", false},
        {"0102", "handle:slack:t01:u02", false},
        {"bob2024@x.example", "email:bob2024@x.example", true},
        {"Bob2024@X.example", "bob2024@x.example", true},
        {"slack:T01:U02", "handle:slack:t01:u02", true},
        {"slack:T01:U02", "slack:t01:u02", true},
        {"5550100123", "email:5550100123", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            Endpoint::matchesRecipient(QString::fromUtf8(c.recipient), QString::fromUtf8(c.endpointID), endpoints),
            c.expected)
            << c.recipient << " / " << c.endpointID;

    Conversation conversation;
    conversation.participantIDs = {QStringLiteral("H1"), QStringLiteral("P1")};
    EXPECT_TRUE(conversation.containsRecipient(QStringLiteral("555-010-0123"), endpoints));
    EXPECT_FALSE(conversation.containsRecipient(QStringLiteral("555-010-9999"), endpoints));
    conversation.participantIDs.clear();
    EXPECT_FALSE(conversation.containsRecipient(QStringLiteral("555-010-0123"), endpoints));
}

TEST(Identity, KnownRecipientNeedsSomeoneBehindTheAddress)
{
    Endpoint endpoint(std::nullopt, Kind::email, QStringLiteral("Ann@Example.com"));
    EXPECT_FALSE(endpoint.isKnownRecipient(QStringLiteral("ann@example.com")));
    endpoint.resolution = Resolution::shared;
    EXPECT_TRUE(endpoint.isKnownRecipient(QStringLiteral(" ANN@example.com ")));
    EXPECT_FALSE(endpoint.isKnownRecipient(QStringLiteral("bo@example.com")));
    endpoint.resolution = Resolution::unresolved;
    endpoint.personIDs = {QStringLiteral("p1")};
    EXPECT_TRUE(endpoint.isKnownRecipient(QStringLiteral("ann@example.com")));

    Endpoint blank(std::nullopt, Kind::phone, QStringLiteral("n/a"), Resolution::resolved, {QStringLiteral("p1")});
    EXPECT_FALSE(blank.isKnownRecipient(QString()));
}

TEST(Identity, EndpointJson)
{
    const Endpoint read = Endpoint::fromJson(Json::parseObject(R"({"kind":"phone","value":"(555) 010-0123"})"));
    EXPECT_EQ(read, Endpoint(QStringLiteral("phone:5550100123"), Kind::phone, QStringLiteral("(555) 010-0123"),
                             Resolution::unresolved, {}));
    EXPECT_EQ(
        Json::compact(read.toJson()),
        QByteArray(
            R"({"id":"phone:5550100123","kind":"phone","personIDs":[],"resolution":"unresolved","value":"(555) 010-0123"})"));
    const QByteArray full =
        R"({"id":"E1","kind":"email","personIDs":["a","b"],"resolution":"shared","value":"x@y.co"})";
    EXPECT_EQ(Json::compact(Endpoint::fromJson(Json::parseObject(full)).toJson()), full);

    for (const char *bad : {R"({"value":"x"})", R"({"kind":"phone"})", R"({"kind":"fax","value":"1"})",
                            R"({"kind":"phone","value":"1","resolution":"maybe"})", R"({"kind":"phone","value":1})",
                            R"({"kind":"phone","value":"1","personIDs":"a"})"})
        EXPECT_THROW((void)Endpoint::fromJson(Json::parseObject(bad)), Json::JsonError) << bad;
}

TEST(Identity, ConversationJson)
{
    const QByteArray full =
        R"({"account":"L1","activityVersion":3,"channel":"quo","id":"quo:L1:5550100123","isGroup":false,)"
        R"("lastActivityAt":"2026-03-05T14:07:09Z","lastActivityFingerprint":"f","lastOutboundAt":"2026-03-05T14:00:00Z",)"
        R"("participantIDs":["phone:5550100123"]})";
    EXPECT_EQ(Json::compact(Conversation::fromJson(Json::parseObject(full)).toJson()), full);
    const Conversation minimal = Conversation::fromJson(Json::parseObject(
        R"({"account":"","activityVersion":0,"channel":"mail","id":"m","isGroup":true,"participantIDs":[],"lastActivityAt":null})"));
    EXPECT_FALSE(minimal.lastActivityAt);
    EXPECT_FALSE(minimal.lastOutboundAt);
    for (const char *bad :
         {R"({"account":"","channel":"mail","id":"m","isGroup":true,"participantIDs":[]})",
          R"({"account":"","activityVersion":0,"channel":"Mail","id":"m","isGroup":true,"participantIDs":[]})",
          R"({"account":"","activityVersion":1.5,"channel":"mail","id":"m","isGroup":true,"participantIDs":[]})"})
        EXPECT_THROW((void)Conversation::fromJson(Json::parseObject(bad)), Json::JsonError) << bad;
}

} // namespace
} // namespace EndpointTestsFile

// The policy library's canonical writer, its number-preserving reader and the undo-hold span form.
#include "PolicyKit/Duration.hpp"
#include "PolicyKit/Json.hpp"

#include "PolicyTestSupport.hpp"
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace JsonCodecTestsFile {
namespace {

using namespace PolicyKit;

TEST(PolicyJsonWriter, WritesCanonicalCompactText)
{
    struct Case
    {
        const char *name;
        QJsonValue value;
        // Expected bytes when `write` is called without a slash mode; `escaped` below holds those
        // for `Slash::Escaped`.
        QByteArray plain;
        QByteArray escaped;
    };
    // Only the slash case expects two different texts, so the escaped mode must change "/" and
    // nothing else. In the numbers case 9007199254740993 is 2^53 + 1, which a double cannot hold;
    // it comes out exact only if the writer keeps the integer value and never goes through a
    // double. 3.0 loses its fraction and 1e21 is written out in full.
    const Case cases[] = {
        {"keys sorted at every level", QJsonObject{{"b", 1}, {"a", QJsonObject{{"d", true}, {"c", QJsonValue()}}}},
         R"({"a":{"c":null,"d":true},"b":1})", R"({"a":{"c":null,"d":true},"b":1})"},
        // "é" is 0xC3 0xA9 and sorts after every ASCII key by UTF-8 bytes; "Z" before "a".
        {"keys sorted by UTF-8 bytes", QJsonObject{{QString::fromUtf8("é"), 1}, {"a", 2}, {"Z", 3}},
         QByteArray(R"({"Z":3,"a":2,")") + "\xC3\xA9" + R"(":1})",
         QByteArray(R"({"Z":3,"a":2,")") + "\xC3\xA9" + R"(":1})"},
        {"slash", QJsonArray{"a/b"}, R"(["a/b"])", R"(["a\/b"])"},
        {"escapes", QJsonArray{QString::fromUtf8("\"\\\b\f\n\r\t\x01 ü")},
         QByteArray(R"(["\"\\\b\f\n\r\t\u0001 )") + "\xC3\xBC\"]",
         QByteArray(R"(["\"\\\b\f\n\r\t\u0001 )") + "\xC3\xBC\"]"},
        {"numbers", QJsonArray{3.0, -0.5, 2.5e-7, qint64(9007199254740993LL), 1e21},
         "[3,-0.5,2.5e-07,9007199254740993,1000000000000000000000]",
         "[3,-0.5,2.5e-07,9007199254740993,1000000000000000000000]"},
        {"empty containers", QJsonObject{{"a", QJsonArray{}}, {"b", QJsonObject{}}}, R"({"a":[],"b":{}})",
         R"({"a":[],"b":{}})"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Json::write(c.value), c.plain) << c.name;
        EXPECT_EQ(Json::write(c.value, Json::Slash::Escaped), c.escaped) << c.name;
    }
}

TEST(PolicyJsonWriter, RefusesNumbersJsonCannotHold)
{
    // NaN and infinity have no JSON spelling, so the writer must throw rather than put out a
    // substitute that a hash would then cover.
    EXPECT_THROW((void)Json::write(QJsonArray{std::numeric_limits<double>::quiet_NaN()}), Json::EncodingError);
    EXPECT_THROW((void)Json::write(QJsonArray{std::numeric_limits<double>::infinity()}), Json::EncodingError);
}

TEST(PolicyJsonReader, KeepsIntegersBeyondSixtyFourBitsExact)
{
    // The first number is 2^64 - 1 and the second is -2^127, the lowest Int128. The keys already
    // stand in sorted order ("s" is a prefix of "small"), without which the canonical writer could
    // not give back the same bytes at the end.
    const QByteArray text =
        R"({"big":[18446744073709551615,-170141183460469231731687303715884105728],"s":"9319535557742690304","small":-7})";
    const QJsonObject object = Json::parse(text).toObject();
    const QJsonArray big = object.value("big").toArray();
    // All ones shifted right once is 2^127 - 1; negating that and subtracting 1 reaches -2^127
    // without ever forming +2^127, which would overflow Int128.
    const Int128 min128 = -(Int128(~UInt128(0) >> 1)) - 1;
    EXPECT_EQ(Json::toInteger(big.at(0)), Int128(std::numeric_limits<quint64>::max()));
    EXPECT_EQ(Json::toInteger(big.at(1)), min128);
    // Digits inside a string stay a string; small integers stay ordinary values.
    EXPECT_EQ(object.value("s").toString(), "9319535557742690304");
    EXPECT_EQ(object.value("small").toInteger(), -7);
    // Written back byte for byte.
    EXPECT_EQ(Json::write(object), text);
}

TEST(PolicyJsonReader, RejectsMalformedText)
{
    // Long digit runs still have to obey the JSON number grammar: a leading zero or a trailing
    // minus is refused however many digits there are. A bare string at the top level is refused as
    // well.
    for (const QByteArray &text : {QByteArray("{"), QByteArray("[01234567890123456789012]"), QByteArray("[1,]"),
                                   QByteArray("\"a\""), QByteArray("[99999999999999999999999999999999999999999-]"),
                                   // A look-alike of the reader's own big-integer marker.
                                   QByteArray(R"({"a":{"\u0000bigint":"18446744073709551615"}})")})
        EXPECT_THROW((void)Json::parse(text), Json::DecodingError) << text.constData();
}

TEST(UndoHoldSpan, UsesTheTwoIntegerAttosecondForm)
{
    struct Case
    {
        Duration span;
        QByteArray text;
    };
    // The value is high * 2^64 + low attoseconds, with a signed high and an unsigned low part. 120
    // seconds are 1.2e20, and 6 * 2^64 leaves 9319535557742690304 over. For -1 the high part is -1
    // and the low part 2^64 - 1, which add up to -1.
    const Case cases[] = {
        {Duration::seconds(120), "[6,9319535557742690304]"},
        {Duration::seconds(300), "[16,4852094820647174144]"},
        {Duration{-1}, "[-1,18446744073709551615]"},
        {Duration{}, "[0,0]"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Json::write(c.span.toJson()), c.text);
        EXPECT_EQ(Duration::fromJson(Json::parse(c.text)), c.span) << c.text.constData();
    }
    EXPECT_DOUBLE_EQ(Duration::seconds(120).toSeconds(), 120.0);
    EXPECT_DOUBLE_EQ(Duration{1'500'000'000'000'000'000LL}.toSeconds(), 1.5);
    // 2^126 attoseconds: more whole seconds than 64 bits hold.
    EXPECT_DOUBLE_EQ(Duration{Int128(1) << 126}.toSeconds(), 85070591730234615865843651857942052864.0 / 1e18);
}

TEST(UndoHoldSpan, RejectsOtherShapes)
{
    // Each text is well-formed JSON, so it is the shape or range that must be refused.
    // 18446744073709551616 is 2^64, one above the low part's range, and 9223372036854775808 is
    // 2^63, one above the high part's.
    for (const QByteArray &text : {QByteArray("[6]"), QByteArray("[6,1,2]"), QByteArray("[6,-1]"),
                                   QByteArray("[6,18446744073709551616]"), QByteArray("[9223372036854775808,0]"),
                                   QByteArray("[6,1.5]"), QByteArray("[\"6\",0]"), QByteArray("{\"a\":1}")})
        EXPECT_THROW((void)Duration::fromJson(Json::parse(text)), Json::DecodingError) << text.constData();
}

} // namespace
} // namespace JsonCodecTestsFile

// The canonical JSON writers and the strict readers.
#include "CorvickCore/Support/Foundation.hpp"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace JsonTestsFile {
namespace {

using namespace Corvick;

// The text is wrapped in an array because a JSON document holds an array or object at its top,
// while some callers may want a bare value. Element 0 is then the value itself. Malformed text
// gives an empty array here, so the result is an undefined value and the comparison in the test
// fails, not this helper.
QJsonValue parse(const char *text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

TEST(Json, WritesTheThreeForms)
{
    // Each row gives one input and the exact bytes expected from both writers. The store form
    // differs from the compact one only in the first row, where "/" is written as "\/".
    struct Case
    {
        const char *input;
        const char *compact;
        const char *store;
    };
    const Case cases[] = {
        {R"({"b":1,"a":{"d":[true,null],"c":"x/y"}})", R"({"a":{"c":"x/y","d":[true,null]},"b":1})",
         R"({"a":{"c":"x\/y","d":[true,null]},"b":1})"},
        // Keys order by UTF-8 bytes: "Z" < "a" < "é" (0xC3) < "😀" (0xF0), unlike UTF-16 order for the last two.
        {R"({"😀":1,"é":2,"a":3,"Z":4,"\uff61":5})", R"({"Z":4,"a":3,"é":2,"｡":5,"😀":1})",
         R"({"Z":4,"a":3,"é":2,"｡":5,"😀":1})"},
        {R"(["q\"b\\s\b\f\n\r\t\u0001\u001f\u007f"])",
         R"(["q\"b\\s\b\f\n\r\t\u0001\u001f)"
         "\x7f"
         R"("])",
         R"(["q\"b\\s\b\f\n\r\t\u0001\u001f)"
         "\x7f"
         R"("])"},
        {R"([1.0,-2,0.5,1e21,1.5e-7,123456789012])", R"([1,-2,0.5,1000000000000000000000,1.5e-07,123456789012])",
         R"([1,-2,0.5,1000000000000000000000,1.5e-07,123456789012])"},
        {R"({})", R"({})", R"({})"},
    };
    for (const Case &c : cases) {
        const QJsonValue value = parse(c.input);
        EXPECT_EQ(Json::compact(value), QByteArray(c.compact)) << c.input;
        EXPECT_EQ(Json::store(value), QByteArray(c.store)) << c.input;
        // Compact text reads back to the same value.
        EXPECT_EQ(parse(Json::compact(value).constData()), value) << c.input;
    }
}

TEST(Json, PrettyFormIsTwoSpaceSortedWithFinalNewline)
{
    const QJsonValue value = parse(R"({"b":[1,{}],"a":"/","c":[]})");
    // Empty containers stay on one line as {} and [], even when nested, and "/" is left unescaped
    // as in the compact form.
    EXPECT_EQ(Json::pretty(value),
              QByteArray("{\n  \"a\": \"/\",\n  \"b\": [\n    1,\n    {}\n  ],\n  \"c\": []\n}\n"));
}

TEST(Json, RefusesNumbersJsonCannotHold)
{
    EXPECT_THROW((void)Json::compact(QJsonValue(std::numeric_limits<double>::quiet_NaN())), Json::JsonError);
    // The infinity sits inside an array, so the check has to reach nested values and not just the
    // top one.
    EXPECT_THROW((void)Json::compact(QJsonArray{std::numeric_limits<double>::infinity()}), Json::JsonError);
}

TEST(Json, StrictReadersCheckTypes)
{
    const QJsonObject o = Json::parseObject(
        R"({"s":"x","n":null,"b":true,"i":3,"f":2.5,"big":1e300,"o":{},"a":["p","q"],"mixed":["p",1]})");
    EXPECT_EQ(Json::requireString(o, u"s"), QStringLiteral("x"));
    // A null and a missing key both read as no value. A value of another type is still an error,
    // as the boolean "b" shows below.
    EXPECT_EQ(Json::optionalString(o, u"n"), std::nullopt);
    EXPECT_EQ(Json::optionalString(o, u"missing"), std::nullopt);
    EXPECT_TRUE(Json::requireBool(o, u"b"));
    EXPECT_EQ(Json::requireInt(o, u"i"), 3);
    // A whole number is accepted where a double is asked for, but the reverse fails when there is
    // a fraction: 2.5 is refused as an integer.
    EXPECT_EQ(Json::requireDouble(o, u"i"), 3.0);
    EXPECT_EQ(Json::requireDouble(o, u"f"), 2.5);
    EXPECT_EQ(Json::requireStrings(o, u"a"), (QStringList{QStringLiteral("p"), QStringLiteral("q")}));

    // Each of these is a wrong type, a fraction in an integer, or a required key missing.
    EXPECT_THROW((void)Json::requireString(o, u"i"), Json::JsonError);
    EXPECT_THROW((void)Json::requireString(o, u"n"), Json::JsonError);
    EXPECT_THROW((void)Json::requireString(o, u"missing"), Json::JsonError);
    EXPECT_THROW((void)Json::optionalString(o, u"b"), Json::JsonError);
    EXPECT_THROW((void)Json::requireInt(o, u"f"), Json::JsonError);
    // 1e300 has no fraction, yet it lies far beyond the 64-bit range, so the reader has to refuse
    // it before any conversion.
    EXPECT_THROW((void)Json::requireInt(o, u"big"), Json::JsonError);
    // The number 3 is not taken as true: there is no conversion between types.
    EXPECT_THROW((void)Json::requireBool(o, u"i"), Json::JsonError);
    EXPECT_THROW((void)Json::requireObject(o, u"a"), Json::JsonError);
    // One element of the wrong type fails the whole list; the good "p" is not returned alone.
    EXPECT_THROW((void)Json::requireStrings(o, u"mixed"), Json::JsonError);
}

TEST(Json, EnumerationWordsAreStrict)
{
    // The callback reports an unknown word as nullopt, and requireEnum turns that into a
    // JsonError. The comparison is case-sensitive, so "One" is unknown.
    const auto fromWord = [](QStringView word) -> std::optional<int> {
        if (word == u"one")
            return 1;
        return std::nullopt;
    };
    const QJsonObject o = Json::parseObject(R"({"good":"one","bad":"One"})");
    EXPECT_EQ(Json::requireEnum<int>(o, u"good", fromWord), 1);
    EXPECT_THROW((void)Json::requireEnum<int>(o, u"bad", fromWord), Json::JsonError);
    // The key is absent here, which is no error for the optional reader.
    EXPECT_EQ(Json::optionalEnum<int>(o, u"none", fromWord), std::nullopt);
}

TEST(Json, ParseRefusesOtherTopLevels)
{
    EXPECT_THROW((void)Json::parseObject("[1]"), Json::JsonError);
    // Text that breaks off early raises the same error type as a wrong top level, so callers need
    // to catch only one.
    EXPECT_THROW((void)Json::parseObject("{\"a\":"), Json::JsonError);
    EXPECT_THROW((void)Json::parseArray("{}"), Json::JsonError);
}

} // namespace
} // namespace JsonTestsFile

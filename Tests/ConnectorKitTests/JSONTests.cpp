// JSONValue reading, text form, equality and writing; JSONPath parsing and evaluation.
#include "ConnectorTestSupport.hpp"

#include "ConnectorKit/JSON/JSONPath.hpp"
#include "ConnectorKit/JSON/JSONValue.hpp"

#include <functional>

namespace JSONTestsFile {
namespace {

using namespace ConnectorKit;
using ConnectorTest::errorOf;

// Malformed text throws, so a bad literal in a table row ends the test instead of passing on a
// null value. The text is read up to its first NUL byte.
JSONValue json(const char *text)
{
    return JSONValue::parse(QByteArray(text));
}

// Flattens a result list into one string so that a table row can state it as a literal. Scalars
// use their text form, a null becomes "null", and arrays and objects, which have no text form,
// fall back to compact JSON. Two matches 1 and 2 give "1|2"; an empty list gives "".
QString texts(const JSONValue::Array &values)
{
    QStringList out;
    for (const auto &v : values)
        out.append(v.isNull() ? QStringLiteral("null") : v.text().value_or(QString::fromUtf8(v.toJson())));
    return out.join(QLatin1Char('|'));
}

TEST(JSONValue, ReadsEveryKindWithoutCrossingBoolsAndNumbers)
{
    const JSONValue v = json(R"({"b": true, "n": 1, "s": "x", "a": [null], "o": {}, "z": null})");
    EXPECT_TRUE(v.member("b").isBool());
    EXPECT_TRUE(v.member("n").isNumber());
    // true and 1 must stay different kinds, so equality may not go through a numeric conversion.
    EXPECT_NE(v.member("b"), JSONValue::number(1));
    EXPECT_TRUE(v.member("s").isString());
    EXPECT_TRUE(v.member("a").isArray());
    EXPECT_TRUE(v.member("o").isObject());
    // member() answers null both for a member that holds null and for one that is absent; only
    // has() tells "z" from "missing".
    EXPECT_TRUE(v.has("z"));
    EXPECT_TRUE(v.member("z").isNull());
    EXPECT_TRUE(v.member("missing").isNull());
    // Scalars at the top level are documents too.
    EXPECT_EQ(json("  42 ").toNumber(), 42);
    // The raw string passes the escapes on to the parser. The last two are a UTF-16 surrogate pair
    // and must join into one character.
    EXPECT_EQ(json(R"("\u00e9\ud83d\ude00")").toString(), QStringLiteral("é😀"));
    // Plain, escaped and non-ASCII runs side by side in one string.
    EXPECT_EQ(json("\"ab\\\"c\xc3\xa9 d\\u0041z\"").toString(), QStringLiteral("ab\"cé dAz"));
    // The byte C3 opens a two-byte UTF-8 sequence, but the closing quote follows it. The escape
    // before it makes sure that the run after an escape is still checked for broken UTF-8.
    EXPECT_TRUE(errorOf([] { JSONValue::parse("\"ab\\n\xc3\""); }).startsWith(QLatin1String("JSON error")));
}

// Values are compared as doubles, so each row states what the nearest double holds.
// 9007199254740993 is 2^53 + 1, which a double cannot hold, and it reads back as 9007199254740992.
TEST(JSONValue, IntegerTokensReadBackTheirValue)
{
    const struct
    {
        const char *json;
        double value;
    } cases[] = {
        {"0", 0.0},
        {"-42", -42.0},
        {"999999999999999", 999999999999999.0},
        {"-1234567890123456", -1234567890123456.0},
        {"9007199254740993", 9007199254740992.0},
        {"1e3", 1000.0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(json(c.json).toNumber(), c.value) << c.json;
    // The sign needs its own check because -0.0 == 0.0, so an equality test would pass even if the
    // minus were lost.
    EXPECT_TRUE(std::signbit(json("-0").toNumber()));
    // Asking for the wrong kind gives that getter's default, not a conversion: true reads as 0
    // rather than 1, and 7 reads as false.
    EXPECT_EQ(json("true").toNumber(), 0);
    EXPECT_FALSE(json("7").toBool());
}

TEST(JSONValue, RefusesWhatIsNotStrictJson)
{
    // The rows cover trailing commas, number spellings that JSON forbids, a raw control character,
    // an unknown escape, a lone surrogate, a number beyond the range of double, text after the
    // document and invalid UTF-8. The last rows break inside a member name, two of them after an
    // earlier object has already used the name "a".
    for (const char *bad : {"",
                            "{",
                            "[1,]",
                            "{\"a\":1,}",
                            "01",
                            "1.",
                            ".5",
                            "+1",
                            "'x'",
                            "\"a\x01\"",
                            "\"\\x\"",
                            "\"\\ud800\"",
                            "NaN",
                            "1e400",
                            "[1] 2",
                            "\"\xff\"",
                            "{\"a\x01\": 1}",
                            "{\"ab",
                            "[{\"a\": 1}, {\"a",
                            "[{\"a\": 1}, {\"a\": 1, \"\xff\": 2}]"}) {
        // Only the prefix is compared, so the message must carry an offset but its value is not
        // fixed here.
        EXPECT_TRUE(
            errorOf([&] { JSONValue::parse(QByteArray(bad)); }).startsWith(QLatin1String("JSON error at offset")))
            << bad;
    }
}

TEST(JSONValue, MemberNamesReadAlikeInEveryObject)
{
    // The records of a page repeat their member names; each object still gets exactly its own.
    const struct
    {
        const char *document;
        // Members are written in key order, not in the order read: {"name": "b", "id": 2} comes
        // out with id first, and é sorts after e. A name given twice in one object keeps its last
        // value.
        const char *written;
    } cases[] = {
        {R"([{"id": 1, "name": "a"}, {"name": "b", "id": 2}, {}])", R"([{"id":1,"name":"a"},{"id":2,"name":"b"},{}])"},
        {R"([{"ab": 1}, {"a": 2}, {"abc": 3}, {"": 4}])", R"([{"ab":1},{"a":2},{"abc":3},{"":4}])"},
        // An escaped name is the same name as its plain spelling, whichever comes first.
        {R"({"a": 1, "\u0061": 2})", R"({"a":2})"},
        {R"([{"\u0061": 1}, {"a": 2}])", R"([{"a":1},{"a":2}])"},
        {R"([{"a\"b": 1}, {"a": 2}, {"a\"b": 3}])", R"([{"a\"b":1},{"a":2},{"a\"b":3}])"},
        {"[{\"\xc3\xa9\": 1}, {\"\xc3\xa9\": 2, \"e\": 3}]", "[{\"\xc3\xa9\":1},{\"e\":3,\"\xc3\xa9\":2}]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(json(c.document).toJson(), QByteArray(c.written)) << c.document;

    // More distinct names than are remembered: the later ones are read as they come.
    QByteArray object = "{";
    // Builds {"k0":0,"k1":1,...,"k99":99}; the first member gets no leading comma.
    for (int i = 0; i < 100; ++i)
        object += (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":" + QByteArray::number(i);
    object += "}";
    // The same object appears twice, so the second pass meets all 100 names again, both those that
    // were remembered and those that were not.
    const JSONValue twice = JSONValue::parse("[" + object + "," + object + "]");
    for (const JSONValue &each : twice.toArray()) {
        // The size check stops the test early, since a dropped or merged name would otherwise add
        // a failure for each lookup below. It also catches surplus members, which the lookups
        // would miss.
        ASSERT_EQ(each.toObject().size(), 100u);
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(each.member(QStringLiteral("k%1").arg(i)).toNumber(), i);
    }
}

TEST(JSONValue, ObjectsBuiltInAnyOrderKeepKeyOrder)
{
    // As a map would: the first of repeated keys in a list, the present value for insert, the
    // new one for operator[] and insert_or_assign.
    JSONValue::Object o{{"b", JSONValue::number(1)}, {"a", JSONValue::number(2)}, {"b", JSONValue::number(3)}};
    // "a" is already present with the value 2, so insert and emplace report false and must not
    // store 4; the JSON checked below still shows 2.
    EXPECT_FALSE(o.insert({QStringLiteral("a"), JSONValue::number(4)}).second);
    EXPECT_FALSE(o.emplace(QStringLiteral("a"), JSONValue::number(4)).second);
    o[QStringLiteral("c")] = JSONValue::string(QStringLiteral("x"));
    // Until here "b" holds 1, the first of the two values in the list; operator[] on a present key
    // replaces it with 5.
    o[QStringLiteral("b")] = JSONValue::number(5);
    // The flag tells whether the key was new, not whether a value was stored: the second call
    // returns false and still turns the null into true.
    EXPECT_TRUE(o.insert_or_assign(QStringLiteral("0"), JSONValue()).second);
    EXPECT_FALSE(o.insert_or_assign(QStringLiteral("0"), JSONValue::boolean(true)).second);
    EXPECT_EQ(JSONValue::object(o).toJson(), QByteArray(R"({"0":true,"a":2,"b":5,"c":"x"})"));
    // erase returns how many members it removed, so repeating it gives 0 and is no error.
    EXPECT_EQ(o.erase(QStringLiteral("a")), 1u);
    EXPECT_EQ(o.erase(QStringLiteral("a")), 0u);
    EXPECT_EQ(o.count(QStringLiteral("b")), 1u);
    // A failed lookup must leave the object alone. find() gives end() and at() throws, and the
    // JSON below shows that no "zz" was added.
    EXPECT_EQ(o.find(QStringLiteral("zz")), o.end());
    EXPECT_THROW((void)o.at(QStringLiteral("zz")), std::out_of_range);
    EXPECT_EQ(JSONValue::object(o).toJson(), QByteArray(R"({"0":true,"b":5,"c":"x"})"));
}

TEST(JSONValue, CopiesOfAnObjectChangeApart)
{
    // A copy shares its members until one side changes: every way of changing a copy leaves the
    // original (and the value it came from) as it was.
    const JSONValue source = json(R"({"a": 1, "c": 3, "e": 5})");
    struct Case
    {
        // One change, made through the non-const interface of the copy it is given.
        std::function<void(JSONValue::Object &)> change;
        // What the copy must look like afterwards, as compact JSON in key order.
        QByteArray changed;
    } cases[] = {
        {[](JSONValue::Object &o) { o[QStringLiteral("b")] = JSONValue::number(2); }, R"({"a":1,"b":2,"c":3,"e":5})"},
        {[](JSONValue::Object &o) { o[QStringLiteral("c")] = JSONValue::number(9); }, R"({"a":1,"c":9,"e":5})"},
        {[](JSONValue::Object &o) {
             o.insert({QStringLiteral("0"), JSONValue()});
         },
         R"({"0":null,"a":1,"c":3,"e":5})"},
        {[](JSONValue::Object &o) { o.insert_or_assign(QStringLiteral("e"), JSONValue::boolean(true)); },
         R"({"a":1,"c":3,"e":true})"},
        {[](JSONValue::Object &o) { o.erase(QStringLiteral("a")); }, R"({"c":3,"e":5})"},
        {[](JSONValue::Object &o) { o.at(QStringLiteral("a")) = JSONValue::number(7); }, R"({"a":7,"c":3,"e":5})"},
        {[](JSONValue::Object &o) { o.find(QStringLiteral("e"))->second = JSONValue(); }, R"({"a":1,"c":3,"e":null})"},
        {[](JSONValue::Object &o) {
             // Assigning through the loop's references is a write as well, so the copy must have
             // members of its own by the time the loop hands them out.
             for (auto &[key, value] : o)
                 value = JSONValue::string(key);
         },
         R"({"a":"a","c":"c","e":"e"})"},
    };
    for (const Case &c : cases) {
        // Three holders of equal members exist at this point: source, original and copy. A change
        // that reached shared members would show in one of the two checks on the untouched
        // holders, and through source it would also spoil the later cases.
        JSONValue::Object original = source.toObject();
        JSONValue::Object copy = original;
        c.change(copy);
        EXPECT_EQ(JSONValue::object(copy).toJson(), c.changed);
        EXPECT_EQ(JSONValue::object(original).toJson(), QByteArray(R"({"a":1,"c":3,"e":5})"));
        EXPECT_EQ(source.toJson(), QByteArray(R"({"a":1,"c":3,"e":5})"));
    }
}

TEST(JSONValue, TakesAPartOfItselfAndChangesKind)
{
    // The part lives inside the value it replaces.
    JSONValue v = json(R"({"a": {"b": ["x", 2]}})");
    // The right side is read out of the tree that the assignment is about to replace, so the old
    // content must last until the part has been taken. v goes from the whole document to
    // {"b":["x",2]}, then to ["x",2], then to "x".
    v = v.member(QStringLiteral("a"));
    v = v.member(QStringLiteral("b"));
    EXPECT_EQ(v.toJson(), QByteArray(R"(["x",2])"));
    v = v.toArray().at(0);
    EXPECT_EQ(v.toString(), QStringLiteral("x"));
    // Once v is a string nothing of the former list may be left, and asking for an array gives an
    // empty one.
    EXPECT_TRUE(v.toArray().isEmpty());
    // Between text-holding and list-holding kinds, both ways, by copy and by move.
    JSONValue list = json("[1]");
    // v holds text here and takes on a list; the next two checks show that the text is gone and
    // that the source of the copy is unharmed.
    v = list;
    EXPECT_TRUE(v.toString().isEmpty());
    EXPECT_EQ(v, list);
    v = JSONValue::string(QStringLiteral("y"));
    EXPECT_EQ(v.text(), QStringLiteral("y"));
    // list is not read again after the move, so the test assumes nothing about what a moved-from
    // value holds.
    v = std::move(list);
    EXPECT_EQ(v.toArray().size(), 1);
    // The copy is made before v turns into a number, and it must keep its own hold on the list.
    JSONValue copy(v);
    v = json("7");
    EXPECT_EQ(copy.toJson(), QByteArray("[1]"));
    EXPECT_EQ(v.text(), QStringLiteral("7"));
}

TEST(JSONValue, BoundsNesting)
{
    // The limit is inclusive: exactly maxDepth open brackets still parse, and one more is refused.
    // Both texts are balanced, so depth is the only thing that can be wrong with them.
    const QByteArray fine = QByteArray(JSONValue::maxDepth, '[') + QByteArray(JSONValue::maxDepth, ']');
    EXPECT_NO_THROW(JSONValue::parse(fine));
    const QByteArray deep = QByteArray(JSONValue::maxDepth + 1, '[') + QByteArray(JSONValue::maxDepth + 1, ']');
    EXPECT_EQ(errorOf([&] { JSONValue::parse(deep); }).contains(QLatin1String("nesting too deep")), true);
}

TEST(JSONValue, TextForm)
{
    // A whole value drops its fraction, so 2.0 becomes "2", and an exponent is written out, so
    // 1e20 becomes a 1 with twenty zeros. The sign of zero is kept.
    const struct
    {
        const char *json;
        const char *text;
    } cases[] = {
        {"2.0", "2"},
        {"-0.5", "-0.5"},
        {"1e20", "100000000000000000000"},
        {"-0", "-0"},
        {"-0.0", "-0"},
        {"0.1", "0.1"},
        {"1.5", "1.5"},
        {"true", "true"},
        {"\"x\"", "x"},
        {"1042", "1042"},
        // Integer tokens keep their exact digits: these two ids differ only past 2^53.
        {"9007199254740993", "9007199254740993"},
        {"9007199254740992", "9007199254740992"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(json(c.json).text(), QString::fromLatin1(c.text)) << c.json;
    // These numbers are built from a double and have no source digits to keep, yet their text must
    // follow the same form as parsed ones.
    EXPECT_EQ(JSONValue::number(1e20).text(), QStringLiteral("100000000000000000000"));
    EXPECT_EQ(JSONValue::number(-0.0).text(), QStringLiteral("-0"));
    // Arrays, objects and null give an empty optional rather than an empty string, so a caller can
    // tell "no text" from the text "".
    EXPECT_FALSE(json("[]").text());
    EXPECT_FALSE(json("{}").text());
    EXPECT_FALSE(json("null").text());
}

TEST(JSONValue, EqualityAndElements)
{
    // Numbers are equal by value and not by text form: "0" and "-0" differ as text but compare
    // equal here, and so do 1 and 1.0 at any depth below.
    EXPECT_EQ(json("0"), json("-0"));
    EXPECT_EQ(json("1"), json("1.0"));
    // NaN is unequal even to itself, as in IEEE 754, so a value that holds one cannot be found by
    // comparison.
    EXPECT_NE(JSONValue::number(std::nan("")), JSONValue::number(std::nan("")));
    EXPECT_EQ(json(R"({"a": [1, {"b": null}]})"), json(R"({"a": [1.0, {"b": null}]})"));
    EXPECT_NE(json(R"({"a": 1})"), json(R"({"a": 1, "b": 2})"));
    EXPECT_NE(json("[1, 2]"), json("[2, 1]"));
    // elements() gives the items of an array, nothing for null, and any other value as a list of
    // one, as the object below shows.
    EXPECT_EQ(json("[1, 2]").elements().size(), 2);
    EXPECT_TRUE(json("null").elements().isEmpty());
    EXPECT_EQ(json(R"({"a": 1})").elements(), JSONValue::Array{json(R"({"a": 1})")});
}

TEST(JSONValue, WritesBackTheSameKindsAndRefusesNonFiniteNumbers)
{
    // The text is already compact and in key order, so it must come back byte for byte. That
    // includes 9007199254740993, which would end in 2 if it passed through a double.
    const QByteArray text = R"({"a":[true,null,"x\n\"",1.5,9007199254740993],"b":{}})";
    EXPECT_EQ(JSONValue::parse(text).toJson(), text);
    EXPECT_EQ(errorOf([] { (void)JSONValue::number(INFINITY).toJson(); }),
              QStringLiteral("JSON has no form for a non-finite number"));
}

TEST(JSONPath, ParsesTheSubsetAndRefusesTheRest)
{
    // A lone $ means the document itself, so there is no step to take and the token list is empty.
    EXPECT_TRUE(JSONPath("$").tokens().isEmpty());
    // Quoted brackets and dots both yield a name token; the brackets allow a name with a hyphen
    // such as a-b.
    const JSONPath keys("$['a-b'].c_1");
    // The size is asserted because the lines below index into the list.
    ASSERT_EQ(keys.tokens().size(), 2);
    EXPECT_EQ(keys.tokens()[0].name, QStringLiteral("a-b"));
    EXPECT_EQ(keys.tokens()[1].name, QStringLiteral("c_1"));
    // Spaces around == and double quotes are accepted, and spaces inside the literal are kept. The
    // dotted path after @ is split into single names.
    const JSONPath filter(R"($[?(@.a.b  ==  "x y")])");
    EXPECT_EQ(filter.tokens()[0].names, (QStringList{"a", "b"}));
    EXPECT_EQ(filter.tokens()[0].literal, QStringLiteral("x y"));

    // "a$" does contain a $, but it has to be the first character.
    for (const char *text : {"", "data.id", "a$"})
        EXPECT_EQ(errorOf([&] { JSONPath{QString::fromLatin1(text)}; }), QStringLiteral("JSONPath must start with $"))
            << text;
    // Common JSONPath forms outside the subset are refused rather than read as something else:
    // recursive descent, negative indexes, slices, unquoted filter literals. A space before @, an
    // unclosed bracket and an index too large to hold get the same message.
    for (const char *text : {"$['a b']", "$..a", "$[-1]", "$[0:2]", "$.1a", "$[?(@.id == 5)]", "$[?( @.id == '5')]",
                             "$.a[", "$[99999999999999999999999]"})
        EXPECT_EQ(errorOf([&] { JSONPath{QString::fromLatin1(text)}; }), QStringLiteral("Unsupported JSONPath syntax"))
            << text;
}

TEST(JSONPath, Evaluates)
{
    const struct
    {
        const char *path;
        const char *document;
        // Written in the form texts() gives, so "" stands for no match and "null" for a matched
        // null.
        const char *expected;
    } cases[] = {
        {"$", R"({"a": 1})", R"({"a":1})"},
        {"$.a", R"({"a": null})", ""},
        {"$.a", R"({"a": 0})", "0"},
        {"$.a", "[1, 2]", ""},
        {"$.items[?(@.status.code == 'open')].id",
         R"({"items": [{"status": {"code": "open"}, "id": 1}, {"status": {"code": "closed"}, "id": 2}]})", "1"},
        {"$.owner[?(@.kind == 'person')].kind", R"({"owner": {"kind": "person"}})", "person"},
        {"$.list[1]", R"({"list": [0, null]})", "null"},
        {"$.list[2]", R"({"list": [0, null]})", ""},
        {"$[*].id", R"([{"id": 1}, {"id": 2}, {"x": 3}])", "1|2"},
        {"$.one[*]", R"({"one": {"id": 7}})", R"({"id":7})"},
        {"$[*]", "null", ""},
        // A filter compares text: '5' matches 5, 5.0 and "5"; 'true' matches true and "true".
        {"$[?(@.v == '5')].n",
         R"([{"v": 5, "n": "a"}, {"v": 5.0, "n": "b"}, {"v": "5", "n": "c"}, {"v": [5], "n": "d"}])", "a|b|c"},
        {"$[?(@.v == 'true')].n", R"([{"v": true, "n": "a"}, {"v": "true", "n": "b"}, {"v": null, "n": "c"}])", "a|b"},
        {"$[?(@.a == 'x')].n", R"([{"n": 1}, {"a": {"b": 1}, "n": 2}, {"a": "x", "n": 3}])", "3"},
    };
    // [*] and filters also accept a single object and treat it as a list of one, as the "owner"
    // and "one" rows show. A filter skips items where the compared member is missing, null, an
    // array or an object.
    for (const auto &c : cases) {
        EXPECT_EQ(texts(JSONPath(QString::fromLatin1(c.path)).values(json(c.document))),
                  QString::fromLatin1(c.expected))
            << c.path << " over " << c.document;
    }
}

// A lookup through a hint kept across objects finds what the plain lookup finds, whatever the
// next object holds at the hinted place: another name of the same length, the name from another
// document, nothing, a null, or no object at all.
TEST(JSONPath, HintedLookupFindsWhatThePlainOneFinds)
{
    // The items shift "id" to another position, swap it for "ix", set it to null or leave it out,
    // and one item is a bare number.
    const JSONValue first = json(R"([{"id": 1, "name": "a"}, {"id": 2, "name": "b"}, {"ix": 9, "name": "c"},
                                     {"b": 0, "id": 3}, {"id": null, "z": 1}, 5, {"name": "d"}, {"id": 4, "name": "e"}])");
    const JSONValue second = json(R"([{"id": 6, "name": "f"}, {"ic": 7, "name": "g"}])");
    for (const char *path : {"$.id", "$.name", "$[0]", "$.id.x"}) {
        const JSONPath p(QString::fromLatin1(path));
        // One hint serves all items of all documents for this path. Creating it inside the loops
        // would leave nothing remembered to go wrong.
        JSONPath::Hint hint;
        int found = 0;
        // first comes round again after second, so a hint formed on one document is tried on the
        // other and then back.
        for (const JSONValue *document : {&first, &second, &first}) {
            for (const JSONValue &item : document->toArray()) {
                const JSONValue *plain = p.single(item);
                // Pointers are compared, so both lookups must reach the very same member, not just
                // an equal one, or both must give null.
                EXPECT_EQ(p.single(item, hint), plain) << path << " in " << item.toJson().constData();
                found += plain ? 1 : 0;
            }
        }
        // The totals rule out that both lookups agree by finding nothing. "id" has a non-null
        // value in 4 items of first and 1 of second, so 4 + 1 + 4 = 9; "name" gives 5 + 2 + 5 =
        // 12. The other two paths fit no item.
        EXPECT_EQ(found, QByteArray(path) == "$.id" ? 9 : QByteArray(path) == "$.name" ? 12 : 0) << path;
    }
}

TEST(ConnectorError, DescriptionsAndEquality)
{
    EXPECT_EQ(ConnectorError::http(503).description(), QStringLiteral("HTTP 503"));
    EXPECT_EQ(ConnectorError::timeout().description(), QStringLiteral("Request timed out"));
    EXPECT_EQ(ConnectorError::invalid("x").description(), QStringLiteral("x"));
    // what() carries the same text as description(), as a C string, hence the comparison by
    // characters.
    EXPECT_STREQ(ConnectorError::http(404).what(), "HTTP 404");
    EXPECT_EQ(ConnectorError::http(404), ConnectorError::http(404));
    // The kind alone does not make two errors equal: the status code counts here, and the message
    // below.
    EXPECT_FALSE(ConnectorError::http(404) == ConnectorError::http(500));
    EXPECT_FALSE(ConnectorError::invalid("a") == ConnectorError::invalid("b"));
}

} // namespace
} // namespace JSONTestsFile

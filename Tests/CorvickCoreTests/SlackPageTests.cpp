// Slack message pages read straight from the reply bytes: what is read must be what the JSON
// document gives, and every other body must be left to the document reader.
#include "CorvickCore/SlackConnector/SlackPage.hpp"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace SlackPageTestsFile {
namespace {

using namespace Corvick;

// The page as the document reader gives it; none when that reader refuses the body or it is not
// a successful reply.
std::optional<SlackPage> documentPage(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue ok = document.object().value(QLatin1String("ok"));
    if (!ok.isBool() || !ok.toBool())
        return std::nullopt;
    return SlackPage::of(document.object());
}

TEST(SlackPage, ReadsWhatTheDocumentGives)
{
    const std::vector<QByteArray> bodies{
        R"({"ok":true,"messages":[],"has_more":false})",
        R"({"ok":true,"messages":[{"type":"message","user":"U1","text":"<@UME> see &amp; <https://x.test|x>","ts":"1699990000.000100","team":"T1","blocks":[{"type":"rich_text","block_id":"b1"}]},{"user":"U2","text":"reply","ts":"1699990001.000000","thread_ts":"1699990000.000100","reply_count":12,"reply_users":["U2","UME"],"latest_reply":"1699990050.000000"}],"has_more":true,"response_metadata":{"next_cursor":"bmV4dA=="}})",
        // Escapes, a surrogate pair and raw UTF-8 make the same text.
        R"({"ok":true,"messages":[{"ts":"1.5","text":"a\"b\\c\/d\b\f\n\r\t \u00e9\u4E2D\ud83d\ude00 é中😀 \u001f"}]})",
        // Blanks between every token, members in any order.
        " \r\n\t{ \"messages\" : [ { \"text\" : \"x\" , \"ts\" : \"2\" } ] , \"ok\" : true , "
        "\"response_metadata\" : { \"next_cursor\" : \"\" } } \n",
        // Fields of other kinds: no text, no author, "thread_ts" null still present, a reply count
        // that is not a number.
        R"({"ok":true,"messages":[{"ts":3,"user":null,"text":["t"],"thread_ts":null,"reply_count":"4"},{"ts":"4","thread_ts":{"a":1}}]})",
        // A bot's message and notices, and a subtype that is not one.
        R"({"ok":true,"messages":[{"ts":"5","bot_id":null},{"ts":"6","subtype":"channel_join"},{"ts":"7","subtype":"thread_broadcast"},{"ts":"8","subtype":5}]})",
        // Values passed over: nesting, plain numbers, literals, a key given twice that is not read.
        R"({"ok":true,"extra":{"a":[1,-0,0.25,-12.5,true,false,null,[],{}],"b":{"c":[[["deep"]]]}},"messages":[{"ts":"9","x":1,"x":2,"reply_count":0}],"response_metadata":{"scopes":["a"],"next_cursor":"c"}})",
        // No messages at all.
        R"({"ok":true})",
    };
    for (const QByteArray &body : bodies) {
        const auto read = SlackPage::read(body);
        const auto expected = documentPage(body);
        ASSERT_TRUE(expected) << body.constData();
        ASSERT_TRUE(read) << body.constData();
        EXPECT_EQ(*read, *expected) << body.constData();
    }
    const auto page = SlackPage::read(bodies[1]);
    ASSERT_EQ(page->messages.size(), 2);
    const SlackMessage &reply = page->messages[1];
    EXPECT_EQ(reply.key, QStringLiteral("1699990000.000100"));
    EXPECT_EQ(reply.replies, 12);
    EXPECT_EQ(reply.time, 1699990001.0);
    EXPECT_EQ(reply.raw.object().value(QLatin1String("latest_reply")).toString(), QStringLiteral("1699990050.000000"));
    EXPECT_EQ(page->nextCursor, QStringLiteral("bmV4dA=="));
}

TEST(SlackPage, LeavesOtherBodiesToTheDocumentReader)
{
    const std::vector<QByteArray> bodies{
        // Not a successful reply.
        R"({"ok":false,"error":"not_in_channel"})",
        R"({"ok":"true","messages":[]})",
        R"({"messages":[]})",
        R"({"ok":true,"ok":true})",
        R"([{"ok":true}])",
        // Malformed JSON.
        "",
        R"({"ok":true,"messages":[)",
        R"({"ok":true} x)",
        R"({"ok":tru})",
        R"({"ok":true,"messages":[{"ts":"1",}]})",
        R"({"ok":true,"messages":[{"ts":"1","a":[1,]}]})",
        R"({"ok":true,"messages":[{"ts":"1","a":01}]})",
        R"({"ok":true,"messages":[{"ts":"1","a":1.}]})",
        R"({"ok":true,"messages":[{"ts":"1","a":-}]})",
        R"({"ok":true,"messages":[{"ts":"1","a":"\x"}]})",
        "{\"ok\":true,\"messages\":[{\"ts\":\"1\xff\"}]}",
        "{\"ok\":true,\"messages\":[{\"ts\":\"\xc0\xaf\"}]}",     // overlong
        "{\"ok\":true,\"messages\":[{\"ts\":\"\xed\xa0\x80\"}]}", // a surrogate
        "{\"ok\":true,\"messages\":[{\"ts\":\"\xe4\xb8\"}]}",     // cut short
        // Well-formed, but outside the plain forms.
        "\xef\xbb\xbf{\"ok\":true}",
        "{\"ok\":true,\"messages\":[{\"ts\":\"1\x01\"}]}",
        R"({"ok":true,"messages":[{"ts":"\ud800"}]})",
        R"({"ok":true,"messages":[{"ts":"\udc00\ud800"}]})",
        R"({"ok":true,"messages":[{"ts":"\u0000"}]})",
        R"({"ok":true,"messages":[{"ts":"\uffff"}]})",
        "{\"ok\":true,\"messages\":[{\"ts\":\"\xef\xb7\x90\"}]}", // U+FDD0
        R"({"ok":true,"messages":[{"ts":"1","a":1e2}]})",
        R"({"ok":true,"messages":[{"ts":"1","a":1234567890123456789}]})",
        R"({"ok":true,"messages":[{"ts":"1","reply_count":1.0}]})",
        R"({"ok":true,"messages":[{"ts":"1","reply_count":-1}]})",
        // Shapes read as a document: fields given twice, escaped names, other kinds of lists.
        R"({"ok":true,"messages":[{"ts":"1","ts":"2"}]})",
        R"({"ok":true,"messages":[{"text":"a","text":"b"}]})",
        R"({"ok":true,"messages":[{"ts":"1","bot_id":"B","bot_id":"C"}]})",
        R"({"ok":true,"messages":[{"\u0074s":"1"}]})",
        R"({"ok":true,"messages":[],"messages":[]})",
        R"({"ok":true,"messages":[5]})",
        R"({"ok":true,"messages":{}})",
        R"({"ok":true,"response_metadata":[]})",
        R"({"ok":true,"response_metadata":{"next_cursor":5}})",
        R"({"ok":true,"response_metadata":{"next_cursor":"a","next_cursor":"b"}})",
        QByteArray(R"({"ok":true,"extra":)") + QByteArray(70, '[') + QByteArray(70, ']') + "}",
    };
    for (const QByteArray &body : bodies)
        EXPECT_FALSE(SlackPage::read(body)) << body.constData();
}

} // namespace
} // namespace SlackPageTestsFile

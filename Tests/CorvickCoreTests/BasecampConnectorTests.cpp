// The Basecamp reader's scope (allowed and linked paths), one-page list reads with their page
// bookkeeping, record helpers and the cursor's JSON form.
#include "BasecampTestSupport.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <gtest/gtest.h>

namespace BasecampConnectorTestsFile {
namespace {

using namespace Corvick;
using namespace BasecampTest;
using BasecampTest::Harness;
using CorvickTest::runTask;

TEST(BasecampConnector, AllowedPaths)
{
    for (const char *path : {"recordings/123.json", "buckets/9/recordings/123/comments.json", "chats/5/lines.json",
                             "buckets/1/todos/2.json", "my/profile.json", "projects.json", "projects/recordings.json",
                             "my/assignments.json", "chats.json", "circles.json", "buckets/1/messages/2.json",
                             "documents/3.json", "buckets/4/uploads/5.json"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(BasecampConnector::allowed(QString::fromUtf8(path)));
    }
    for (const char *path :
         {"recordings/abc.json", "buckets/9/chats/5.json", "people.json", "recordings/123.JSON", "/recordings/123.json",
          "recordings/123.json?x", "recordings/.json", "buckets//recordings/1.json", "recordings/1.json\n",
          "recordings/١٢.json", "my/profile.jsonx", "xmy/profile.json", "buckets/1/buckets/2/todos/3.json"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(BasecampConnector::allowed(QString::fromUtf8(path)));
    }
}

TEST(BasecampConnector, LinkedPaths)
{
    Harness h;
    const auto connector = h.connector();
    const QString good = QStringLiteral("https://api.example.test/99/buckets/1/recordings/2/comments.json");
    EXPECT_EQ(connector->linkedPath(good), QStringLiteral("buckets/1/recordings/2/comments.json"));
    EXPECT_EQ(connector->linkedPath(QStringLiteral("https://api.example.test/99/buckets/1/%72ecordings/2.json")),
              QStringLiteral("buckets/1/recordings/2.json"));
    for (const char *url : {"https://api.example.test/99/buckets/1/recordings/2/comments.json?page=2",
                            "https://api.example.test/99/buckets/1/recordings/2/comments.json?",
                            "https://api.example.test/99/buckets/1/recordings/2/comments.json#top",
                            "https://api.example.test/99/buckets/1/recordings/2/comments.json#",
                            "http://api.example.test/99/buckets/1/recordings/2/comments.json",
                            "https://other.example.test/99/buckets/1/recordings/2/comments.json",
                            "https://user@api.example.test/99/buckets/1/recordings/2/comments.json",
                            "https://api.example.test/98/buckets/1/recordings/2/comments.json",
                            "https://api.example.test/999/buckets/1/recordings/2/comments.json",
                            "https://api.example.test/99/people.json", "/99/buckets/1/recordings/2.json",
                            "https://api.example.test/99/buckets/1/recordings/2/../../../people.json", ""}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(connector->linkedPath(QString::fromUtf8(url)), std::nullopt);
    }
    EXPECT_EQ(connector->linkedPath(QJsonValue(12)), std::nullopt);
    EXPECT_EQ(connector->linkedPath(QJsonValue()), std::nullopt);
}

TEST(BasecampConnector, RecordHelpers)
{
    const auto parsed =
        QJsonDocument::fromJson(R"([12345,"12345",1.5,9007199254740993,-4,null,true,{"a":1},[1]])").array();
    EXPECT_EQ(BasecampConnector::sid(parsed[0]), QStringLiteral("12345"));
    EXPECT_EQ(BasecampConnector::sid(parsed[1]), QStringLiteral("12345"));
    EXPECT_EQ(BasecampConnector::sid(parsed[2]), QStringLiteral("1.5"));
    EXPECT_EQ(BasecampConnector::sid(parsed[3]), QStringLiteral("9007199254740993"));
    EXPECT_EQ(BasecampConnector::sid(parsed[4]), QStringLiteral("-4"));
    for (qsizetype i = 5; i < parsed.size(); ++i)
        EXPECT_EQ(BasecampConnector::sid(parsed[i]), QString());
    EXPECT_EQ(BasecampConnector::sid(QJsonValue(QJsonValue::Undefined)), QString());

    EXPECT_EQ(BasecampConnector::creator(record(1, 7, after)), QStringLiteral("7"));
    EXPECT_EQ(BasecampConnector::creator(QJsonObject{{"creator", "7"}}), QString());
    EXPECT_EQ(BasecampConnector::creator(QJsonObject{{"creator", QJsonObject{{"id", "x7"}}}}), QStringLiteral("x7"));

    // Rich text read as plain text: "<br>" and block ends are line breaks, a mention its name.
    const struct
    {
        const char *html;
        const char *text;
    } richText[] = {
        {"<p>Hi <b>there</b></p>\n", "Hi there"},
        {"  a&amp;b &lt;tag&gt; <br/>c ", "a&b <tag>\nc"},
        {"1 < 2", "1 < 2"},
        {"1 <> 2", "1 <> 2"},
        {"500<br>2 units", "500\n2 units"},
        {"Hey guys,<br><br>We won the Leto account! This is huge for us, it really marks a turning point for the "
         "company.<br><br>As you know",
         "Hey guys,\n\nWe won the Leto account! This is huge for us, it really marks a turning point for the "
         "company.\n\nAs you know"},
        {"<div><strong>Welcome to Basecamp, everyone.</strong></div><div>Kickoff is Monday.</div>",
         "Welcome to Basecamp, everyone.\nKickoff is Monday."},
        {"<div>Order:<ul><li>Tiles</li><li>Grout and sealant</li></ul></div>", "Order:\nTiles\nGrout and sealant"},
        {"<div>Hi <bc-attachment sgid=\"BAh7CEkiCG\" content-type=\"application/vnd.basecamp.mention\">\n"
         "    <figure>\n      <img srcset=\"a 2x\" src=\"a\" class=\"avatar\" width=\"20\" height=\"20\">\n"
         "      <figcaption>Mark</figcaption>\n    </figure>\n  </bc-attachment>, thanks!</div>",
         "Hi Mark, thanks!"},
        // An attachment without its closing tag is read as other tags are.
        {"Hi <bc-attachment content-type=\"application/vnd.basecamp.mention\"><figcaption>Mark</figcaption>",
         "Hi Mark"},
        // A block quote (bc3-api's rich-text guide lists "blockquote" among the tags of a comment's
        // content; the editor's quote button writes one) is someone else's line: left out, as a
        // mail's quote is, unless nothing else was written.
        {"<blockquote>Quoted</blockquote>Reply", "Reply"},
        {"<blockquote>Can we do the deck for $4,500?</blockquote><div>Yes, that works. We start Monday.</div>",
         "Yes, that works. We start Monday."},
        {"<div>Agreed.</div><blockquote>Quote <blockquote>nested</blockquote> still quoted</blockquote><div>See "
         "you <a href=\"https://example.com/a\">there</a>.</div>",
         "Agreed.\nSee you there (https://example.com/a)."},
        {"<blockquote>Only a quote</blockquote>", "Only a quote"},
        {"<div>Unclosed <blockquote>quote", "Unclosed\nquote"},
        // An image or a file in the expanded form of bc3-api's rich-text guide: its name stands for
        // it, so a comment that is only a photo is not empty.
        {"<div><bc-attachment sgid=\"BAh7CEkiCG\" content-type=\"image/jpeg\" width=\"2560\" height=\"1536\" "
         "url=\"https://3.basecamp-static.com/1/blobs/k/previews/full\" href=\"https://3.basecamp-static.com/1/blobs/"
         "k/download/leak-photo.jpg\" filename=\"leak-photo.jpg\" caption=\"\">\n    <figure>\n      <img srcset=\"a "
         "2x\" "
         "src=\"a\">\n      <figcaption>leak-photo.jpg</figcaption>\n    </figure>\n  </bc-attachment></div>",
         "[image: leak-photo.jpg]"},
        {"See <bc-attachment sgid=\"B\" content-type=\"application/pdf\" filename=\"quote.pdf\"><figure><figcaption>"
         "quote.pdf</figcaption></figure></bc-attachment> and <bc-attachment sgid=\"C\" content-type=\"image/png\" "
         "filename=\"roof.png\" caption=\"North side\"></bc-attachment>",
         "See [file: quote.pdf] and [image: roof.png (North side)]"},
        // A link (the guide allows "a" with an "href") keeps its address beside its words.
        {"<div>Order form: <a href=\"https://example.com/order?id=7&amp;x=1\">here</a>.</div>",
         "Order form: here (https://example.com/order?id=7&x=1)."},
        {"<a href=\"https://example.com/q\">https://example.com/q</a> <a href=\"mailto:ann@example.com\">"
         "ann@example.com</a> <a name=\"x\">anchor</a> <a href=\"https://e.com/img\"></a>",
         "https://example.com/q ann@example.com anchor https://e.com/img"},
    };
    for (const auto &c : richText)
        EXPECT_EQ(BasecampConnector::plain(QString::fromUtf8(c.html)), QString::fromUtf8(c.text)) << c.html;

    EXPECT_EQ(BasecampConnector::date(record(1, 2, later)),
              QDateTime::fromMSecsSinceEpoch(Fmt::parseISO(later)->toMSecsSinceEpoch(), QTimeZone::utc()));
    EXPECT_EQ(BasecampConnector::date(QJsonObject{{"created_at", "yesterday"}}), Fmt::distantPast());
    EXPECT_EQ(BasecampConnector::date(QJsonObject{{"created_at", 5}}), Fmt::distantPast());
    EXPECT_LT(BasecampConnector::date(QJsonObject()), QDateTime(QDate(1900, 1, 1), QTime(0, 0), QTimeZone::utc()));
}

TEST(BasecampConnector, ListReadsOnePageAndParksTheNext)
{
    Harness h;
    const auto connector = h.connector();
    const QString path = QStringLiteral("buckets/1/recordings/2/comments.json");
    h.server.onPaged(path, QJsonArray{record(1, 2, after)}, 1);
    h.server.on(path, QJsonArray{record(2, 2, after)}, {{"page", "4"}});

    EXPECT_EQ(BasecampConnector::listKey(path, {}), path);
    EXPECT_EQ(BasecampConnector::listKey(QStringLiteral("projects/recordings.json"),
                                         {{"type", "Comment"}, {"sort", "updated_at"}, {"direction", "desc"}}),
              QStringLiteral("projects/recordings.jsondirection=desc&sort=updated_at&type=Comment"));

    auto page = runTask(connector->list(path, accessToken, {}, contact, std::nullopt));
    EXPECT_EQ(page.size(), 1);
    EXPECT_EQ(connector->lastListKey(), path);
    EXPECT_EQ(connector->nextPages().value(path), 2);
    EXPECT_FALSE(connector->pages().contains(path)) << "a found next page is parked in nextPages only";
    auto seen = h.server.requests();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].query, (QMap<QString, QString>{{"page", "1"}}));
    EXPECT_EQ(seen[0].headers.value("user-agent"), QByteArray("Corvick (sam@example.com)"));
    EXPECT_EQ(seen[0].headers.value("authorization"), QByteArray("Bearer AT-1"));

    EXPECT_EQ(errorKind([&] { connector->finishUnit(QStringLiteral("Comment2"), path); }),
              SourceConnectorError::Kind::deferred);
    EXPECT_EQ(connector->pages().value(path), 2);
    EXPECT_FALSE(connector->nextPages().contains(path));
    EXPECT_FALSE(connector->completed().contains(QStringLiteral("Comment2")));
    connector->finishUnit(QStringLiteral("Comment2"), path);
    EXPECT_TRUE(connector->completed().contains(QStringLiteral("Comment2")));

    // The page comes from `pages` (through a cursor here).
    h.server.on(QStringLiteral("my/profile.json"), QJsonObject{{"id", owner}});
    const QString cursor = QStringLiteral(R"({"checkedAt":0,"assignments":[],"pages":{"%1":4}})").arg(path);
    EXPECT_EQ(errorKind([&] { runTask(connector->collect(cursor)); }), SourceConnectorError::Kind::invalidResponse)
        << "the quiet lists are not served here";
    page = runTask(connector->list(path, accessToken, {}, contact, std::nullopt));
    EXPECT_EQ(h.server.requests().last().query.value("page"), QStringLiteral("4"));
    EXPECT_FALSE(connector->nextPages().contains(path)) << "no Link header, no next page";
}

TEST(BasecampConnector, ListStopsAtTheCutoff)
{
    const QDateTime cutoff = *Fmt::parseISO(QStringLiteral("2023-11-12T00:00:00Z"));
    struct Case
    {
        const char *name;
        QJsonArray page;
        bool next;
    };
    QJsonObject unreadableUpdate = record(3, 2, after);
    unreadableUpdate.insert("updated_at", "soon");
    QJsonObject noDates{{"id", 4}};
    QJsonObject oldUpdate = record(5, 2, after, {}, before);
    const Case cases[] = {
        {"all newer", QJsonArray{record(1, 2, later), record(2, 2, after)}, true},
        {"third older", QJsonArray{record(1, 2, later), record(2, 2, after), record(6, 2, before)}, false},
        {"updated exactly at the cutoff", QJsonArray{record(1, 2, later, {}, QStringLiteral("2023-11-12T00:00:00Z"))},
         false},
        {"unreadable update, newer creation", QJsonArray{unreadableUpdate}, true},
        {"neither date", QJsonArray{noDates}, false},
        {"old update wins over a new creation", QJsonArray{oldUpdate}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        const auto connector = h.connector();
        h.server.onPaged(QStringLiteral("chats/7/lines.json"), c.page, 1);
        const auto page =
            runTask(connector->list(QStringLiteral("chats/7/lines.json"), accessToken, {}, contact, cutoff));
        EXPECT_EQ(page.size(), c.page.size()) << "the page is returned whole";
        EXPECT_EQ(connector->nextPages().contains(QStringLiteral("chats/7/lines.json")), c.next);
    }
}

TEST(BasecampConnector, ListBodyErrors)
{
    Harness h;
    const auto connector = h.connector();
    const QString path = QStringLiteral("chats.json");
    const auto read = [&] { runTask(connector->list(path, accessToken, {}, contact, std::nullopt)); };
    h.server.onRaw(path, CorvickTest::TlsTestServer::response(200, {}, "not json"));
    EXPECT_THROW(read(), Json::JsonError);
    EXPECT_EQ(connector->lastListKey(), path);
    for (const QJsonValue &body :
         {QJsonValue(QJsonObject{{"a", 1}}), QJsonValue(QJsonArray{1}), QJsonValue(QJsonArray{QJsonObject(), "x"})}) {
        h.server.on(path, body);
        EXPECT_EQ(errorKind(read), SourceConnectorError::Kind::invalidResponse);
    }
    h.server.onRaw(path, CorvickTest::TlsTestServer::response(404));
    EXPECT_EQ(errorKind(read), SourceConnectorError::Kind::inaccessible);
    EXPECT_EQ(errorKind([&] { runTask(connector->list(QStringLiteral("people.json"), accessToken, {}, contact, {})); }),
              SourceConnectorError::Kind::forbidden);
    EXPECT_EQ(connector->lastListKey(), QStringLiteral("people.json"));
    EXPECT_TRUE(connector->nextPages().isEmpty());
}

TEST(BasecampConnector, CursorForm)
{
    const BasecampCursor minimal = BasecampCursor::decode(R"({"checkedAt":1.5,"assignments":["1",""],"other":true})");
    EXPECT_EQ(minimal.checkedAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 500), QTimeZone::utc()));
    EXPECT_EQ(minimal.assignments, (QStringList{"1", ""}));
    EXPECT_EQ(minimal.completed, std::nullopt);
    EXPECT_EQ(minimal.pages, std::nullopt);
    EXPECT_EQ(minimal.started, std::nullopt);
    EXPECT_EQ(minimal.encode(), QByteArray(R"({"assignments":["1",""],"checkedAt":1.5})"));

    const QByteArray full =
        R"({"assignments":[],"assignmentsBaseline":false,"checkedAt":721692800,"completed":["b","a"],)"
        R"("deferredChecks":2,"pages":{"chats.json":3},"participatedParents":["Message1"],"started":721692800.25})";
    const BasecampCursor cursor = BasecampCursor::decode(full);
    EXPECT_EQ(cursor.checkedAt, now);
    EXPECT_EQ(cursor.started, now.addMSecs(250));
    EXPECT_EQ(cursor.pages, (QMap<QString, qint64>{{"chats.json", 3}}));
    EXPECT_EQ(cursor.deferredChecks, 2);
    EXPECT_EQ(cursor.assignmentsBaseline, false);
    EXPECT_EQ(cursor.encode(), QByteArray(full).replace(R"(["b","a"])", R"(["a","b"])"));

    const BasecampCursor nulls = BasecampCursor::decode(
        R"({"checkedAt":0,"assignments":[],"completed":null,"pages":null,"started":null,"deferredChecks":null})");
    EXPECT_EQ(nulls.completed, std::nullopt);
    EXPECT_EQ(nulls.started, std::nullopt);

    for (const char *bad :
         {"", "{}", "[]", R"({"checkedAt":0})", R"({"assignments":[]})",
          R"({"checkedAt":"2023-11-14T00:00:00Z","assignments":[]})", R"({"checkedAt":0,"assignments":[1]})",
          R"({"checkedAt":0,"assignments":[],"pages":{"a":1.5}})",
          R"({"checkedAt":0,"assignments":[],"completed":"a"})", R"({"checkedAt":1e300,"assignments":[]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)BasecampCursor::decode(bad), Json::JsonError);
    }
}

} // namespace
} // namespace BasecampConnectorTestsFile

// The phone-line client against a fake of the service on the loopback TLS server: the exact
// requests, spacing and back-off, strict decoding, the entry rules and the collection's cursors.
#include "Corvick/Readers/Contacts.hpp"
#include "CorvickCore/PhoneLine/QuoPhoneLine.hpp"
#include "CorvickCore/PhoneLine/QuoSource.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Owner.hpp"
#include "QuoTestSupport.hpp"

namespace QuoSourceTestsFile {
namespace {

using namespace Corvick;
using namespace CorvickTest;

QString isoAt(int minute, int second = 0)
{
    return QStringLiteral("2026-03-04T12:%1:%2.000Z")
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(second, 2, 10, QLatin1Char('0'));
}

QStringList texts(const ThreadCtx &thread)
{
    QStringList out;
    for (const Entry &entry : thread.entries)
        out.append(entry.text);
    return out;
}

TEST(QuoRequests, QueryAndHeadersAreExact)
{
    QuoService service;
    service.queue("/messages", ok(page({})));
    auto client = service.client();
    // Built in another order than sent; values from the service's data cannot add parameters.
    const QMap<QString, QString> query{
        {"limit", "50"}, {"include", "summary,voicemail"}, {"after", "+15550001111"}, {"to", "a&b=c #%"}};
    runTask(client->get<Quo::Msg>(QStringLiteral("/messages"), query));
    const QList<SeenRequest> seen = service.server.requests();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].method, QByteArray("GET"));
    EXPECT_EQ(seen[0].target,
              QByteArray("/messages?after=%2B15550001111&include=summary,voicemail&limit=50&to=a%26b%3Dc%20%23%25"));
    EXPECT_EQ(seen[0].headers.value("authorization"), QByteArray("key-123"));
    EXPECT_EQ(seen[0].headers.value("quo-api-version"), QByteArray("2026-03-30"));
    EXPECT_FALSE(seen[0].headers.contains("cookie"));
}

// The account turned away says what to mend, once, without a retry; other statuses name the read.
// The refusals' bodies are the service's error envelope (its published "Errors" page: title, the
// status text, with message, docs and trace).
TEST(QuoRequests, StatusesOtherThan200Fail)
{
    const QString refused = QStringLiteral("The phone line refused its API key. Enter a new key in setup's Your "
                                           "accounts: Settings, then Fix beside Quo.");
    const QString noCredits =
        QStringLiteral("The phone-line account is out of credits. Add credits to it, then check again.");
    const struct
    {
        int status;
        QString failure;
    } cases[] = {
        {201, QStringLiteral("Quo /calls returned HTTP 201")},
        {204, QStringLiteral("Quo /calls returned HTTP 204")},
        {401, refused},
        {402, noCredits},
        {403, QStringLiteral("Quo /calls returned HTTP 403")},
        {404, QStringLiteral("Quo /calls returned HTTP 404")},
        {500, QStringLiteral("Quo /calls returned HTTP 500")},
    };
    for (const auto &c : cases) {
        QuoService service;
        const QByteArray title = c.status == 401 ? "Unauthorized" : "Payment Required";
        const QByteArray body =
            c.status == 204 ? QByteArray()
            : c.status == 401 || c.status == 402
                ? R"({"title":")" + title +
                      R"(","message":"See docs.","docs":"https://quo.com/docs","trace":"6897907457496870895"})"
                : page({});
        service.queue("/calls", TlsTestServer::response(c.status, {}, body));
        auto client = service.client();
        EXPECT_EQ(failureOf(client->get<Quo::Call>(QStringLiteral("/calls"), {})), c.failure) << c.status;
        EXPECT_EQ(service.server.requests().size(), 1) << c.status;
    }
}

// A captive portal or a proxy's page answering in the service's place, with 200: a web page, not a
// reading error of the service's data.
TEST(QuoRequests, AWebPageInPlaceOfTheDataSaysSo)
{
    const struct
    {
        const char *name;
        QByteArray response;
    } cases[] = {
        {"labelled HTML", TlsTestServer::response(200, {{"Content-Type", "text/html; charset=UTF-8"}},
                                                  "<html><body>Sign in to the Wi-Fi</body></html>")},
        {"unlabelled HTML", TlsTestServer::response(200, {}, "\n<!DOCTYPE html>\n<html><body>502</body></html>")},
    };
    for (const auto &c : cases) {
        QuoService service;
        service.queue("/calls", c.response);
        auto client = service.client();
        EXPECT_EQ(failureOf(client->get<Quo::Call>(QStringLiteral("/calls"), {})),
                  QStringLiteral("Quo /calls answered with a web page, not its data; the next check tries again."))
            << c.name;
    }
}

// The service's own error object answered with status 200 in place of a list: what came back and
// that the next check retries, never a reading error of a field. Bodies shaped after the error
// responses of the service's published API reference ("List calls", version 2026-03-30).
TEST(QuoRequests, TheServicesErrorObjectInPlaceOfTheDataSaysSo)
{
    const struct
    {
        const char *name;
        QByteArray body;
        const char *expected;
    } cases[] = {
        {"problem object",
         R"({"message":"Something went wrong","code":"0100500","status":500,"docs":"https://quo.com/docs",)"
         R"("title":"Internal Server Error","trace":"abc","errors":[]})",
         "Quo /calls answered with an error, not its data (Internal Server Error: Something went wrong); the next "
         "check tries again."},
        {"error member", R"({"error":{"message":"Invalid API key","key":"Unauthorized","trace":"t"}})",
         "Quo /calls answered with an error, not its data (Invalid API key); the next check tries again."},
    };
    for (const auto &c : cases) {
        QuoService service;
        service.queue("/calls", ok(c.body));
        auto client = service.client();
        EXPECT_EQ(failureOf(client->get<Quo::Call>(QStringLiteral("/calls"), {})), QString::fromUtf8(c.expected))
            << c.name;
    }
}

TEST(QuoRequests, RateLimitBacksOffThreeTimesAtMost)
{
    {
        QuoService service;
        service.queue("/messages", TlsTestServer::response(429));
        service.queue("/messages", TlsTestServer::response(429));
        service.queue("/messages", ok(page({incoming("m1", isoAt(1), "+15550001111")})));
        auto client = service.client();
        const auto result = runTask(client->get<Quo::Msg>(QStringLiteral("/messages"), {}));
        ASSERT_EQ(result.data.size(), 1);
        EXPECT_EQ(service.server.requests().size(), 3);
        EXPECT_EQ(service.timeline->waits, (QList<double>{1, 2}));
    }
    {
        QuoService service;
        service.queue("/messages", TlsTestServer::response(429));
        auto client = service.client();
        EXPECT_EQ(failureOf(client->get<Quo::Msg>(QStringLiteral("/messages"), {})),
                  QStringLiteral("Quo /messages returned HTTP 429"));
        EXPECT_EQ(service.server.requests().size(), 4);
        EXPECT_EQ(service.timeline->waits, (QList<double>{1, 2, 4}));
    }
}

// The service's Retry-After lengthens a back-off step up to a request's time-out; a longer one
// fails the read at once instead of holding the check.
TEST(QuoRequests, RateLimitHonoursRetryAfter)
{
    const struct
    {
        const char *name;
        QList<QByteArray> retryAfter; // one 429 reply per entry, then a 200
        QList<double> waits;
        qsizetype requests;
        bool fails;
    } cases[] = {
        {"asks 30 s", {"30"}, {30}, 2, false},
        {"asks less than the step", {"0", "1"}, {1, 2}, 3, false},
        {"asks 2.5 s, then no header", {"2.5", ""}, {2.5, 2}, 3, false},
        {"asks more than a request may wait", {"120"}, {}, 1, true},
        {"not a number or date: the step", {"soon"}, {1}, 2, false},
    };
    for (const auto &c : cases) {
        QuoService service;
        for (const QByteArray &after : c.retryAfter)
            service.queue("/messages",
                          TlsTestServer::response(
                              429, after.isEmpty() ? QList<QPair<QByteArray, QByteArray>>{}
                                                   : QList<QPair<QByteArray, QByteArray>>{{"Retry-After", after}}));
        service.queue("/messages", ok(page({incoming("m1", isoAt(1), "+15550001111")})));
        auto client = service.client();
        if (c.fails) {
            EXPECT_EQ(failureOf(client->get<Quo::Msg>(QStringLiteral("/messages"), {})),
                      QStringLiteral("Quo /messages returned HTTP 429"))
                << c.name;
        } else {
            EXPECT_EQ(runTask(client->get<Quo::Msg>(QStringLiteral("/messages"), {})).data.size(), 1) << c.name;
        }
        EXPECT_EQ(service.server.requests().size(), c.requests) << c.name;
        EXPECT_EQ(service.timeline->waits, c.waits) << c.name;
    }
}

// A wait longer than a read may hold binds the client: checks before its end send nothing, the
// first one after it reads again.
TEST(QuoRequests, ALongRetryAfterHoldsLaterReadsUntilItEnds)
{
    QuoService service;
    service.queue("/messages", TlsTestServer::response(429, {{"Retry-After", "100"}}));
    service.queue("/messages", ok(page({incoming("m1", isoAt(1), "+15550001111")})));
    auto client = service.client();
    const QString limited = QStringLiteral("Quo /messages returned HTTP 429");
    EXPECT_EQ(failureOf(client->get<Quo::Msg>(QStringLiteral("/messages"), {})), limited);
    for (const int later : {30, 60, 90}) {
        service.timeline->ms += 30'000;
        EXPECT_EQ(failureOf(client->get<Quo::Msg>(QStringLiteral("/messages"), {})), limited) << later;
    }
    EXPECT_EQ(service.server.requests().size(), 1);
    service.timeline->ms += 10'000;
    EXPECT_EQ(runTask(client->get<Quo::Msg>(QStringLiteral("/messages"), {})).data.size(), 1);
    EXPECT_EQ(service.server.requests().size(), 2);
    EXPECT_TRUE(service.timeline->waits.isEmpty());
}

TEST(QuoRequests, ReadsStartAtLeastASpacingApart)
{
    QuoService service;
    service.queue("/messages", ok(page({})));
    // Each transfer takes 100 ms of the steady clock: the next read waits out the remaining 50 ms,
    // counted from the start of the previous one.
    service.timeline->transferMs = 100;
    auto client = service.client();
    runTask(client->get<Quo::Msg>(QStringLiteral("/messages"), {}));
    runTask(client->get<Quo::Msg>(QStringLiteral("/messages"), {}));
    ASSERT_EQ(service.timeline->waits.size(), 1);
    EXPECT_NEAR(service.timeline->waits[0], 0.05, 1e-9);
    service.timeline->ms += 1000;
    runTask(client->get<Quo::Msg>(QStringLiteral("/messages"), {}));
    EXPECT_EQ(service.timeline->waits.size(), 1);
}

TEST(QuoRequests, CancellationAndBadKeysStopBeforeTheNetwork)
{
    // Cancelled while the service answers 429: the back-off wait ends at once, nothing is retried.
    QuoService service;
    ConnectorKit::CancelSource source;
    TlsTestServer cancelling([&source](const SeenRequest &) -> std::optional<QByteArray> {
        source.cancel();
        return TlsTestServer::response(429);
    });
    ConnectorKit::URLSessionTransport::Options options;
    options.connectTo = cancelling.connectTo();
    options.caFile = TestCertificates::shared().caFile;
    QuoSource::Services services = service.services();
    services.reads = std::make_shared<ConnectorKit::URLSessionTransport>(options);
    QuoSource client(QStringLiteral("key-123"), QString(), QStringLiteral("https://api.example.test"), services);
    EXPECT_THROW(runTask(client.get<Quo::Msg>(QStringLiteral("/messages"), {}, source.token())),
                 ConnectorKit::Cancelled);
    EXPECT_EQ(cancelling.requests().size(), 1);
    EXPECT_TRUE(service.timeline->waits.isEmpty());

    // A key that would break the header line is refused before any request.
    for (const QString &bad :
         {QStringLiteral("key\r\nX-Other: 1"), QStringLiteral("key\t"), QStringLiteral("k\u2028")}) {
        auto badClient = service.client(bad);
        EXPECT_EQ(failureOf(badClient->quoLineNames()),
                  QStringLiteral("The Quo API key contains a control character. Enter the key again."));
    }
    EXPECT_TRUE(service.server.requests().isEmpty());
}

TEST(QuoRecords, DecodingIsStrictByType)
{
    // Pages: a missing or null nextCursor decodes; no data does not.
    EXPECT_FALSE(Quo::decodeMessages(R"({"data":[]})").nextCursor);
    EXPECT_FALSE(Quo::decodeMessages(R"({"data":[],"nextCursor":null})").nextCursor);
    EXPECT_EQ(Quo::decodeMessages(R"({"data":[],"nextCursor":"c2"})").nextCursor, QStringLiteral("c2"));

    // A message needs id, createdAt, direction and status; the rest may be missing or null.
    const auto minimal = Quo::decodeMessages(
        R"({"data":[{"id":"m","createdAt":"t","direction":"incoming","status":"sent","to":null}]})");
    ASSERT_EQ(minimal.data.size(), 1);
    EXPECT_FALSE(minimal.data[0].from || minimal.data[0].to || minimal.data[0].text || minimal.data[0].phoneNumberId);

    const QList<QByteArray> badPages{
        R"({"nextCursor":"c"})",
        R"({"data":{}})",
        R"({"data":[{"id":"m","createdAt":"t","direction":"incoming"}]})",
        R"({"data":[{"id":1,"createdAt":"t","direction":"incoming","status":"sent"}]})",
        R"({"data":[{"id":"m","createdAt":"t","direction":"incoming","status":"sent","to":["+1",2]}]})",
        R"({"data":[{"id":"m","createdAt":"t","direction":"incoming","status":"sent","text":5}]})",
        R"({"data":[],"nextCursor":7})",
        R"({"data":[1]})",
        "not json",
        "[]",
    };
    for (const QByteArray &bad : badPages)
        EXPECT_THROW((void)Quo::decodeMessages(bad), Json::JsonError) << bad.constData();

    // Call durations: integral numbers only, a whole 42.0 included.
    const auto callWith = [](const QByteArray &extra) {
        return Quo::decodeCalls(R"({"data":[{"id":"c","createdAt":"t","direction":"incoming","status":"completed")" +
                                extra + "}]}");
    };
    EXPECT_EQ(callWith(R"(,"duration":42)").data[0].duration, 42);
    EXPECT_EQ(callWith(R"(,"duration":42.0)").data[0].duration, 42);
    EXPECT_FALSE(callWith(R"(,"duration":null)").data[0].duration);
    for (const QByteArray &bad :
         QList<QByteArray>{R"(,"duration":42.5)", R"(,"duration":1e30)", R"(,"duration":"42")",
                           R"(,"participants":[{"actorId":"u"}])", R"(,"participants":{})", R"(,"voicemail":"v")",
                           R"(,"summary":{"summary":"text"})", R"(,"phoneNumberId":3)"})
        EXPECT_THROW((void)callWith(bad), Json::JsonError) << bad.constData();
    const auto full =
        callWith(R"(,"participants":[{"phoneNumber":"+1","actorId":null}],"voicemail":{"transcript":null},)"
                 R"("summary":{"status":"completed","summary":["a"],"nextSteps":null})");
    ASSERT_TRUE(full.data[0].participants && full.data[0].voicemail && full.data[0].summary);
    EXPECT_FALSE(full.data[0].participants->first().actorId);
    EXPECT_EQ(full.data[0].summary->summary, QStringList{"a"});

    // Lines: only the id is required.
    EXPECT_THROW((void)Quo::decodeLines(R"({"data":[{"name":"Main"}]})"), Json::JsonError);
}

TEST(QuoRecords, SendResponseAndScanCursorTexts)
{
    EXPECT_EQ(Quo::sentMessageID(R"({"data":{"id":"AC1"}})"), QStringLiteral("AC1"));
    for (const QByteArray &none : QList<QByteArray>{"", "<html>", R"({"data":{"id":17}})", R"({"data":"AC1"})", "[]"})
        EXPECT_FALSE(Quo::sentMessageID(none)) << none.constData();
    EXPECT_EQ(Quo::refusalMessage(R"({"message":"Invalid number"})"), QStringLiteral("Invalid number"));
    EXPECT_FALSE(Quo::refusalMessage(R"({"message":5})"));

    EXPECT_EQ(Quo::Cursor{}.encode(), QStringLiteral(R"({"kind":"messages"})"));
    const Quo::Cursor withAfter{QStringLiteral("calls"), QStringLiteral("a/b")};
    EXPECT_EQ(withAfter.encode(), QStringLiteral(R"({"after":"a\/b","kind":"calls"})"));
    EXPECT_EQ(Quo::Cursor::decode(withAfter.encode().toUtf8()), withAfter);
    EXPECT_EQ(Quo::Cursor::decode(R"({"kind":"calls","after":"a/b","extra":1})"), withAfter);
    for (const QByteArray &bad : QList<QByteArray>{"", "messages", R"({"after":"x"})", R"({"kind":1})"})
        EXPECT_THROW((void)Quo::Cursor::decode(bad), Json::JsonError) << bad.constData();
}

TEST(QuoLines, NamesAndCache)
{
    QuoService service;
    service.queue("/phone-numbers", ok(page(QJsonArray{QJsonObject{{"id", "PN1"}, {"name", "Main"}},
                                                       QJsonObject{{"id", "PN2"}, {"phoneNumber", "+15550008888"}},
                                                       QJsonObject{{"id", "PN3"}}},
                                            QStringLiteral("more"))));
    service.queue("/messages", ok(page({})));
    service.queue("/calls", ok(page({})));
    auto client = service.client();
    EXPECT_EQ(runTask(client->quoLineNames()), (QStringList{"Main", "+15550008888", "Business line"}));
    EXPECT_TRUE(client->lines().isEmpty());
    EXPECT_EQ(service.targets(), QList<QByteArray>{"/phone-numbers?limit=50"});

    // The cache names a line by its name, else its number, else its id; an empty number without one.
    runTask(client->refresh(QStringLiteral("PN3"), QStringLiteral("+15550001111"), nullptr));
    ASSERT_EQ(client->lines().size(), 3);
    EXPECT_EQ(client->lines().value("PN1").name, QStringLiteral("Main"));
    EXPECT_EQ(client->lines().value("PN2").name, QStringLiteral("+15550008888"));
    EXPECT_EQ(client->lines().value("PN3").name, QStringLiteral("PN3"));
    EXPECT_EQ(client->lines().value("PN3").number, QString());
}

TEST(QuoEntries, RulesTable)
{
    const QDateTime at = QDateTime::fromString(QStringLiteral("2026-03-04T12:00:00Z"), Qt::ISODate);
    struct MessageCase
    {
        Quo::Msg message;
        Entry::Who who;
        const char *text;
        bool handles;
    };
    auto m = [](const char *direction, const char *status, std::optional<QString> text,
                std::optional<QStringList> to = std::nullopt) {
        Quo::Msg message;
        message.direction = QString::fromLatin1(direction);
        message.status = QString::fromLatin1(status);
        message.text = std::move(text);
        message.to = std::move(to);
        return message;
    };
    const QList<MessageCase> messages{
        {m("incoming", "received", QStringLiteral("  On my way \n")), Entry::Who::them, "On my way", false},
        {m("incoming", "received", QStringLiteral(" \n\t")), Entry::Who::them, "[media]", false},
        {m("incoming", "received", std::nullopt), Entry::Who::them, "[media]", false},
        {m("outgoing", "delivered", QStringLiteral("Done")), Entry::Who::me, "Done", true},
        {m("outgoing", "sent", QStringLiteral("Done"), QStringList{"+1"}), Entry::Who::me, "Done", true},
        {m("outgoing", "sent", QStringLiteral("Done"), QStringList{"+1", "+2"}), Entry::Who::me, "Done", false},
        {m("outgoing", "failed", QStringLiteral("Done")), Entry::Who::me, "Done [not delivered]", false},
        {m("outgoing", "undelivered", QString()), Entry::Who::me, "[media] [not delivered]", false},
        {m("outgoing", "queued", QStringLiteral("Done")), Entry::Who::me, "Done [queued]", false},
    };
    for (const MessageCase &c : messages) {
        const Entry entry = QuoSource::messageEntry(c.message, at);
        EXPECT_EQ(entry.who, c.who) << c.text;
        EXPECT_EQ(entry.text, QString::fromUtf8(c.text));
        EXPECT_EQ(entry.handles, c.handles) << c.text;
        EXPECT_EQ(entry.at, at);
        EXPECT_FALSE(entry.name);
    }

    struct CallCase
    {
        Quo::Call call;
        Entry::Who who;
        const char *text;
        bool handles;
    };
    auto c = [](const char *direction, const char *status, std::optional<qint64> duration = std::nullopt) {
        Quo::Call call;
        call.direction = QString::fromLatin1(direction);
        call.status = QString::fromLatin1(status);
        call.duration = duration;
        return call;
    };
    Quo::Call summarised = c("incoming", "completed", 42);
    summarised.summary = Quo::Call::Summary{QStringLiteral("completed"), QStringList{"Asked", "about rent."},
                                            QStringList{"Send", "lease."}};
    Quo::Call pendingSummary = summarised;
    pendingSummary.summary->status = QStringLiteral("in-progress");
    Quo::Call voicemail = c("incoming", "no-answer");
    voicemail.voicemail = Quo::Call::Voicemail{QStringLiteral("Call me back")};
    Quo::Call emptyVoicemail = c("incoming", "completed", 0);
    emptyVoicemail.voicemail = Quo::Call::Voicemail{QString()};
    Quo::Call outgoingSummarised = c("outgoing", "completed", 300);
    outgoingSummarised.summary =
        Quo::Call::Summary{QStringLiteral("completed"), QStringList{"They agreed to $4,500 for the roof."},
                           QStringList{"Send the contract."}};
    const QList<CallCase> calls{
        {c("outgoing", "completed", 30), Entry::Who::me, "Dana called them (completed)", true},
        {outgoingSummarised, Entry::Who::me,
         "Dana called them (completed). Summary: They agreed to $4,500 for the roof. Next steps: Send the contract.",
         true},
        {c("incoming", "completed", 42), Entry::Who::call, "Incoming call answered, 42s", true},
        {summarised, Entry::Who::call,
         "Incoming call answered, 42s. Summary: Asked about rent. Next steps: Send lease.", true},
        {pendingSummary, Entry::Who::call, "Incoming call answered, 42s Next steps: Send lease.", true},
        {voicemail, Entry::Who::them, "Missed call. Voicemail: Call me back", false},
        {emptyVoicemail, Entry::Who::them, "Missed call, no voicemail", false},
        {c("incoming", "completed"), Entry::Who::them, "Missed call, no voicemail", false},
        {c("missed", "no-answer"), Entry::Who::them, "Missed call, no voicemail", false},
    };
    for (const CallCase &k : calls) {
        const Entry entry = QuoSource::callEntry(k.call, at, QStringLiteral("Dana"));
        EXPECT_EQ(entry.who, k.who) << k.text;
        EXPECT_EQ(entry.text, QString::fromUtf8(k.text));
        EXPECT_EQ(entry.handles, k.handles) << k.text;
    }
}

TEST(QuoThreads, OtherPartySkipsActorsAndOwnLines)
{
    Quo::Call call;
    call.participants = QList<Quo::Call::Part>{{QStringLiteral("+15550009999"), std::nullopt},
                                               {QStringLiteral("+15550003333"), QStringLiteral("US1")},
                                               {QStringLiteral("+15550001111"), std::nullopt}};
    const QMap<QString, QuoSource::LineInfo> lines{{"PN1", {"Main", "+15550009999"}}};
    EXPECT_EQ(QuoSource::otherParty(call, lines), QStringLiteral("+15550001111"));
    // Without the cache the first participant without an actor wins.
    EXPECT_EQ(QuoSource::otherParty(call, {}), QStringLiteral("+15550009999"));
    call.participants->removeLast();
    EXPECT_FALSE(QuoSource::otherParty(call, lines));
    call.participants.reset();
    EXPECT_FALSE(QuoSource::otherParty(call, lines));
}

TEST(QuoThreads, RefreshReadsThreeListsAndKeepsTheLatest15)
{
    QuoService service;
    QJsonArray fromThem;
    for (int i = 0; i < 12; ++i)
        fromThem.append(incoming(QStringLiteral("in%1").arg(i), isoAt(10 + i), "+15550001111"));
    // Another line's text and one whose time does not parse are left out.
    fromThem.append(msg({.id = "other", .createdAt = isoAt(59), .from = "+15550001111", .line = "PN2"}));
    fromThem.append(msg({.id = "bad", .createdAt = "yesterday", .from = "+15550001111"}));
    service.queue("/messages", ok(page(fromThem)));
    QJsonArray toThem;
    for (int i = 0; i < 6; ++i)
        toThem.append(msg({.id = QStringLiteral("out%1").arg(i),
                           .createdAt = isoAt(30 + i),
                           .direction = "outgoing",
                           .to = QStringList{"+15550001111", "+15550002222"},
                           .text = QStringLiteral("Reply %1").arg(i)}));
    service.queue("/messages", ok(page(toThem)));
    // A call at the same time as the last text comes after it.
    service.queue("/calls", ok(page({call("c1", isoAt(35), "+15550001111", "completed", 61)})));

    auto client = service.client();
    const std::optional<ThreadCtx> thread =
        runTask(client->refresh(QStringLiteral("PN1"), QStringLiteral("+15550001111"), nullptr));
    EXPECT_EQ(service.targets(),
              (QList<QByteArray>{"/phone-numbers?limit=50", "/messages?from=%2B15550001111&limit=15",
                                 "/messages?limit=15&to=%2B15550001111",
                                 "/calls?include=summary,voicemail&limit=15&participant=%2B15550001111"}));
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->id, QStringLiteral("quo:PN1:+15550001111"));
    EXPECT_EQ(thread->source, Source::quo);
    EXPECT_EQ(thread->contact, QStringLiteral("(555) 000-1111")); // no address book: the number as shown
    EXPECT_EQ(thread->handle, QStringLiteral("+15550001111"));
    EXPECT_EQ(thread->line, QStringLiteral("Main"));
    EXPECT_EQ(thread->lineId, QStringLiteral("PN1"));
    EXPECT_EQ(thread->openURL, QStringLiteral("https://my.quo.example/inbox"));
    EXPECT_FALSE(thread->isGroup || thread->isSnapshot || thread->bulk || thread->vip || thread->subject);
    // 12 + 6 + 1 usable entries, the latest 15 kept: from the 5th incoming text on.
    ASSERT_EQ(thread->entries.size(), 15);
    EXPECT_EQ(thread->entries.first().text, QStringLiteral("Hello"));
    EXPECT_EQ(thread->entries.first().at, *Fmt::parseISO(isoAt(14)));
    EXPECT_EQ(thread->entries[13].text, QStringLiteral("Reply 5"));
    EXPECT_FALSE(thread->entries[13].handles); // sent to two numbers
    EXPECT_EQ(thread->entries[14].who, Entry::Who::call);
}

TEST(QuoCollect, FirstRunWithNothingNewKeepsTheLookbackStart)
{
    QuoService service;
    service.queue("/messages", ok(page({incoming("old", "2026-03-01T00:00:00.000Z", "+15550001111")})));
    service.queue("/calls", ok(page({})));
    auto client = service.client();
    const QDateTime since = QDateTime::fromString(QStringLiteral("2026-03-02T09:30:00Z"), Qt::ISODate);
    const QuoSource::Result result = runTask(client->collect(std::nullopt, std::nullopt, since, nullptr));
    EXPECT_TRUE(result.threads.isEmpty());
    EXPECT_EQ(result.msgCursor, QStringLiteral("2026-03-02T09:30:00.000Z"));
    EXPECT_EQ(result.callCursor, QStringLiteral("2026-03-02T09:30:00.000Z"));
    EXPECT_FALSE(result.skippedOlder);
    EXPECT_EQ(service.targets(), (QList<QByteArray>{"/phone-numbers?limit=50", "/messages?limit=50",
                                                    "/calls?include=summary,voicemail&limit=50"}));
}

TEST(QuoCollect, ConversationsAndCursors)
{
    QuoService service;
    const QString cursor = isoAt(0);
    const QJsonObject fromFirst = incoming("m3", isoAt(3), "+15550001111");
    const QJsonObject fromFirstOnPN2 = msg({.id = "m4", .createdAt = isoAt(4), .from = "+15550001111", .line = "PN2"});
    const QJsonObject fromSecond = incoming("m5", isoAt(5), "+15550002222", "Second number");
    const QJsonObject missed = call("c1", isoAt(3, 30), "+15550001111");
    service.queue("/messages?limit=50",
                  ok(page({fromSecond, fromFirstOnPN2, fromFirst,
                           // To two numbers, incoming without a sender, no line: no conversation.
                           msg({.id = "m2",
                                .createdAt = isoAt(2),
                                .direction = "outgoing",
                                .to = QStringList{"+15550003333", "+15550004444"}}),
                           msg({.id = "m1", .createdAt = isoAt(1)}),
                           msg({.id = "m1b", .createdAt = isoAt(1), .from = "+15550005555", .line = std::nullopt}),
                           // At the cursor: read last time, the walk stops here.
                           incoming("m0", cursor, "+15550006666")})));
    // A missed call from a number that also texted: one conversation, read once. A call whose time
    // does not parse still names its conversation but moves no cursor.
    const QJsonObject unparsed = call("c2", "not a time", "+15550007777");
    service.queue("/calls?include=summary,voicemail&limit=50", ok(page({unparsed, missed})));
    service.conversation("%2B15550001111", {fromFirst, fromFirstOnPN2}, {}, {missed});
    service.conversation("%2B15550002222", {fromSecond}, {}, {});
    service.conversation("%2B15550007777", {}, {}, {unparsed});

    auto client = service.client();
    const QuoSource::Result result = runTask(client->collect(cursor, cursor, std::nullopt, nullptr));
    // In order of the number; the two lines of +15550001111 keep their order of discovery. The
    // conversation of +15550007777 has no entry whose time parses: none.
    EXPECT_EQ(ids(result.threads),
              (QStringList{"quo:PN2:+15550001111", "quo:PN1:+15550001111", "quo:PN1:+15550002222"}));
    EXPECT_EQ(result.msgCursor, isoAt(5));
    EXPECT_EQ(result.callCursor, isoAt(3, 30));
    EXPECT_EQ(service.targets().count("/messages?from=%2B15550001111&limit=15"), 2);
    EXPECT_EQ(service.targets().count("/messages?from=%2B15550007777&limit=15"), 1);
    EXPECT_EQ(service.targets().size(), 3 + 4 * 3);
    EXPECT_EQ(texts(result.threads[0]), QStringList{"Hello"});
    EXPECT_EQ(texts(result.threads[1]), (QStringList{"Hello", "Missed call, no voicemail"}));
}

// A group text as the phone-line API lists it: one incoming message whose "from" is the sender and
// whose "to" holds the line's number and the other member's. The other member's conversation
// fetches it too (its "to" list): it is the sender's words, kept once, in the sender's conversation.
TEST(QuoCollect, AGroupTextIsKeptOnceUnderItsSender)
{
    QuoService service;
    const QString cursor = isoAt(0);
    const QJsonObject fromA = incoming("m1", isoAt(1), "+15550001111", "Gate code is 4412");
    const QJsonObject group = msg({.id = "m2",
                                   .createdAt = isoAt(2),
                                   .from = "+15550002222",
                                   .to = QStringList{"+15550009999", "+15550001111"},
                                   .text = QStringLiteral("I'll be there at 3 too")});
    service.queue("/messages?limit=50", ok(page({group, fromA})));
    service.queue("/calls?include=summary,voicemail&limit=50", ok(page({})));
    service.conversation("%2B15550001111", {fromA}, {group}, {});
    service.conversation("%2B15550002222", {group}, {}, {});

    auto client = service.client();
    const QuoSource::Result result = runTask(client->collect(cursor, cursor, std::nullopt, nullptr));
    ASSERT_EQ(ids(result.threads), (QStringList{"quo:PN1:+15550001111", "quo:PN1:+15550002222"}));
    EXPECT_EQ(texts(result.threads[0]), QStringList{"Gate code is 4412"});
    EXPECT_EQ(texts(result.threads[1]), QStringList{"I'll be there at 3 too"});
    EXPECT_EQ(result.threads[1].handle, QStringLiteral("+15550002222"));
}

TEST(QuoCollect, PagesUntilTheCursorAndAtMostTen)
{
    // Fifty texts a page, a second apart, newest first, from 13:00 backwards.
    const QDateTime top = QDateTime::fromString(QStringLiteral("2026-03-04T13:00:00Z"), Qt::ISODate);
    auto fullPage = [&top](int pageIndex, bool last) {
        QJsonArray items;
        for (int i = 0; i < 50; ++i) {
            const int n = pageIndex * 50 + i;
            items.append(incoming(QStringLiteral("m%1").arg(n), Fmt::iso(top.addSecs(-n)), "+15550001111"));
        }
        return ok(page(items, last ? std::nullopt : std::optional(QStringLiteral("p%1").arg(pageIndex + 1))));
    };
    {
        // Two pages: the second is asked for with the first's cursor and read to the cursor.
        QuoService service;
        service.queue("/messages", fullPage(0, false));
        service.queue("/messages", ok(page({incoming("n1", "2026-03-04T12:00:10.000Z", "+15550001111"),
                                            incoming("n0", "2026-03-04T12:00:05.000Z", "+15550001111"),
                                            incoming("old", "2026-03-04T11:00:00.000Z", "+15550001111")},
                                           QStringLiteral("p2"))));
        service.queue("/calls", ok(page({})));
        auto client = service.client();
        runTask(client->collect(QStringLiteral("2026-03-04T12:00:05.000Z"), std::nullopt, std::nullopt, nullptr));
        const QList<QByteArray> targets = service.targets();
        EXPECT_EQ(targets[1], QByteArray("/messages?limit=50"));
        EXPECT_EQ(targets[2], QByteArray("/messages?after=p1&limit=50"));
        // Without a call cursor or a start: the first page only.
        EXPECT_EQ(targets[3], QByteArray("/calls?include=summary,voicemail&limit=50"));
    }
    {
        // More than 500 new items: ten pages are read and the result says older ones were skipped.
        QuoService service;
        for (int p = 0; p < 11; ++p)
            service.queue("/messages", fullPage(p, false));
        service.queue("/calls", ok(page({})));
        auto client = service.client();
        const QuoSource::Result result =
            runTask(client->collect(QStringLiteral("2026-03-04T11:00:00.000Z"), std::nullopt, std::nullopt, nullptr));
        int listReads = 0;
        for (const QByteArray &target : service.targets())
            listReads += target.startsWith("/messages?") && target.contains("limit=50") ? 1 : 0;
        EXPECT_EQ(listReads, 10);
        EXPECT_TRUE(result.skippedOlder);
    }
}

// The service's times are whole seconds: a text listed after a read, in the same second as the
// cursor, is read by the next collection, and the ones read already at that second are not read
// again.
TEST(QuoCollect, TextsAtTheCursorsSecondAreNeitherLostNorReadTwice)
{
    const QString before = QStringLiteral("2026-03-04T11:59:00Z");
    const QString second = QStringLiteral("2026-03-04T12:00:00Z");
    const QJsonObject first = incoming("AC1", second, "+15550001111", "Gutter's leaking again");
    const QJsonObject late = incoming("AC2", second, "+15550002222", "Can you send the quote?");
    const QJsonObject old = incoming("AC0", QStringLiteral("2026-03-04T11:58:00Z"), "+15550003333");
    QuoService service;
    service.queue("/messages?limit=50", ok(page({first, old})));
    service.queue("/messages?limit=50", ok(page({late, first, old})));
    service.queue("/calls?include=summary,voicemail&limit=50", ok(page({})));
    service.conversation("%2B15550001111", {first}, {}, {});
    service.conversation("%2B15550002222", {late}, {}, {});
    auto client = service.client();

    // The first read: the text at 12:00:00 moves the cursor, its id is kept with it.
    const QuoSource::Result one = runTask(client->collect(before, before, std::nullopt, nullptr, QuoSource::Seen{}));
    EXPECT_EQ(ids(one.threads), QStringList{"quo:PN1:+15550001111"});
    EXPECT_EQ(one.msgCursor, second);
    EXPECT_EQ(one.seen.messages, QStringList{"AC1"});
    EXPECT_EQ(one.seen.calls, QStringList());

    // The second read: the later text of the same second is new, the first is not.
    const QuoSource::Result two =
        runTask(client->collect(one.msgCursor, one.callCursor, std::nullopt, nullptr, one.seen));
    EXPECT_EQ(ids(two.threads), QStringList{"quo:PN1:+15550002222"});
    EXPECT_EQ(two.msgCursor, second);
    EXPECT_EQ(two.seen.messages, (QStringList{"AC1", "AC2"}));

    // Nothing newer: nothing read again.
    const QuoSource::Result three =
        runTask(client->collect(two.msgCursor, two.callCursor, std::nullopt, nullptr, two.seen));
    EXPECT_TRUE(three.threads.isEmpty());
    EXPECT_EQ(three.seen.messages, (QStringList{"AC1", "AC2"}));
    EXPECT_EQ(service.targets().count("/messages?from=%2B15550001111&limit=15"), 1);
    EXPECT_EQ(service.targets().count("/messages?from=%2B15550002222&limit=15"), 1);

    // A cursor saved without the ids: the texts at its second count as read, and their ids are
    // learned for the next read.
    const QuoSource::Result saved = runTask(client->collect(second, second, std::nullopt, nullptr));
    EXPECT_TRUE(saved.threads.isEmpty());
    EXPECT_EQ(saved.seen.messages, (QStringList{"AC2", "AC1"}));
}

// More texts from one number between two checks than its conversation's own lists hold (15): each
// new one is filed once, beside the latest 15.
TEST(QuoCollect, EveryNewItemIsFiledBesideTheLatest15)
{
    QuoService service;
    QJsonArray listed;
    QJsonArray latest;
    for (int i = 20; i >= 1; --i) {
        const QJsonObject text = incoming(QStringLiteral("m%1").arg(i), isoAt(10 + i), "+15550001111",
                                          QStringLiteral("Item %1 of 20").arg(i));
        listed.append(text);
        if (i > 5)
            latest.append(text);
    }
    service.queue("/messages?limit=50", ok(page(listed)));
    service.queue("/calls?include=summary,voicemail&limit=50", ok(page({})));
    service.conversation("%2B15550001111", latest, {}, {});
    auto client = service.client();
    const QuoSource::Result result = runTask(client->collect(isoAt(0), isoAt(0), std::nullopt, nullptr));
    ASSERT_EQ(ids(result.threads), QStringList{"quo:PN1:+15550001111"});
    const ThreadCtx &thread = result.threads.first();
    ASSERT_EQ(thread.entries.size(), 20);
    EXPECT_EQ(thread.entries.first().text, QStringLiteral("Item 1 of 20"));
    EXPECT_EQ(thread.entries.last().text, QStringLiteral("Item 20 of 20"));
    EXPECT_EQ(thread.entries.first().key, QStringLiteral("quo-message:m1"));
}

// A call listed before its voicemail or summary was ready is read again at later checks, at doubling
// intervals, until its words come (or a day has passed), as one entry that gains them: the same key.
// Calls shaped after the service's published API reference ("List calls", GET /calls, version
// 2026-03-30: `voicemail` {id, status, duration, recordingUrl, transcript}, `summary` {status, type,
// summary, nextSteps, title}).
TEST(QuoCollect, ACallWaitingForItsWordsIsReadAgainUntilTheyCome)
{
    const auto withVoicemail = [](QJsonObject call, const char *status, const std::optional<QString> &transcript) {
        QJsonObject voicemail{{"id", "VMaaff8f317e0c4e61953b74a5eb42a370"},
                              {"status", status},
                              {"duration", 21},
                              {"recordingUrl", "https://examplestorage.com/a643d4d3e1484fcc8b721627284eda5e.mp3"}};
        voicemail.insert("transcript", transcript ? QJsonValue(*transcript) : QJsonValue());
        call.insert("voicemail", voicemail);
        return call;
    };
    const auto withSummary = [](QJsonObject call, const char *status, const QStringList &summary,
                                const QStringList &nextSteps) {
        call.insert("summary", QJsonObject{{"status", status},
                                           {"type", "human"},
                                           {"summary", QJsonArray::fromStringList(summary)},
                                           {"nextSteps", QJsonArray::fromStringList(nextSteps)},
                                           {"title", "Roof repair"}});
        return call;
    };
    const QJsonObject missed = call("AC1", isoAt(1), "+15550001111");
    const QJsonObject answered = call("AC1", isoAt(1), "+15550001111", "completed", 60);
    const QJsonObject outgoing = call("AC1", isoAt(1), "+15550001111", "completed", 300, "outgoing");
    const struct
    {
        const char *name;
        QJsonObject first;
        QJsonObject later;
        QString before;
        QString after;
    } cases[] = {
        {"missed, voicemail not transcribed yet", withVoicemail(missed, "pending", std::nullopt),
         withVoicemail(missed, "completed", QStringLiteral("The kitchen tap is leaking again.")),
         "Missed call, no voicemail", "Missed call. Voicemail: The kitchen tap is leaking again."},
        {"missed, no voicemail listed yet", missed,
         withVoicemail(missed, "completed", QStringLiteral("Call me back about the quote.")),
         "Missed call, no voicemail", "Missed call. Voicemail: Call me back about the quote."},
        {"answered, summary in progress", withSummary(answered, "in-progress", {}, {}),
         withSummary(answered, "completed", {"They want the gutters cleaned."}, {"Book Tuesday."}),
         "Incoming call answered, 60s",
         "Incoming call answered, 60s. Summary: They want the gutters cleaned. Next steps: Book Tuesday."},
        {"outgoing, no summary yet", outgoing,
         withSummary(outgoing, "completed", {"They agreed to $4,500."}, {"Send the contract."}),
         Owner::first() + QStringLiteral(" called them (completed)"),
         Owner::first() + QStringLiteral(" called them (completed). Summary: They agreed to $4,500. Next steps: Send "
                                         "the contract.")},
    };
    const QDateTime callTime = *Fmt::parseISO(isoAt(1));
    for (const auto &c : cases) {
        QuoService service;
        service.queue("/messages?limit=50", ok(page({})));
        service.queue("/calls?include=summary,voicemail&limit=50", ok(page({c.first})));
        service.queue("/calls?include=summary,voicemail&limit=50", ok(page({})));
        const QByteArray calls = "/calls?include=summary,voicemail&limit=15&participant=%2B15550001111";
        service.queue("/messages?from=%2B15550001111&limit=15", ok(page({})));
        service.queue("/messages?limit=15&to=%2B15550001111", ok(page({})));
        service.queue(calls, ok(page({c.first})));
        service.queue(calls, ok(page({c.later})));
        auto client = service.client();

        const QDateTime listedAt = callTime.addSecs(30);
        const QuoSource::Result one =
            runTask(client->collect(isoAt(0), isoAt(0), std::nullopt, nullptr, std::nullopt, {}, listedAt));
        ASSERT_EQ(one.threads.size(), 1) << c.name;
        EXPECT_EQ(texts(one.threads.first()), QStringList{c.before}) << c.name;
        const QuoSource::Waiting waiting{"AC1", "PN1", "+15550001111", isoAt(1), listedAt};
        EXPECT_EQ(one.waiting, QList<QuoSource::Waiting>{waiting}) << c.name;

        // Not due yet (a minute at least since the last read): no read, still waiting.
        const qsizetype reads = service.targets().size();
        const QuoSource::Result early = runTask(client->collect(one.msgCursor, one.callCursor, std::nullopt, nullptr,
                                                                std::nullopt, one.waiting, listedAt.addSecs(40)));
        EXPECT_TRUE(early.threads.isEmpty()) << c.name;
        EXPECT_EQ(early.waiting, one.waiting) << c.name;
        EXPECT_EQ(service.targets().size(), reads + 2) << c.name; // the two lists only

        // Due: the conversation is read again and the call has its words, under the same key.
        const QuoSource::Result due = runTask(client->collect(one.msgCursor, one.callCursor, std::nullopt, nullptr,
                                                              std::nullopt, early.waiting, listedAt.addSecs(90)));
        ASSERT_EQ(due.threads.size(), 1) << c.name;
        ASSERT_EQ(due.threads.first().entries.size(), 1) << c.name;
        EXPECT_EQ(due.threads.first().entries.first().text, c.after) << c.name;
        EXPECT_EQ(due.threads.first().entries.first().key, one.threads.first().entries.first().key) << c.name;
        EXPECT_TRUE(due.waiting.isEmpty()) << c.name;
        EXPECT_EQ(service.targets().count(calls), 2) << c.name;

        // A call waiting for more than a day is let go without a read.
        const QuoSource::Result stale =
            runTask(client->collect(one.msgCursor, one.callCursor, std::nullopt, nullptr, std::nullopt, one.waiting,
                                    callTime.addDays(1).addSecs(1)));
        EXPECT_TRUE(stale.threads.isEmpty() && stale.waiting.isEmpty()) << c.name;
        EXPECT_EQ(service.targets().count(calls), 2) << c.name;
    }
}

TEST(QuoCollect, AnyFailureFailsTheWholeCollection)
{
    QuoService service;
    service.queue("/messages", ok(page({incoming("m1", isoAt(1), "+15550001111")})));
    service.queue("/calls", ok(R"({"data":[{"id":"c"}]})"));
    auto client = service.client();
    EXPECT_EQ(failureOf(client->collect(isoAt(0), isoAt(0), std::nullopt, nullptr)),
              QStringLiteral("\"createdAt\" is missing."));
}

TEST(QuoPhoneLine, TheEnginesPhoneLineIsTheClientWithSharedContacts)
{
    QuoService service;
    service.queue("/messages?limit=50", ok(page({incoming("m1", isoAt(1), "+15550001111")})));
    service.queue("/calls?include=summary,voicemail&limit=50", ok(page({})));
    service.conversation("%2B15550001111", {incoming("m1", isoAt(1), "+15550001111")}, {}, {});
    QuoPhoneLine line(service.client(), std::make_shared<Contacts>());
    const PhoneLine::Result result = runTask(line.collect(isoAt(0), isoAt(0), std::nullopt, std::nullopt, {}));
    EXPECT_EQ(ids(result.threads), QStringList{"quo:PN1:+15550001111"});
    EXPECT_EQ(result.msgCursor, isoAt(1));
    EXPECT_EQ(result.callCursor, isoAt(0));
    EXPECT_FALSE(result.skippedOlder);
    const std::optional<ThreadCtx> thread =
        runTask(line.refresh(QStringLiteral("PN1"), QStringLiteral("+15550001111")));
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->entries.size(), 1);

    // The factory makes a client per key with the built-in root.
    const auto made = quoPhoneLineFactory(nullptr, {})(QStringLiteral("key-2"), QStringLiteral("https://web/"));
    const auto *quo = dynamic_cast<const QuoPhoneLine *>(made.get());
    ASSERT_TRUE(quo);
    EXPECT_EQ(quo->source()->key(), QStringLiteral("key-2"));
    EXPECT_EQ(quo->source()->api(), QStringLiteral("https://api.quo.com"));
    EXPECT_EQ(quo->source()->webURL(), QStringLiteral("https://web/"));
}

} // namespace
} // namespace QuoSourceTestsFile

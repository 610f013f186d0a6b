// The history scan in-process: the run over fake sources and extractors, resuming and cancelling,
// the store's proposal rules, the answer decoder, and stopping an extraction's child.
#include "CorvickCore/Scan/Scan.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "TestSupport/Pointers.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QJsonDocument>

#include <csignal>
#include <poll.h>

namespace ScanTestsFile {
namespace {

using namespace Corvick;

const QDateTime now = QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC);

ThreadCtx thread(const QString &id, Source source, const QString &name, QList<qint64> agesInDays, bool group = false)
{
    ThreadCtx ctx;
    ctx.id = id;
    ctx.source = source;
    ctx.contact = name;
    ctx.handle = source == Source::mail ? QStringLiteral("x@example.com") : QStringLiteral("+15550100");
    ctx.isGroup = group;
    for (const qint64 age : agesInDays)
        ctx.entries.append(Entry{now.addSecs(-age * 86400), Entry::Who::them, name,
                                 QStringLiteral("%1 wrote %2 days ago").arg(name).arg(age), false});
    return ctx;
}

// Pages handed out in order; each call is recorded with the cursor it got.
class FakeSource : public ScanSource
{
public:
    FakeSource(QString name, QList<ScanPage> pages)
        : m_name(std::move(name))
        , m_pages(std::move(pages))
    {
    }
    QString name() const override { return m_name; }
    QCoro::Task<ScanPage> collect(QDateTime since, std::optional<QString> cursor) override
    {
        calls.append({since, cursor});
        const qsizetype at = cursor ? cursor->toInt() : 0;
        co_return m_pages.at(at);
    }
    QList<std::pair<QDateTime, std::optional<QString>>> calls;

private:
    QString m_name;
    QList<ScanPage> m_pages;
};

// Answers each batch with `answer(batch)`; records the batches it saw.
class FakeExtractor : public ScanExtractor
{
public:
    std::function<QList<Observation>(const QList<LedgerMessage> &)> answer;
    QList<QList<LedgerMessage>> batches;
    QCoro::Task<QList<Observation>> extract(ScanBatch messages, ProjectIndex, ConnectorKit::CancelToken) override
    {
        QList<LedgerMessage> batch;
        for (const LedgerMessage *message : messages)
            batch.append(*message);
        batches.append(batch);
        co_return answer(batch);
    }
};

Observation person(const QString &name, QList<EvidenceRef> evidence, QString text = QStringLiteral("a tenant"))
{
    return makeObservation(Observation::Kind::person, name, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                           text, evidence, 0.8, QStringLiteral("model"));
}

EvidenceRef cite(const LedgerMessage &message)
{
    return EvidenceRef{message.id, message.conversationID, message.at};
}

class ScanJobTest : public CorvickTest::TempDirTest
{
protected:
    ManualClock clock{now};
    std::unique_ptr<Store> store = std::make_unique<Store>(path(QStringLiteral("home")), clock);
    QStringList lines;
    ScanJob::Progress progress = [this](const QString &line) { lines.append(line); };

    void run(QList<std::shared_ptr<ScanSource>> sources, std::shared_ptr<ScanExtractor> extractor, int days,
             int batchSize = 20, ConnectorKit::CancelToken cancel = {})
    {
        CorvickTest::runTask(ScanJob::run(*store, sources, extractor, days, batchSize, progress, cancel));
    }
};

TEST_F(ScanJobTest, ReadsSourcesKeepsBatchEvidenceAndSummarises)
{
    ASSERT_FALSE(store->readOnly());
    ScanPage first{{thread(QStringLiteral("imessage:ann"), Source::imessage, QStringLiteral("Ann"), {1, 40})},
                   QStringLiteral("1"),
                   false};
    ScanPage second{{thread(QStringLiteral("vault:notes/a.md"), Source::imessage, QStringLiteral("Notes"), {400}),
                     thread(QStringLiteral("imessage:old"), Source::imessage, QStringLiteral("Old"), {31})},
                    QStringLiteral("2"),
                    false};
    // A last page that brings nothing, as a service's paging ends: the count is not said again.
    ScanPage last{{}, std::nullopt, true};
    auto source = std::make_shared<FakeSource>(QStringLiteral("Fake"), QList<ScanPage>{first, second, last});
    auto extractor = std::make_shared<FakeExtractor>();
    extractor->answer = [](const QList<LedgerMessage> &batch) {
        EvidenceRef foreign{QStringLiteral("elsewhere"), QStringLiteral("imessage:zed"), now};
        QList<Observation> out;
        for (const LedgerMessage &message : batch) {
            const QString name = message.conversationID.startsWith(QStringLiteral("vault:")) ? QStringLiteral("Bob")
                                                                                             : QStringLiteral("Ann");
            out.append(person(name, {foreign, cite(message)}, QString(600, u'x')));
        }
        out.append(person(QStringLiteral("Ghost"), {foreign}));
        return out;
    };

    run({source}, extractor, 30, 1);

    ASSERT_EQ(source->calls.size(), 3);
    EXPECT_EQ(source->calls.at(0).first, now.addSecs(-30 * 86400));
    EXPECT_EQ(source->calls.at(0).second, std::nullopt);
    EXPECT_EQ(source->calls.at(1).second, QStringLiteral("1"));
    // The 40- and 31-day entries fall outside the window; the vault passage is kept whatever its age.
    ASSERT_EQ(extractor->batches.size(), 2);
    EXPECT_EQ(extractor->batches.at(0).size(), 1);
    EXPECT_EQ(extractor->batches.at(0).first().conversationID, QStringLiteral("imessage:ann"));
    EXPECT_EQ(extractor->batches.at(1).first().conversationID, QStringLiteral("vault:notes/a.md"));
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral("Read Fake: 1 conversations"), QStringLiteral("Read Fake: 2 conversations"),
                           QStringLiteral("Reviewed 1 batches"), QStringLiteral("Reviewed 2 batches"),
                           QStringLiteral("Found 2 people and 0 projects. Review.")}));

    ASSERT_EQ(store->observations().size(), 2);
    for (const Observation &observation : store->observations()) {
        ASSERT_EQ(observation.evidence.size(), 1);
        EXPECT_NE(observation.evidence.first().messageID, QStringLiteral("elsewhere"));
        EXPECT_EQ(observation.text.size(), 500);
        EXPECT_EQ(observation.source,
                  observation.name == QStringLiteral("Bob") ? QStringLiteral("vault") : QStringLiteral("scan"));
    }
    // Everything was saved: a reopened store sees the finished scan and the observations.
    store.reset();
    Store reopened(path(QStringLiteral("home")), clock);
    ASSERT_TRUE(reopened.scanState());
    EXPECT_EQ(reopened.scanState()->finishedAt, now);
    EXPECT_EQ(reopened.scanState()->processed, 2);
    EXPECT_EQ(reopened.observations().size(), 2);
}

TEST_F(ScanJobTest, ResumesAfterAFailedBatchAndKeepsTheSavedWindow)
{
    auto source = std::make_shared<FakeSource>(
        QStringLiteral("Fake"),
        QList<ScanPage>{ScanPage{{thread(QStringLiteral("imessage:a"), Source::imessage, QStringLiteral("A"), {1}),
                                  thread(QStringLiteral("imessage:b"), Source::imessage, QStringLiteral("B"), {2})},
                                 std::nullopt,
                                 true}});
    auto extractor = std::make_shared<FakeExtractor>();
    extractor->answer = [&](const QList<LedgerMessage> &batch) -> QList<Observation> {
        if (extractor->batches.size() == 2)
            throw CorvickError(QStringLiteral("model down"));
        return {person(batch.first().name, {cite(batch.first())})};
    };
    EXPECT_THROW(run({source}, extractor, 10, 1), CorvickError);
    ASSERT_TRUE(store->scanState());
    EXPECT_EQ(store->scanState()->processed, 1);
    EXPECT_FALSE(store->scanState()->finishedAt);

    lines.clear();
    extractor->batches.clear();
    extractor->answer = [](const QList<LedgerMessage> &batch) {
        return QList<Observation>{person(batch.first().name, {cite(batch.first())})};
    };
    clock.advanceSeconds(3600);
    run({source}, extractor, 5, 1);
    EXPECT_EQ(source->calls.size(), 1) << "a completed source is not read again";
    ASSERT_EQ(extractor->batches.size(), 1);
    EXPECT_EQ(extractor->batches.first().first().conversationID, QStringLiteral("imessage:b"));
    EXPECT_EQ(
        lines,
        (QStringList{QStringLiteral("Resuming saved 10-day scan; requested window applies to the next scan."),
                     QStringLiteral("Reviewed 2 batches"), QStringLiteral("Found 2 people and 0 projects. Review.")}));
    EXPECT_EQ(store->scanState()->days, 10);
}

// A batch's checkpoint commits the state with every observation proposed since the last one (the
// same-name merges before the first batch included), and a failing one commits none of them.
TEST_F(ScanJobTest, BatchCheckpointsCommitTheStateWithTheirObservations)
{
    auto source = std::make_shared<FakeSource>(
        QStringLiteral("Fake"),
        QList<ScanPage>{ScanPage{{thread(QStringLiteral("mail:1"), Source::mail, QStringLiteral("Dana"), {2}),
                                  thread(QStringLiteral("imessage:1"), Source::imessage, QStringLiteral("Dana"), {3}),
                                  thread(QStringLiteral("imessage:2"), Source::imessage, QStringLiteral("Eli"), {3})},
                                 std::nullopt,
                                 true}});
    SQLite other = SQLite::openOwn(path(QStringLiteral("home/corvick.db")));
    const auto committed = [&](const char *sql) { return other.rows(sql).value(0).value(0); };
    QList<std::pair<qint64, qint64>> seen; // (processed, observation rows) as each batch starts
    auto extractor = std::make_shared<FakeExtractor>();
    extractor->answer = [&](const QList<LedgerMessage> &batch) {
        seen.append(
            {committed("SELECT json_extract(value, '$.processed') FROM kv WHERE key='scan'").intValue().value_or(-1),
             committed("SELECT count(*) FROM observations").intValue().value_or(-1)});
        return QList<Observation>{person(batch.first().conversationID, {cite(batch.first())})};
    };
    other.exec("CREATE TRIGGER refuse BEFORE INSERT ON kv WHEN NEW.key = 'scan' AND "
               "json_extract(NEW.value, '$.processed') = 3 BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    try {
        run({source}, extractor, 10, 1);
        ADD_FAILURE() << "no error";
    } catch (const CorvickError &error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Couldn't save corvick.db: ")));
        EXPECT_TRUE(error.message().contains(QStringLiteral("disk is full")));
        EXPECT_EQ(store->lastError(), error.message());
    }
    // Before the first batch nothing of the batches is committed; the merge comes with the first.
    EXPECT_EQ(seen, (QList<std::pair<qint64, qint64>>{{0, 0}, {1, 2}, {2, 3}}));
    EXPECT_EQ(committed("SELECT json_extract(value, '$.processed') FROM kv WHERE key='scan'").intValue(), 2);
    EXPECT_EQ(committed("SELECT count(*) FROM observations").intValue(), 3);
    EXPECT_EQ(store->observations().size(), 4);
    EXPECT_FALSE(store->database()->inTransaction());

    // The next run, from what was committed, does the third batch again.
    other.exec("DROP TRIGGER refuse");
    store.reset();
    store = std::make_unique<Store>(path(QStringLiteral("home")), clock);
    lines.clear();
    run({source}, extractor, 10, 1);
    EXPECT_EQ(lines.first(), QStringLiteral("Reviewed 3 batches"));
    EXPECT_EQ(seen.size(), 4);
    EXPECT_EQ(committed("SELECT count(*) FROM observations").intValue(), 4);
}

TEST_F(ScanJobTest, CancellationAfterAnExtractionProposesNothing)
{
    auto source = std::make_shared<FakeSource>(
        QStringLiteral("Fake"),
        QList<ScanPage>{ScanPage{
            {thread(QStringLiteral("imessage:a"), Source::imessage, QStringLiteral("A"), {1})}, std::nullopt, true}});
    ConnectorKit::CancelSource cancel;
    auto extractor = std::make_shared<FakeExtractor>();
    extractor->answer = [&](const QList<LedgerMessage> &batch) {
        cancel.cancel();
        return QList<Observation>{person(QStringLiteral("A"), {cite(batch.first())})};
    };
    EXPECT_THROW(run({source}, extractor, 10, 20, cancel.token()), ConnectorKit::Cancelled);
    EXPECT_TRUE(store->observations().isEmpty());
    EXPECT_EQ(store->scanState()->processed, 0);
}

TEST_F(ScanJobTest, RefusalsAndFailures)
{
    auto extractor = std::make_shared<FakeExtractor>();
    extractor->answer = [](const QList<LedgerMessage> &) { return QList<Observation>(); };
    // A page that is neither the last nor says where the next starts.
    auto lost =
        std::make_shared<FakeSource>(QStringLiteral("Lost"), QList<ScanPage>{ScanPage{{}, std::nullopt, false}});
    try {
        run({lost}, extractor, 10);
        ADD_FAILURE() << "no error";
    } catch (const CorvickError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Source didn't return a scan cursor"));
    }

    Store second(path(QStringLiteral("home")), clock);
    ASSERT_TRUE(second.readOnly());
    try {
        CorvickTest::runTask(ScanJob::run(second, {}, extractor, 10, 20));
        ADD_FAILURE() << "no error";
    } catch (const CorvickError &error) {
        EXPECT_EQ(error.message(), second.readOnlyReason().value_or(QStringLiteral("Read only")));
    }
}

TEST_F(ScanJobTest, ProposesAMergeForOneNameOnMailAndAnotherChannel)
{
    auto source = std::make_shared<FakeSource>(
        QStringLiteral("Fake"),
        QList<ScanPage>{
            ScanPage{{thread(QStringLiteral("mail:1"), Source::mail, QStringLiteral("Dana Roe"), {2}),
                      thread(QStringLiteral("imessage:1"), Source::imessage, QStringLiteral("dana roe"), {3}),
                      thread(QStringLiteral("imessage:2"), Source::imessage, QStringLiteral("Eli"), {3}),
                      thread(QStringLiteral("imessage:3"), Source::imessage, QStringLiteral("Eli"), {3}),
                      thread(QStringLiteral("mail:g"), Source::mail, QStringLiteral("Eli"), {3}, true)},
                     std::nullopt,
                     true}});
    auto extractor = std::make_shared<FakeExtractor>();
    extractor->answer = [](const QList<LedgerMessage> &) { return QList<Observation>(); };
    run({source}, extractor, 10);
    ASSERT_EQ(store->observations().size(), 1);
    const Observation merge = store->observations().first();
    EXPECT_EQ(merge.kind, Observation::Kind::personMerge);
    EXPECT_EQ(merge.text, QStringLiteral("Same name across channels. Same person?"));
    // The walk goes by identifier: "imessage:1" before "mail:1".
    EXPECT_EQ(merge.name, QStringLiteral("dana roe"));
    ASSERT_EQ(merge.evidence.size(), 2);
    EXPECT_EQ(lines.last(), QStringLiteral("Found 0 people and 0 projects. Review."));
}

TEST_F(ScanJobTest, CutsChunksAndBatchesInConversationOrder)
{
    // `texts` of one conversation, a minute apart, the last one `latestAge` days old.
    const auto texted = [](const QString &id, const QStringList &texts, qint64 latestAge = 1) {
        ThreadCtx ctx = thread(id, Source::imessage, QStringLiteral("Ann"), {});
        for (qsizetype i = 0; i < texts.size(); ++i)
            ctx.entries.append(Entry{now.addSecs(-latestAge * 86400 - (texts.size() - i) * 60), Entry::Who::them,
                                     QStringLiteral("Ann"), texts[i], false});
        return ctx;
    };
    QStringList many;
    for (int i = 0; i < 170; ++i)
        many.append(QStringLiteral("m%1").arg(i));
    ThreadCtx withFuture = texted(QStringLiteral("imessage:a"), {QString(13000, u'x')});
    withFuture.entries.append(
        Entry{now.addSecs(60), Entry::Who::them, QStringLiteral("Ann"), QStringLiteral("after the scan began"), false});
    auto source = std::make_shared<FakeSource>(
        QStringLiteral("Fake"),
        QList<ScanPage>{ScanPage{
            {texted(QStringLiteral("imessage:b"), many),
             texted(QStringLiteral("imessage:ab"), {QStringLiteral("short")}), withFuture,
             texted(QStringLiteral("imessage:B"), QStringList(10, QString(11000, u'y')) << QString(11000, u'z')),
             texted(QStringLiteral("imessage:c"), {QStringLiteral("too old")}, 11)},
            std::nullopt,
            true}});
    auto extractor = std::make_shared<FakeExtractor>();
    extractor->answer = [](const QList<LedgerMessage> &) { return QList<Observation>(); };

    run({source}, extractor, 10, 2);

    // Chunks: "imessage:B" two (its eleventh text would pass 120,000 characters), "imessage:a" and
    // "imessage:ab" one each, "imessage:b" 80 + 80 + 10; two chunks a batch, identifiers by bytes.
    QList<QStringList> seen;
    for (const QList<LedgerMessage> &batch : std::as_const(extractor->batches)) {
        QStringList conversations;
        for (const LedgerMessage &message : batch)
            conversations.append(message.conversationID);
        seen.append(conversations);
    }
    const QStringList b80(80, QStringLiteral("imessage:b"));
    EXPECT_EQ(seen, (QList<QStringList>{QStringList(11, QStringLiteral("imessage:B")),
                                        {"imessage:a", "imessage:ab"},
                                        b80 + b80,
                                        QStringList(10, QStringLiteral("imessage:b"))}));
    ASSERT_EQ(extractor->batches.size(), 4);
    EXPECT_EQ(extractor->batches.at(1).first().text, QString(12000, u'x') + QStringLiteral(" [truncated for scan]"));
    EXPECT_EQ(extractor->batches.at(0).at(10).text, QString(11000, u'z'));
    EXPECT_EQ(extractor->batches.at(2).first().text, QStringLiteral("m0"));
    EXPECT_EQ(extractor->batches.at(3).last().text, QStringLiteral("m169"));
}

TEST(ScanPropose, UnionForProvisionalNothingForReviewed)
{
    QTemporaryDir dir;
    ManualClock clock{now};
    Store store(dir.path(), clock);
    const EvidenceRef early{QStringLiteral("m1"), QStringLiteral("c"), now.addSecs(-60)};
    const EvidenceRef late{QStringLiteral("m2"), QStringLiteral("c"), now};
    propose(store, person(QStringLiteral("Ann"), {late}));
    propose(store, person(QStringLiteral(" ANN "), {early, late}));
    ASSERT_EQ(store.observations().size(), 1);
    EXPECT_EQ(store.observations().first().evidence, (QList<EvidenceRef>{early, late}));

    QList<Observation> list = store.observations();
    list.first().status = Observation::Status::rejected;
    store.setObservations(list);
    propose(store, person(QStringLiteral("Ann"), {EvidenceRef{QStringLiteral("m3"), QStringLiteral("c"), now}}));
    EXPECT_EQ(store.observations().first().evidence.size(), 2);
    EXPECT_EQ(scanSummary(store), QStringLiteral("Found 0 people and 0 projects. Review."));

    propose(store, makeObservation(Observation::Kind::project, QStringLiteral("Elm"), {}, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, {}, {late}, 3, QStringLiteral("scan")));
    EXPECT_EQ(store.observations().last().confidence, 1.0);
    EXPECT_EQ(scanSummary(store), QStringLiteral("Found 0 people and 1 project. Review."));
}

TEST(ScanObservationID, FollowsTheNormalisedFields)
{
    const auto id = [](const QString &name, QStringList endpoints) {
        return makeObservation(Observation::Kind::person, name, endpoints, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, {}, {}, 0, {})
            .id;
    };
    EXPECT_EQ(id(QStringLiteral("Ann "), {QStringLiteral("A@B.co"), QStringLiteral("(555) 010-0123")}),
              id(QStringLiteral("ann"), {QStringLiteral("555-010-0123"), QStringLiteral("a@b.co")}));
    EXPECT_NE(id(QStringLiteral("Ann"), {}), id(QStringLiteral("Anne"), {}));
    EXPECT_EQ(id(QStringLiteral("Ann"), {}).size(), 64);
}

// ---- decoding a batch's answer

LedgerMessage message(const QString &id, const QString &conversation, qint64 seconds)
{
    LedgerMessage m;
    m.id = id;
    m.conversationID = conversation;
    m.at = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    return m;
}

const QList<LedgerMessage> batchMessages = {message(QStringLiteral("m1"), QStringLiteral("c1"), 100),
                                            message(QStringLiteral("m2"), QStringLiteral("c2"), 200),
                                            message(QStringLiteral("m1"), QStringLiteral("c9"), 900)};
const QList<const LedgerMessage *> batch = CorvickTest::pointers(batchMessages);

QByteArray item(const QString &extra, const QString &evidence = QStringLiteral(R"([{"messageID":"m1"}])"))
{
    QString text = QStringLiteral(R"({"kind":"person","name":"Ann","confidence":0.5,"evidence":%1%2})")
                       .arg(evidence, extra.isEmpty() ? QString() : QStringLiteral(",") + extra);
    return text.toUtf8();
}

TEST(ScanDecode, DocumentShapes)
{
    struct Case
    {
        const char *what;
        QByteArray data;
        qsizetype count;
    };
    const Case cases[] = {
        {"empty observations", R"({"observations":[]})", 0},
        {"empty object", "{}", 0},
        {"empty array", "[]", 0},
        {"observations not an array", R"({"observations":{}})", 0},
        {"one string among objects", "{\"observations\":[" + item({}) + ",\"x\"]}", 0},
        {"two valid items", "{\"observations\":[" + item({}) + "," + item({}) + "]}", 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClaudeScanExtractor::decode(c.data, batch).size(), c.count) << c.what;
    for (const QByteArray &bad : {QByteArray("\"just text\""), QByteArray("7"), QByteArray("{"), QByteArray()})
        EXPECT_THROW((void)ClaudeScanExtractor::decode(bad, batch), Json::JsonError) << bad.constData();
}

TEST(ScanDecode, ItemRules)
{
    struct Case
    {
        const char *what;
        QByteArray item;
        bool kept;
    };
    const Case cases[] = {
        {"plain", item({}), true},
        {"kind in other case", R"({"kind":"Person","name":"Ann","confidence":1,"evidence":[{"messageID":"m1"}]})",
         false},
        {"no kind", R"({"name":"Ann","confidence":1,"evidence":[{"messageID":"m1"}]})", false},
        {"empty name", R"({"kind":"person","name":"","confidence":1,"evidence":[{"messageID":"m1"}]})", false},
        {"blank name", R"({"kind":"person","name":"   ","confidence":1,"evidence":[{"messageID":"m1"}]})", true},
        {"no confidence", R"({"kind":"person","name":"Ann","evidence":[{"messageID":"m1"}]})", false},
        {"confidence as text", R"({"kind":"person","name":"Ann","confidence":"7","evidence":[{"messageID":"m1"}]})",
         false},
        {"null role", item(QStringLiteral(R"("role":null)")), false},
        {"unknown role", item(QStringLiteral(R"("role":"boss")")), false},
        {"known role", item(QStringLiteral(R"("role":"tenant")")), true},
        {"null request type", item(QStringLiteral(R"("requestType":null)")), false},
        {"unknown request type", item(QStringLiteral(R"("requestType":"Payment")")), false},
        {"only foreign evidence", item({}, QStringLiteral(R"([{"messageID":"zz"}])")), false},
        {"evidence without ids", item({}, QStringLiteral(R"([{"id":"m1"}])")), false},
        {"evidence not an array", item({}, QStringLiteral(R"({"messageID":"m1"})")), false},
        {"endpoints with a number", item(QStringLiteral(R"("endpoints":["a@b.co",3])")), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClaudeScanExtractor::decode("{\"observations\":[" + c.item + "]}", batch).size(), c.kept ? 1 : 0)
            << c.what;
}

TEST(ScanDecode, FieldsOfAnAcceptedItem)
{
    const QByteArray data =
        R"({"observations":[
        {"kind":"decisionOwner","name":"  Ann ","confidence":7,"role":"owner","requestType":"payment",
         "projectID":"elm","placeAddress":"22 Oak Ave","endpoints":["a@b.co","+1 555"],
         "evidence":[{"messageID":"m1","conversationID":"fake","at":"2000-01-01T00:00:00Z"},{"messageID":"zz"},
                     {"messageID":"m2"},{"messageID":"m1"}],
         "text":")" +
        QString(599, u'e').toUtf8() + "\\u0065\\u0301" + R"("},
        {"kind":"voice","name":"B","confidence":-2,"evidence":[{"messageID":"m2"}],"endpoints":[1]}]})";
    const QList<Observation> out = ClaudeScanExtractor::decode(data, batch);
    ASSERT_EQ(out.size(), 2);
    const Observation &first = out.at(0);
    EXPECT_EQ(first.kind, Observation::Kind::decisionOwner);
    EXPECT_EQ(first.name, QStringLiteral("  Ann "));
    EXPECT_EQ(first.confidence, 1.0);
    EXPECT_EQ(first.role, Relationship::Role::owner);
    EXPECT_EQ(first.requestType, RequestType::payment);
    EXPECT_EQ(first.projectID, QStringLiteral("elm"));
    EXPECT_EQ(first.placeAddress, QStringLiteral("22 Oak Ave"));
    EXPECT_EQ(first.endpoints, (QStringList{QStringLiteral("a@b.co"), QStringLiteral("+1 555")}));
    // The first of two messages sharing an id wins; the entry's own fields are ignored.
    const EvidenceRef m1{QStringLiteral("m1"), QStringLiteral("c1"), QDateTime::fromSecsSinceEpoch(100, Qt::UTC)};
    const EvidenceRef m2{QStringLiteral("m2"), QStringLiteral("c2"), QDateTime::fromSecsSinceEpoch(200, Qt::UTC)};
    EXPECT_EQ(first.evidence, (QList<EvidenceRef>{m1, m2, m1}));
    EXPECT_EQ(first.text, QString(500, u'e'));
    EXPECT_EQ(first.source, QStringLiteral("scan"));
    EXPECT_EQ(first.status, Observation::Status::provisional);
    EXPECT_EQ(first.id, makeObservation(Observation::Kind::decisionOwner, QStringLiteral("ann"),
                                        {QStringLiteral("+1 555"), QStringLiteral("A@b.co")}, QStringLiteral("elm"),
                                        QStringLiteral("22 oak ave"), Relationship::Role::owner, RequestType::payment,
                                        {}, {}, 0, {})
                            .id);
    EXPECT_EQ(out.at(1).kind, Observation::Kind::voice);
    EXPECT_EQ(out.at(1).confidence, 0.0);
    EXPECT_TRUE(out.at(1).endpoints.isEmpty());
}

// ---- stopping an extraction's child

std::shared_ptr<ChildProcess> child(const QString &script)
{
    return ChildProcess::launch({QStringLiteral("/bin/sh"),
                                 {QStringLiteral("-c"), script},
                                 {QStringLiteral("PATH=/usr/bin:/bin")},
                                 QDir::tempPath()});
}

TEST(StoppableChildOrders, EachOrderStopsTheChildOnce)
{
    // Cancelled before the launch: the child is stopped as soon as it is handed over.
    {
        StoppableChild holder;
        holder.cancel();
        auto running = child(QStringLiteral("exec sleep 60"));
        holder.started(running);
        EXPECT_EQ(running->reap(), SIGTERM);
        EXPECT_TRUE(running->endedBySignal());
    }
    // Cancelled while running, and the child honours the request.
    {
        StoppableChild holder;
        auto running = child(QStringLiteral("exec sleep 60"));
        holder.started(running);
        holder.cancel();
        EXPECT_EQ(running->reap(), SIGTERM);
    }
    // A child that ignores the request is killed a second later.
    {
        StoppableChild holder;
        auto stubborn = child(QStringLiteral("trap '' TERM; echo ready; sleep 60 & wait"));
        // Wait until the trap is set, or the request could land before it.
        pollfd ready{stubborn->output().get(), POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 30000), 1);
        holder.started(stubborn);
        holder.cancel();
        EXPECT_EQ(stubborn->reap(), SIGKILL);
    }
    // Cancelled after the child exited on its own: no signal reaches it.
    {
        StoppableChild holder;
        auto finished = child(QStringLiteral("exit 3"));
        holder.started(finished);
        pollfd gone{finished->exitNotifier(), POLLIN, 0};
        ASSERT_EQ(::poll(&gone, 1, 30000), 1);
        holder.cancel();
        EXPECT_TRUE(holder.isCancelled());
        EXPECT_EQ(finished->reap(), 3);
        EXPECT_FALSE(finished->endedBySignal());
    }
}

} // namespace
} // namespace ScanTestsFile

// The store's JSON coding: canonical text, whole-second dates and strict date reading.
#include "CorvickCore/Domain/Run.hpp"
#include "CorvickCore/Store/Store.hpp"

#include "TestSupport/TestSupport.hpp"

#include <QSignalSpy>

#include <cmath>

namespace StoreJsonTestsFile {
namespace {

using namespace Corvick;

// A run with fixed identifiers and times, so that its JSON can be compared as literal text. Its
// events stay empty, which the text shows as "events":[].
Corvick::Run fullRun()
{
    Corvick::Run run;
    run.id = QStringLiteral("R1");
    run.loopID = QStringLiteral("L1");
    run.runner = QStringLiteral("claude");
    run.task = QStringLiteral("look at /tmp/x");
    run.state = QStringLiteral("done");
    run.summary = QStringLiteral("ok");
    run.error = QStringLiteral("none");
    // The 750 milliseconds are there to be lost: 14:07:09.750 is written as 14:07:09Z, cut off and
    // not rounded up. The end, 60 seconds later, becomes 14:08:09Z in the same way.
    run.startedAt = QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9, 750), Qt::UTC);
    run.endedAt = run.startedAt.addSecs(60);
    return run;
}

TEST(StoreJson, WritesSortedCompactTextWithWholeSecondDates)
{
    const Corvick::Run run = fullRun();
    const QString text = StoreJson::json(run);
    // Pins the exact form: keys in alphabetical order, no spaces, and each slash of the task
    // escaped as \/.
    EXPECT_EQ(text, QStringLiteral(R"({"endedAt":"2026-03-05T14:08:09Z","error":"none","events":[],"id":"R1",)"
                                   R"("loopID":"L1","runner":"claude","startedAt":"2026-03-05T14:07:09Z",)"
                                   R"("state":"done","summary":"ok","task":"look at \/tmp\/x"})"));
    // Encoding the same run twice has to give the same text.
    EXPECT_EQ(StoreJson::json(run), text);
    const Corvick::Run back = StoreJson::decode<Corvick::Run>(text);
    // The fraction is gone for good, so the decoded start is compared with the whole second and
    // not with run.startedAt, which is 750 milliseconds later.
    EXPECT_EQ(back.startedAt, QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9), Qt::UTC));
    EXPECT_EQ(back.task, QStringLiteral("look at /tmp/x"));
}

TEST(StoreJson, CodesTheKeyValueShapes)
{
    QMap<QString, QString> map;
    // Inserted as "b" then "a", yet written as "a" then "b", since a QMap iterates in key order.
    map.insert(QStringLiteral("b"), QStringLiteral("2"));
    map.insert(QStringLiteral("a"), QStringLiteral("1"));
    EXPECT_EQ(StoreJson::json(map), QStringLiteral(R"({"a":"1","b":"2"})"));
    EXPECT_EQ(StoreJson::decode<decltype(map)>(StoreJson::json(map)), map);

    // Has no milliseconds, so unlike the run's start it comes back equal to itself.
    const QDateTime seen(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    EXPECT_EQ(StoreJson::json(seen), QStringLiteral(R"("2026-01-02T03:04:05Z")"));
    EXPECT_EQ(StoreJson::decode<QDateTime>(StoreJson::json(seen)), seen);

    // A QSet has no fixed order, so only the round trip is checked and no text is pinned.
    const QSet<QString> offers{QStringLiteral("x"), QStringLiteral("y")};
    EXPECT_EQ(StoreJson::decode<QSet<QString>>(StoreJson::json(offers)), offers);

    QList<Corvick::Run> runs{fullRun(), fullRun()};
    // The runs differ only in their identifier, which lets back[1] show that the list kept its
    // order.
    runs[1].id = QStringLiteral("R2");
    const auto back = StoreJson::decode<QList<Corvick::Run>>(StoreJson::json(runs));
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[1].id, QStringLiteral("R2"));
}

TEST(StoreJson, RefusesWhatItCannotHoldOrRead)
{
    RunEvent event{QDateTime::currentDateTimeUtc(), QStringLiteral("text"), QStringLiteral("x")};
    QJsonObject withNaN = event.toJson();
    // JSON has no form for NaN. The rest of the object comes from a valid event, so this value
    // alone must cause the throw.
    withNaN.insert(QStringLiteral("n"), std::nan(""));
    EXPECT_THROW((void)Json::store(withNaN), Json::JsonError);

    const char *unreadable[] = {
        R"({"at":1780000000,"kind":"text","text":"x"})",   // a date as seconds
        R"({"at":"2026-01-02","kind":"text","text":"x"})", // a date without a time
        R"({"at":"2026-01-02T03:04:05Z","kind":"text"})",  // a missing key
        "not json",
    };
    for (const char *text : unreadable)
        EXPECT_THROW((void)StoreJson::decode<RunEvent>(QByteArray(text)), Json::JsonError) << text;
    // Unknown keys are ignored and gone at the next write.
    const auto known =
        StoreJson::decode<RunEvent>(QByteArray(R"({"at":"2026-01-02T03:04:05Z","extra":1,"kind":"k","text":"t"})"));
    // "extra" was accepted on reading, but the decoded event has no place for it, so the rewritten
    // text lacks it.
    EXPECT_EQ(StoreJson::json(known), QStringLiteral(R"({"at":"2026-01-02T03:04:05Z","kind":"k","text":"t"})"));
    // A valid date followed by a second value is refused: the text must hold one value and nothing
    // after it.
    EXPECT_THROW((void)StoreJson::decode<QDateTime>(QByteArray("\"2026-01-02T03:04:05Z\" 1")), Json::JsonError);
}

class StoreConfigTest : public CorvickTest::TempDirTest
{
};

TEST_F(StoreConfigTest, ABadConfigGivesDefaultsAndSaysWhyOnce)
{
    // The store is opened before the broken file is written, so the problem is met by a config()
    // call and not by the opening.
    Store store(path(QStringLiteral("data")));
    CorvickTest::writeFile(path(QStringLiteral("data/config.json")), "{broken");
    // Attached before the first config() call so that it catches that call's signal.
    QSignalSpy spy(&store, &Store::lastErrorChanged);
    EXPECT_EQ(store.config().pollSeconds, Config().pollSeconds);
    // The second read meets the same broken file and gives the defaults again, but the signal
    // count stays at 1.
    EXPECT_EQ(store.config().pollSeconds, Config().pollSeconds);
    EXPECT_EQ(spy.count(), 1);
    ASSERT_TRUE(store.lastError());
    // The sentence names the file, and that it stays as the owner left it.
    const QString said =
        path(QStringLiteral("data/config.json")) +
        QStringLiteral(" couldn't be used, so the default settings apply and the file is left as it is: ");
    // Only the beginning is compared; the reason after the colon is left open.
    EXPECT_TRUE(store.lastError()->startsWith(said)) << store.lastError()->toStdString();
    EXPECT_EQ(store.configProblem(), store.lastError());
    EXPECT_TRUE(CorvickTest::readFile(path(QStringLiteral("data/corvick.log"))).contains(said.toUtf8()));
    EXPECT_EQ(CorvickTest::readFile(path(QStringLiteral("data/config.json"))), QByteArray("{broken"));

    // Fixing the file takes effect at the next access.
    CorvickTest::writeFile(path(QStringLiteral("data/config.json")), R"({"pollSeconds":300})");
    // The same Store object sees the new content without being reopened, and its configProblem()
    // is cleared.
    EXPECT_EQ(store.config().pollSeconds, 300);
    EXPECT_FALSE(store.configProblem());
}

} // namespace
} // namespace StoreJsonTestsFile

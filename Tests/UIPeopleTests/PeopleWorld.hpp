// The People screens' small world in a real data folder: two businesses with places, people and
// rules in projects.json, a stranger who texts, jobs on the places and recent messages.
#pragma once

#include "CorvickCore/People/FeatureModel.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "Foundation/Json.hpp"
#include "StoreTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace PeopleWorld {

using namespace Corvick;

// The zone is passed to the view-models explicitly, so the expected texts do not depend on the
// machine's own time zone.
inline const QTimeZone kNewYork("America/New_York");
// This is 10:00 in New York, four days before the 2026 spring clock change. Planted times count
// back from it, so an age such as "1 minute ago" is the same on each run.
inline const QDateTime kNow(QDate(2026, 3, 4), QTime(15, 0), Qt::UTC);

// Without a place the "place" key is left out altogether rather than written as null, so the role
// covers the business as a whole.
inline QJsonObject relationship(const char *project, const char *role, const char *place = nullptr)
{
    QJsonObject object{{"projectID", project}, {"role", role}};
    if (place)
        object.insert("place", place);
    return object;
}

inline QJsonObject person(const char *id, const char *name, QJsonArray endpoints, QJsonArray relationships)
{
    return {{"id", id}, {"name", name}, {"endpoints", endpoints}, {"relationships", relationships}};
}

inline QJsonObject endpoint(const char *kind, const char *value)
{
    return {{"kind", kind}, {"value", value}};
}

// "oak": places P1 (Ann owner and tenant, Bo owner twice) and P2 (nobody), the rules R1 and the
// hard floor R2. "elm": no places.
inline QByteArray projectsJson()
{
    // Ann is listed under oak, yet her tenant role names elm, which is how a business with no
    // people of its own still gets one. Her number is written with punctuation here and looked up
    // as phone:5550100101 in the tests. Bo's repeated role and Cy's empty endpoint list are the
    // duplicate and missing cases.
    const QJsonArray oakPeople{person("ann", "Ann Lee", {endpoint("phone", "+1 (555) 010-0101")},
                                      {relationship("oak", "owner", "P1"), relationship("elm", "tenant", "P1"),
                                       relationship("oak", "customer")}),
                               person("bo", "Bo Park", {endpoint("email", "bo@example.com")},
                                      {relationship("oak", "owner", "P1"), relationship("oak", "owner", "P1")}),
                               person("cy", "Cy Moss", {}, {relationship("oak", "vendor")})};
    // The notes of R2 and R3 differ only in the case of one letter, and only R2 counts as the hard
    // floor, so a match that ignores case would take in R3 as well.
    const QJsonObject oak{
        {"id", "oak"},
        {"name", "Oak Rentals"},
        {"places", QJsonArray{QJsonObject{{"id", "P1"}, {"address", "12 Oak St"}},
                              QJsonObject{{"id", "P2"}, {"address", "14 Oak St"}}}},
        {"people", oakPeople},
        {"playbook",
         QJsonArray{QJsonObject{{"id", "R1"}, {"trigger", "leak"}, {"action", "Call the plumber"}},
                    QJsonObject{{"id", "R2"}, {"trigger", "money"}, {"action", "Ask first"}, {"notes", "Hard floor"}},
                    QJsonObject{{"id", "R3"}, {"trigger", "paint"}, {"action", "Quote it"}, {"notes", "hard floor"}}}}};
    const QJsonObject elm{{"id", "elm"},
                          {"name", "Elm Court"},
                          {"places", QJsonArray{}},
                          {"people", QJsonArray{}},
                          {"playbook", QJsonArray{}}};
    return Foundation::Json::pretty(QJsonObject{{"projects", QJsonArray{oak, elm}}});
}

// Jobs made here share all three times, so time cannot order them. The caller adds whatever ties a
// job to a place, a person or a conversation.
inline Loop job(const char *id, const char *title)
{
    Loop loop;
    loop.id = QString::fromUtf8(id);
    loop.title = QString::fromUtf8(title);
    loop.updatedAt = kNow;
    loop.createdAt = kNow;
    loop.lastInboundAt = kNow;
    return loop;
}

// The name is the stranger's number in both directions, also on an outbound message.
inline LedgerMessage message(const QString &conversation, int minutesAgo, const QString &text,
                             LedgerMessage::Direction direction = LedgerMessage::Direction::inbound)
{
    LedgerMessage m;
    m.conversationID = conversation;
    m.at = kNow.addSecs(-60 * minutesAgo);
    m.name = QStringLiteral("+1 555 010 0999");
    m.text = text;
    m.direction = direction;
    // The identifier is computed from the time, direction and text, so those fields must be filled
    // in before this line.
    m.id = LedgerMessage::identifier(conversation, m.at, m.direction, std::nullopt, m.text);
    return m;
}

class World : public CorvickTest::TempDirTest
{
public:
    // Members are destroyed in reverse order: the features first, then the store they were built
    // on, then the clock that the store was given. Keep this order of declaration.
    ManualClock clock{kNow};
    std::unique_ptr<Store> store;
    std::unique_ptr<FeatureModel> features;

    // The planted folder is open before each test body starts; a test that wants no data calls
    // open(false) itself afterwards.
    void SetUp() override { open(); }
    // `plant` false opens an empty data folder beside the planted one.
    void open(bool plant = true)
    {
        const QString folder = plant ? QStringLiteral("data") : QStringLiteral("empty");
        // The features were built on the old store and must go before it. Both are gone before
        // another store opens, so two stores never share a folder here.
        features.reset();
        store.reset();
        if (plant) {
            QDir().mkpath(path(QStringLiteral("data")));
            // The file is closed, and so flushed, at the end of this block, before the store below
            // is built over the folder. If it cannot be opened, the assertion leaves this function
            // with both pointers null.
            QFile file(path(QStringLiteral("data/projects.json")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(projectsJson());
        }
        store = std::make_unique<Store>(path(folder), clock);
        // Opening the planted folder again finds its conversations and skips the planting, which
        // would otherwise add the stranger and the messages twice. It runs before the features are
        // built, so they start from the full store.
        if (plant && store->conversations().isEmpty())
            plantRecords();
        features = std::make_unique<FeatureModel>(*store);
    }
    // A stranger texting in c9 (seven messages over two conversations), jobs on P1 and for Ann.
    void plantRecords()
    {
        const Endpoint stranger(std::nullopt, Endpoint::Kind::phone, QStringLiteral("+1 555 010 0999"));
        store->editEndpoints([&](QList<Endpoint> &endpoints) { endpoints.append(stranger); });
        Conversation c9;
        c9.id = QStringLiteral("c9");
        c9.channel = Source::imessage;
        c9.participantIDs = {stranger.id};
        c9.lastActivityAt = kNow.addSecs(-60);
        // The copy keeps the channel and the participant, so both conversations belong to the one
        // stranger.
        Conversation c8 = c9;
        c8.id = QStringLiteral("c8");
        c8.lastActivityAt = kNow.addSecs(-3600);
        store->editConversations([&](QList<Conversation> &list) { list.append({c9, c8}); });
        // These fall 1, 11, 21 and 31 minutes before kNow. The first is the newest of all seven
        // and gives the stranger's "1 minute ago".
        for (int i = 0; i < 4; ++i)
            store->messageIndex().insert(
                message(QStringLiteral("c9"), 1 + 10 * i, QStringLiteral("nine ") + QString::number(i)));
        // These fall 5, 15 and 25 minutes before kNow; only the newest of them, at 5, is outbound.
        for (int i = 0; i < 3; ++i)
            store->messageIndex().insert(
                message(QStringLiteral("c8"), 5 + 10 * i, QStringLiteral("eight ") + QString::number(i),
                        i == 0 ? LedgerMessage::Direction::outbound : LedgerMessage::Direction::inbound));
        Loop leak = job("J1", "Leak at 12 Oak");
        leak.placeID = QStringLiteral("P1");
        leak.personID = QStringLiteral("ann");
        // This job names Ann by contact text and has no personID, unlike J1. Being done, it must
        // not count as open, so Ann has one open job and not two.
        Loop done = job("J2", "Old gutter job");
        done.placeID = QStringLiteral("P1");
        done.contact = QStringLiteral("Ann Lee");
        done.status = Loop::Status::done;
        done.state = LoopState::done;
        Loop stranger1 = job("J3", "Quote for paint");
        // The conversation is this job's only link: it reaches the stranger through c9, with no
        // place or person set.
        stranger1.conversationIDs = {QStringLiteral("c9")};
        store->setLoops({leak, done, stranger1});
        ASSERT_TRUE(store->save()) << store->lastError().value_or(QString()).toStdString();
    }
};

} // namespace PeopleWorld

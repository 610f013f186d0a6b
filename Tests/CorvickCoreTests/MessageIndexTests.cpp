// Ledger messages (identifier, JSON form) and the message index (ordering, pending, lookups).
#include "CorvickCore/Ledger/MessageIndex.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Support/StoreJson.hpp"

#include "StoreTestSupport.hpp"

namespace MessageIndexTestsFile {
namespace {

using namespace Corvick;
using StoreTest::at;
using StoreTest::message;

TEST(LedgerMessage, BuildsFromAThreadEntryWithAStableIdentifier)
{
    ThreadCtx thread;
    thread.id = QStringLiteral("chat42");
    thread.source = Source::imessage;
    thread.contact = QStringLiteral("Ann Lee");
    thread.handle = QStringLiteral("+15550001111");
    Entry entry;
    entry.at = QDateTime::fromMSecsSinceEpoch(86'400'500, Qt::UTC);
    entry.who = Entry::Who::me;
    entry.text = QStringLiteral("On my way");

    const LedgerMessage built = LedgerMessage::fromThread(thread, entry);
    EXPECT_EQ(built.id, Text::sha256Hex("chat42|86400.5|outbound||On my way"));
    EXPECT_EQ(built.name, QStringLiteral("Ann Lee")); // the contact stands in, the identifier keeps ""
    EXPECT_EQ(built.direction, LedgerMessage::Direction::outbound);
    EXPECT_FALSE(built.partyID);

    thread.contact = QStringLiteral("Someone else");
    EXPECT_EQ(LedgerMessage::fromThread(thread, entry).id, built.id);
    entry.who = Entry::Who::call;
    entry.at = at(0);
    entry.name = QStringLiteral("Ann");
    const LedgerMessage call = LedgerMessage::fromThread(thread, entry);
    EXPECT_EQ(call.direction, LedgerMessage::Direction::call);
    EXPECT_EQ(call.id, Text::sha256Hex("chat42|1780000000.0|call|Ann|On my way"));
}

TEST(LedgerMessage, DecodesStrictly)
{
    const QString base = QStringLiteral(
        R"("at":"2026-03-05T14:07:09Z","conversationID":"c","handle":"h","id":"i","name":"n","source":"quo","text":"t")");
    const auto decode = [&](const QString &extra) {
        return StoreJson::decode<LedgerMessage>(QStringLiteral("{") + base + extra + QStringLiteral("}"));
    };
    const LedgerMessage plain = decode(QStringLiteral(R"(,"direction":"inbound","partyID":null)"));
    EXPECT_FALSE(plain.partyID);
    EXPECT_FALSE(plain.role);
    EXPECT_EQ(decode(QStringLiteral(R"(,"direction":"call","role":"tenant","partyID":"p")")).role,
              Relationship::Role::tenant);
    for (const char *bad : {R"(,"direction":"Inbound")", R"(,"direction":"inbound","role":"boss")", ""})
        EXPECT_THROW((void)decode(QString::fromLatin1(bad)), Json::JsonError) << bad;
}

// A save takes the changes as it starts; what changes while it runs stays pending, and a save that
// failed gives back only what still stands: a message still held, an identifier still dropped.
TEST(MessageIndex, ChangesTakenByASaveComeBackOnlyWhereTheyStillStand)
{
    MessageIndex index;
    const LedgerMessage kept = message(QStringLiteral("c1"), 10, QStringLiteral("kept"));
    const LedgerMessage droppedLater = message(QStringLiteral("c2"), 11, QStringLiteral("dropped during the save"));
    const LedgerMessage gone = message(QStringLiteral("c3"), 12, QStringLiteral("gone"));
    for (const LedgerMessage &each : {kept, droppedLater, gone})
        index.insert(each);
    index.markSaved();
    index.removeConversations({QStringLiteral("c3")});
    index.insert(message(QStringLiteral("c1"), 13, QStringLiteral("new")));
    index.insert(message(QStringLiteral("c2"), 14, QStringLiteral("also new")));

    const MessageIndex::Changes taken = index.takeChanges();
    EXPECT_EQ(taken.written.size(), 2);
    EXPECT_EQ(taken.removed, QSet<QString>{gone.id});
    EXPECT_EQ(index.pendingCount(), 0);

    // Meanwhile: the message of c3 comes back, c2 is dropped whole, and one more arrives.
    index.insert(gone);
    index.removeConversations({QStringLiteral("c2")});
    const LedgerMessage during = message(QStringLiteral("c1"), 15, QStringLiteral("filed during the save"));
    index.insert(during);

    index.restoreChanges(taken);
    QSet<QString> pending;
    for (const LedgerMessage &each : index.pending())
        pending.insert(each.text);
    EXPECT_EQ(pending, (QSet<QString>{QStringLiteral("new"), QStringLiteral("gone"), during.text}));
    // Both of c2's messages are to be deleted, the one the save took among them; c3's is held again.
    EXPECT_EQ(index.removed(),
              (QSet<QString>{droppedLater.id, message(QStringLiteral("c2"), 14, QStringLiteral("also new")).id}));
    EXPECT_FALSE(index.removed().contains(gone.id));
}

TEST(MessageIndex, InsertKeepsBucketsOrderedAndTracksPending)
{
    MessageIndex index;
    LedgerMessage a = message(QStringLiteral("c1"), 10, QStringLiteral("a"));
    EXPECT_TRUE(index.insert(a));
    EXPECT_FALSE(index.insert(a));
    EXPECT_EQ(index.pending().size(), 1);
    index.markSaved();

    // Only a fraction of a second differs: the stored text is the same, so nothing changes.
    LedgerMessage fraction = a;
    fraction.at = a.at.addMSecs(400);
    EXPECT_FALSE(index.insert(fraction));
    EXPECT_TRUE(index.pending().isEmpty());

    LedgerMessage edited = a;
    edited.text = QStringLiteral("a, edited");
    edited.at = at(30);
    EXPECT_TRUE(index.insert(edited));
    ASSERT_EQ(index.pending().size(), 1);
    EXPECT_EQ(index.latest(QStringLiteral("c1"))->text, QStringLiteral("a, edited"));

    LedgerMessage moved = edited;
    moved.conversationID = QStringLiteral("c2");
    EXPECT_TRUE(index.insert(moved));
    EXPECT_FALSE(index.latest(QStringLiteral("c1")));
    EXPECT_EQ(index.size(), 1);

    // Equal times order by identifier, whatever the order of insertion.
    MessageIndex ties;
    QList<LedgerMessage> same;
    for (const char *text : {"x", "y", "z"})
        same.append(message(QStringLiteral("c"), 5, QString::fromLatin1(text)));
    std::sort(same.begin(), same.end(), [](const auto &l, const auto &r) { return l.id > r.id; });
    for (const LedgerMessage &m : same)
        ties.insert(m);
    const QList<LedgerMessage> ordered = ties.messages({QStringLiteral("c")}, at(0));
    ASSERT_EQ(ordered.size(), 3);
    EXPECT_LT(ordered[0].id, ordered[1].id);
    EXPECT_LT(ordered[1].id, ordered[2].id);
}

TEST(MessageIndex, LookupsAcrossConversations)
{
    MessageIndex index;
    QList<LedgerMessage> all;
    for (int i = 0; i < 5; ++i)
        all.append(message(QStringLiteral("B"), 10 + i, QStringLiteral("b%1").arg(i)));
    for (int i = 0; i < 3; ++i)
        all.append(message(QStringLiteral("A"), 20 + i, QStringLiteral("a%1").arg(i)));
    index.load(all);
    EXPECT_TRUE(index.pending().isEmpty());

    const QList<LedgerMessage> since = index.messages({QStringLiteral("B"), QStringLiteral("A")}, at(13));
    QStringList texts;
    for (const LedgerMessage &m : since)
        texts.append(m.text);
    EXPECT_EQ(texts, QStringList({"a0", "a1", "a2", "b3", "b4"})); // A before B; the message at `since` included
    EXPECT_EQ(index.lastScanned(), 5);
    EXPECT_TRUE(index.messages({}, at(0)).isEmpty());
    EXPECT_EQ(index.lastScanned(), 0);

    const QList<LedgerMessage> recent = index.recent({QStringLiteral("A"), QStringLiteral("B")}, 4);
    texts.clear();
    for (const LedgerMessage &m : recent)
        texts.append(m.text);
    EXPECT_EQ(texts, QStringList({"a2", "a1", "a0", "b4"}));
    EXPECT_TRUE(index.recent({QStringLiteral("A")}, 0).isEmpty());
    EXPECT_EQ(index.recent({QStringLiteral("A")}, 99).size(), 3);

    EXPECT_FALSE(index.latest(QStringLiteral("A"), LedgerMessage::Direction::outbound));
    EXPECT_EQ(index.latest(QStringLiteral("A"), LedgerMessage::Direction::inbound)->text, QStringLiteral("a2"));

    // Both latest messages from one look-up: the same message when it is of that direction.
    const MessageIndex::Latest inbound = index.latestOf(QStringLiteral("A"), LedgerMessage::Direction::inbound);
    ASSERT_TRUE(inbound.any);
    EXPECT_EQ(inbound.any->text, QStringLiteral("a2"));
    EXPECT_EQ(inbound.inDirection, inbound.any);
    const MessageIndex::Latest outbound = index.latestOf(QStringLiteral("A"), LedgerMessage::Direction::outbound);
    EXPECT_EQ(outbound.any, inbound.any);
    EXPECT_FALSE(outbound.inDirection);
    const MessageIndex::Latest none = index.latestOf(QStringLiteral("C"), LedgerMessage::Direction::inbound);
    EXPECT_FALSE(none.any || none.inDirection);
}

TEST(MessageIndex, BetweenReadsAWindowInPlaceInLedgerOrder)
{
    MessageIndex index;
    LedgerMessage undated = message(QStringLiteral("A"), 0, QStringLiteral("undated"));
    undated.at = QDateTime();
    index.load({message(QStringLiteral("A"), 30, QStringLiteral("late")), undated,
                message(QStringLiteral("A"), 20, QStringLiteral("tie1")),
                message(QStringLiteral("A"), 10, QStringLiteral("early")),
                message(QStringLiteral("A"), 20, QStringLiteral("tie2")),
                message(QStringLiteral("B"), 5, QStringLiteral("b"))});
    QStringList ids = index.conversationIDs();
    ids.sort();
    EXPECT_EQ(ids, QStringList({"A", "B"}));
    // Ties at one time in identifier order.
    QStringList ties{QStringLiteral("tie1"), QStringLiteral("tie2")};
    if (message(QStringLiteral("A"), 20, ties[1]).id < message(QStringLiteral("A"), 20, ties[0]).id)
        ties.swapItemsAt(0, 1);

    const std::optional<QDateTime> open;
    const struct
    {
        std::optional<QDateTime> from;
        std::optional<QDateTime> until;
        QStringList texts;
    } cases[] = {
        {open, open, QStringList{"undated", "early"} + ties + QStringList{"late"}},
        {at(20), at(20), ties}, // both ends included
        {at(11), at(29), ties},
        {at(21), open, {"late"}},
        {open, at(10), {"undated", "early"}}, // an invalid date before every valid one
        {QDateTime(), at(9), {"undated"}},
        {at(31), open, {}},
    };
    for (const auto &c : cases) {
        QStringList texts;
        for (const LedgerMessage *m : index.between(QStringLiteral("A"), c.from, c.until))
            texts.append(m->text);
        EXPECT_EQ(texts, c.texts) << (c.from ? c.from->toString(Qt::ISODate).toStdString() : "open") << " "
                                  << (c.until ? c.until->toString(Qt::ISODate).toStdString() : "open");
    }
    EXPECT_TRUE(index.between(QStringLiteral("C"), open, open).isEmpty());

    // In place: the index's own message, which an insert of the same identifier replaces there.
    const LedgerMessage *b = index.between(QStringLiteral("B"), open, open).first();
    LedgerMessage edited = *b;
    edited.name = QStringLiteral("Bea");
    ASSERT_TRUE(index.insert(edited));
    EXPECT_EQ(index.between(QStringLiteral("B"), open, open).first(), b);
    EXPECT_EQ(b->name, QStringLiteral("Bea"));
}

TEST(MessageIndex, InOrderMergesConversationsWithTheirTextFacts)
{
    MessageIndex index;
    QList<LedgerMessage> all;
    for (const int second : {10, 12, 14, 16})
        all.append(message(QStringLiteral("B"), second, QStringLiteral("b%1").arg(second)));
    for (const int second : {11, 12, 20})
        all.append(message(QStringLiteral("A"), second, QStringLiteral("a%1").arg(second)));
    all.append(message(QStringLiteral("C"), 13, QStringLiteral("Your lease renewal is attached")));
    index.load(all);

    const QStringList ids{QStringLiteral("C"), QStringLiteral("none"), QStringLiteral("A"), QStringLiteral("B")};
    const QList<MessageIndex::Found> found = index.inOrder(ids, at(12));
    QStringList texts;
    for (const MessageIndex::Found &item : found) {
        texts.append(item.message->text);
        EXPECT_EQ(ids[item.conversation], item.message->conversationID);
    }
    // Equal times order by identifier, as one sorted list would.
    const bool aFirst = message(QStringLiteral("A"), 12, QStringLiteral("a12")).id <
                        message(QStringLiteral("B"), 12, QStringLiteral("b12")).id;
    const QStringList tie = aFirst ? QStringList{"a12", "b12"} : QStringList{"b12", "a12"};
    EXPECT_EQ(texts, tie + QStringList({"Your lease renewal is attached", "b14", "b16", "a20"}));
    EXPECT_TRUE(found[2].facts.notice);
    EXPECT_FALSE(found[3].facts.notice);
    EXPECT_TRUE(index.inOrder({}, at(0)).isEmpty());
    EXPECT_TRUE(index.inOrder({QStringLiteral("A")}, at(21)).isEmpty());

    // A conversation asked for twice lists its messages twice, the first position's copy first.
    const QList<MessageIndex::Found> twice = index.inOrder({QStringLiteral("A"), QStringLiteral("A")}, at(12));
    ASSERT_EQ(twice.size(), 4);
    for (qsizetype i = 0; i < twice.size(); ++i)
        EXPECT_EQ(twice[i].conversation, i % 2) << i;
    EXPECT_EQ(twice[0].message, twice[1].message);
    EXPECT_NE(twice[1].message, twice[2].message);

    // A replaced text brings its own facts.
    LedgerMessage renewal = all.last();
    renewal.text = QStringLiteral("thanks");
    ASSERT_TRUE(index.insert(renewal));
    const QList<MessageIndex::Found> again = index.inOrder({QStringLiteral("C")}, at(0));
    ASSERT_EQ(again.size(), 1);
    EXPECT_FALSE(again[0].facts.notice);
    EXPECT_EQ(again[0].facts.words, 1);
}

} // namespace
} // namespace MessageIndexTestsFile

// The conversation column: rows by direction, the fallback row, the earlier-messages window, the
// "Then:" line, the composer's status line, the card's size, and a model that moves rows instead of
// resetting.
#include "Corvick/UI/Job/ConversationModel.hpp"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace ConversationTestsFile {
namespace {

using namespace Corvick;
using namespace Corvick::Job;

const QTimeZone kZone("America/Chicago");
const QDateTime kNow(QDate(2026, 10, 29), QTime(15, 0), QTimeZone::utc());

LedgerMessage message(const QString &id, LedgerMessage::Direction direction, const QString &name, const QString &handle,
                      std::optional<QString> party = std::nullopt)
{
    LedgerMessage result;
    result.id = id;
    result.direction = direction;
    result.name = name;
    result.handle = handle;
    result.text = QStringLiteral("text ") + id;
    result.partyID = std::move(party);
    result.source = Source::quo;
    result.at = QDateTime(QDate(2026, 10, 29), QTime(14, 5), QTimeZone::utc());
    return result;
}

Loop job()
{
    Loop loop;
    loop.id = QStringLiteral("L1");
    loop.source = Source::mail;
    loop.contact = QStringLiteral("Ann Lee");
    loop.handle = QStringLiteral("5550100123");
    loop.lastInboundAt = kNow.addSecs(-600);
    return loop;
}

Step step(const QString &id, const QString &status, StepKind kind = StepKind::draft)
{
    Step result;
    result.id = id;
    result.loopID = QStringLiteral("L1");
    result.status = status;
    result.kind = kind;
    result.title = QStringLiteral("Call ") + id;
    return result;
}

QList<MessageRow> manyRows(int count)
{
    QList<MessageRow> rows;
    for (int i = 0; i < count; ++i)
        rows.append(MessageRow{QString::number(i), QStringLiteral("Ann"), QString(), QString(), false});
    return rows;
}

TEST(Conversation, RowsAreTheOwnersByDirectionOnly)
{
    using D = LedgerMessage::Direction;
    // Parties of the job: one it knows by name since, one still read by a number.
    Loop loop = job();
    LoopParty ann;
    ann.id = QStringLiteral("p-ann");
    ann.name = QStringLiteral("Ann Lee");
    LoopParty unknown;
    unknown.id = QStringLiteral("p-num");
    unknown.name = QStringLiteral("(555) 010-0777");
    loop.parties = QList<LoopParty>{ann, unknown};
    const QList<LedgerMessage> messages = {
        message("m1", D::outbound, "Dana", "me"),
        message("m2", D::inbound, "You", "+15550100999"), // a sender who calls themself "You"
        message("m3", D::inbound, "", "+1 555 010 0123"),
        message("m4", D::call, "5550100123", "x"),
        message("m5", D::inbound, "Ann <b>Lee</b>", "ann@example.com"),
        // Read by the number before the job knew its party's name.
        message("m6", D::inbound, "(555) 010-0123", "+15550100123", QStringLiteral("p-ann")),
        message("m7", D::inbound, "(555) 010-0777", "+15550100777", QStringLiteral("p-num")),
        message("m8", D::inbound, "Annie", "+15550100123", QStringLiteral("p-ann")),
    };
    const QList<MessageRow> rows = Job::Conversation::rows(loop, messages, std::nullopt, kNow, kZone);
    struct Expect
    {
        const char *who;
        bool own;
    } expected[] = {{"You", true},
                    {"You", false},
                    {"(555) 010-0123", false},
                    {"(555) 010-0123", false},
                    {"Ann <b>Lee</b>", false},
                    {"Ann Lee", false},
                    {"(555) 010-0777", false},
                    {"Annie", false}};
    ASSERT_EQ(rows.size(), std::size(expected));
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows.at(i).who, QString::fromUtf8(expected[i].who)) << i;
        EXPECT_EQ(rows.at(i).own, expected[i].own) << i;
    }
    EXPECT_EQ(rows.first().meta, "Quo · Thu Oct 29, 9:05 AM");
    EXPECT_EQ(rows.first().text, "text m1");
}

TEST(Conversation, FilterAndFallbackRow)
{
    using D = LedgerMessage::Direction;
    const QList<LedgerMessage> messages = {message("m1", D::inbound, "Ann", "a", QStringLiteral("p1")),
                                           message("m2", D::inbound, "Bo", "b")};
    EXPECT_EQ(Job::Conversation::rows(job(), messages, QStringLiteral("p1"), kNow, kZone).size(), 1);
    EXPECT_TRUE(Job::Conversation::rows(job(), messages, QStringLiteral("p2"), kNow, kZone).isEmpty());

    Loop loop = job();
    loop.lastMessage = QStringLiteral("Last words");
    QList<MessageRow> rows = Job::Conversation::rows(loop, {}, std::nullopt, kNow, kZone);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().id, "legacy:L1");
    EXPECT_EQ(rows.first().who, "Ann Lee");
    EXPECT_EQ(rows.first().meta, "Mail · 10m");
    EXPECT_EQ(rows.first().text, "Last words");
    loop.transcript = QStringLiteral("Whole transcript");
    EXPECT_EQ(Job::Conversation::rows(loop, {}, std::nullopt, kNow, kZone).first().text, "Whole transcript");
    loop.transcript = QString();
    EXPECT_EQ(Job::Conversation::rows(loop, {}, std::nullopt, kNow, kZone).first().text, "Last words");
    EXPECT_TRUE(Job::Conversation::rows(loop, {}, QStringLiteral("p1"), kNow, kZone).isEmpty())
        << "no fallback under a filter";
    loop.lastMessage.clear();
    EXPECT_TRUE(Job::Conversation::rows(loop, {}, std::nullopt, kNow, kZone).isEmpty());
}

// A text that went out shows in the conversation at once, as the owner's own row at the time it
// went out, until the source's own copy of it is read.
TEST(Conversation, SentMessageShowsUntilItsCopyIsRead)
{
    using D = LedgerMessage::Direction;
    Loop loop = job();
    loop.source = Source::quo;
    LedgerMessage asked = message("m1", D::inbound, "Ann", "a");
    asked.at = kNow.addSecs(-600);
    Step sent = step("S", "sent");
    sent.channel = Channel::text;
    sent.body = QStringLiteral("On my way,\n20 minutes");
    sent.decidedAt = kNow.addSecs(-300);
    const auto copy = [&](D direction, const char *text, qint64 at) {
        LedgerMessage read = message("m2", direction, "", "me");
        read.text = QString::fromUtf8(text);
        read.at = kNow.addSecs(at);
        return read;
    };
    Step email = sent;
    email.channel = Channel::email;
    Step pending = sent;
    pending.status = QStringLiteral("pending");
    Step failed = sent;
    failed.status = QStringLiteral("failed");
    struct Case
    {
        const char *what;
        QList<LedgerMessage> messages;
        QList<Step> steps;
        QStringList ids;
        QString sentMeta;
    };
    const Case cases[] = {
        {"sent, not read back yet", {asked}, {sent}, {"m1", "sent:S"}, "Quo · Thu Oct 29, 9:55 AM · Sent"},
        {"an e-mail", {asked}, {email}, {"m1", "sent:S"}, "Mail · Thu Oct 29, 9:55 AM · Sent"},
        {"its copy read, in other white space",
         {asked, copy(D::outbound, "On my way, 20 minutes", -310)},
         {sent},
         {"m1", "m2"},
         ""},
        {"an older message of the same words is no copy",
         {asked, copy(D::outbound, "On my way, 20 minutes", -600)},
         {sent},
         {"m1", "m2", "sent:S"},
         "Quo · Thu Oct 29, 9:55 AM · Sent"},
        {"their words are no copy",
         {asked, copy(D::inbound, "On my way, 20 minutes", -200)},
         {sent},
         {"m1", "sent:S", "m2"},
         "Quo · Thu Oct 29, 9:55 AM · Sent"},
        {"not sent", {asked}, {pending, failed}, {"m1"}, ""},
        {"beside the fallback row", {}, {sent}, {"legacy:L1", "sent:S"}, "Quo · Thu Oct 29, 9:55 AM · Sent"},
    };
    for (const Case &c : cases) {
        Loop shown = loop;
        shown.lastMessage = QStringLiteral("Can you come?");
        const QList<MessageRow> rows = Job::Conversation::rows(shown, c.messages, std::nullopt, kNow, kZone, c.steps);
        QStringList ids;
        for (const MessageRow &row : rows) {
            ids.append(row.id);
            if (row.id == u"sent:S") {
                EXPECT_EQ(row.meta, c.sentMeta) << c.what;
                EXPECT_EQ(row.who, "You") << c.what;
                EXPECT_TRUE(row.own) << c.what;
                EXPECT_EQ(row.text, sent.body) << c.what;
            }
        }
        EXPECT_EQ(ids, c.ids) << c.what;
    }
    // Under a party filter only the party's own messages show.
    EXPECT_TRUE(Job::Conversation::rows(loop, {}, QStringLiteral("p1"), kNow, kZone, {sent}).isEmpty());

    // A Messages text answered on the phone line shows where it went out.
    Loop fromMessages = loop;
    fromMessages.source = Source::imessage;
    Step moved = sent;
    moved.conversationID = QStringLiteral("quo:PN1:+15551234567");
    Step stayed = sent;
    stayed.conversationID = QStringLiteral("imsg:+15551234567");
    EXPECT_EQ(Job::Conversation::rows(fromMessages, {asked}, std::nullopt, kNow, kZone, {moved}).last().meta,
              "Quo · Thu Oct 29, 9:55 AM · Sent");
    EXPECT_EQ(Job::Conversation::rows(fromMessages, {asked}, std::nullopt, kNow, kZone, {stayed}).last().meta,
              "Messages · Thu Oct 29, 9:55 AM · Sent");

    // A named line: its name, as the job's card and header give it, on what came and went.
    Loop named = loop;
    named.line = QStringLiteral("Shop line");
    const QList<MessageRow> onLine = Job::Conversation::rows(named, {asked}, std::nullopt, kNow, kZone, {sent});
    ASSERT_EQ(onLine.size(), 2);
    EXPECT_TRUE(onLine.first().meta.startsWith("Shop line · ")) << onLine.first().meta.toStdString();
    EXPECT_EQ(onLine.last().meta, "Shop line · Thu Oct 29, 9:55 AM · Sent");
}

TEST(Conversation, EarlierMessages)
{
    struct Case
    {
        int total;
        bool showEarlier;
        int hidden;
        const char *text;
    } cases[] = {{0, false, 0, ""},
                 {25, false, 0, ""},
                 {26, false, 6, "Show 6 earlier messages"},
                 {26, true, 0, ""},
                 {27, false, 7, "Show 7 earlier messages"},
                 {50000, false, 49980, "Show 49980 earlier messages"}};
    for (const Case &c : cases) {
        EXPECT_EQ(Job::Conversation::hiddenCount(c.total, c.showEarlier), c.hidden) << c.total;
        EXPECT_EQ(Job::Conversation::earlierText(Job::Conversation::hiddenCount(c.total, c.showEarlier)),
                  QString::fromUtf8(c.text))
            << c.total;
    }
}

TEST(Conversation, ThenLine)
{
    const ProjectIndex index;
    const Loop loop = job();
    Step sent = step("S0", "sent");
    Step current = step("S1", "pending");
    Step next = step("S2", "pending");
    next.title = QStringLiteral("Ask Ann about Friday");
    Step wait = step("S3", "resolved", StepKind::wait);
    EXPECT_EQ(Job::Conversation::thenLine({sent, current, next}, QStringLiteral("S1"), index, loop),
              "Then: ask Ann about Friday.");
    EXPECT_EQ(Job::Conversation::thenLine({sent, current, wait}, QStringLiteral("S1"), index, loop), std::nullopt);
    Step untitled = step("S4", "pending");
    untitled.title.reset();
    untitled.to = QStringLiteral("ann@example.com");
    untitled.channel = Channel::email;
    EXPECT_EQ(Job::Conversation::thenLine({current, untitled}, QStringLiteral("S1"), index, loop),
              "Then: email ann@example.com.");
    EXPECT_EQ(Job::Conversation::thenLine({current}, std::nullopt, index, loop), "Then: call S1.");
    Step question = step("attach:c2", "pending", StepKind::question);
    question.title.reset();
    question.subject = QStringLiteral("c2");
    question.body = QStringLiteral("Is this about Quote request?");
    EXPECT_EQ(Job::Conversation::thenLine({current, question}, QStringLiteral("S1"), index, loop),
              "Then: is this about Quote request?");
}

TEST(Conversation, NextText)
{
    Loop loop = job();
    Step wait = step("W1", "watching", StepKind::wait);
    wait.wait = StepWait{};
    wait.wait->name = QStringLiteral("Ann Lee");
    Step dependent = step("S2", "pending");
    dependent.dependsOn = {QStringLiteral("W1")};
    dependent.title = QStringLiteral("Book The Plumber");
    Step otherJob = dependent;
    otherJob.loopID = QStringLiteral("L9");

    EXPECT_EQ(Job::Conversation::nextText(loop, {wait}, {otherJob, dependent}),
              "When Ann replies, Corvick drafts the next step: book The Plumber.");
    EXPECT_EQ(Job::Conversation::nextText(loop, {wait}, {otherJob}), "When Ann replies, Corvick plans the next step.");
    Step bare = wait;
    bare.wait.reset();
    EXPECT_EQ(Job::Conversation::nextText(loop, {bare}, {}), "When they replies, Corvick plans the next step.");

    struct Case
    {
        std::function<void(Loop &)> set;
        const char *text;
    } cases[] = {
        {[](Loop &l) {
             l.state = LoopState::needsInput;
             l.lastMessage = "What time?";
         },
         "What time?"},
        {[](Loop &l) {
             l.state = LoopState::needsInput;
             l.title = "Title";
         },
         "Title"},
        {[](Loop &l) { l.source = Source::calendar; }, "On your calendar."},
        {[](Loop &l) {
             l.source = Source::calendar;
             l.action = "Bring The Keys";
         },
         "Suggested: bring the keys."},
        {[](Loop &l) { l.agentState = "running"; },
         "Claude is working on it, read-only. You'll approve anything that goes out."},
        {[](Loop &l) {
             l.agentState = "running";
             l.agentRunner = "codex";
         },
         "Codex is working on it, read-only. You'll approve anything that goes out."},
        {[](Loop &) {}, "Nothing is drafted yet."},
        {[](Loop &l) { l.action = "Call Ann Back"; }, "Suggested: call Ann Back."},
        // A sent text that asked nothing: the suggestion is done, not offered again.
        {[](Loop &l) {
             l.action = "Text the plumber";
             l.state = LoopState::waitingOnThem;
             l.sentAt = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
         },
         "Sent. Corvick shows you their reply when it comes."},
    };
    for (const Case &c : cases) {
        Loop l = job();
        c.set(l);
        EXPECT_EQ(Job::Conversation::nextText(l, {}, {}), QString::fromUtf8(c.text)) << c.text;
    }
    // Their reply already in: it is not "to come". One from before the send still is.
    Loop answered = job();
    answered.state = LoopState::waitingOnThem;
    answered.sentAt = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    EXPECT_EQ(Job::Conversation::nextText(answered, {}, {}, answered.sentAt->addSecs(60)),
              "They replied after your last message.");
    EXPECT_EQ(Job::Conversation::nextText(answered, {}, {}, answered.sentAt->addSecs(-60)),
              "Sent. Corvick shows you their reply when it comes.");

    // Answered a moment ago, the job is with the model: the rule's action is not offered meanwhile.
    const QDateTime answeredAt = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    struct Since
    {
        qint64 nowAfter;
        std::optional<qint64> evaluatedAfter;
        const char *text;
    } since[] = {
        {10, std::nullopt, "Claude is working on it, read-only. You'll approve anything that goes out."},
        {10, -600, "Claude is working on it, read-only. You'll approve anything that goes out."},
        {10, 8, "Suggested: prepare decision for your approval."},
        {200, -600, "Suggested: prepare decision for your approval."},
        {-10, -600, "Suggested: prepare decision for your approval."},
    };
    for (const Since &c : since) {
        Loop l = job();
        l.action = "Prepare decision for your approval";
        l.nextCheckAt = answeredAt;
        if (c.evaluatedAfter)
            l.evaluatedAt = answeredAt.addSecs(*c.evaluatedAfter);
        EXPECT_EQ(Job::Conversation::nextText(l, {}, {}, std::nullopt, answeredAt.addSecs(c.nowAfter)),
                  QString::fromUtf8(c.text))
            << c.nowAfter;
    }
}

TEST(Conversation, CardSizeByColumn)
{
    EXPECT_TRUE(Job::Conversation::compactCard(779));
    EXPECT_FALSE(Job::Conversation::compactCard(780));
}

TEST(ConversationModel, AWindowThatSlidesMovesRowsWithoutAReset)
{
    ConversationModel model(QStringLiteral("Dana Whitfield"));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &ConversationModel::changed);

    ConversationModel::State state;
    state.rows = manyRows(10);
    model.setState(state);
    EXPECT_EQ(model.rowCount(), 10);
    const int resetsAfterFirst = int(resets.count());

    // One more message: one row inserted at the end.
    state.rows = manyRows(11);
    model.setState(state);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(model.lastRowId(), "10");

    // From 26 rows on, the newest 20 show; the window slides by removal and insertion.
    state.rows = manyRows(26);
    model.setState(state);
    EXPECT_EQ(model.rowCount(), 20);
    EXPECT_EQ(model.hiddenCount(), 6);
    EXPECT_EQ(model.earlierText(), "Show 6 earlier messages");
    EXPECT_EQ(model.data(model.index(0), ConversationModel::MessageIdRole).toString(), "6");
    state.rows = manyRows(27);
    model.setState(state);
    EXPECT_EQ(model.data(model.index(0), ConversationModel::MessageIdRole).toString(), "7");
    EXPECT_EQ(resets.count(), resetsAfterFirst) << "no reset while the window only grew or slid";
    EXPECT_GE(removed.count(), 1);

    // The same state again changes nothing.
    const qsizetype before = changed.count();
    model.setState(state);
    EXPECT_EQ(changed.count(), before);

    state.showEarlier = true;
    model.setState(state);
    EXPECT_EQ(model.rowCount(), 27);
    EXPECT_EQ(model.earlierText(), "");

    // Own rows carry the owner's avatar name.
    state.rows = {MessageRow{"a", "You", "", "hi", true}, MessageRow{"b", "You", "", "hi", false}};
    model.setState(state);
    EXPECT_EQ(model.data(model.index(0), ConversationModel::AvatarNameRole).toString(), "Dana Whitfield");
    EXPECT_EQ(model.data(model.index(1), ConversationModel::AvatarNameRole).toString(), "You");
    EXPECT_FALSE(model.data(model.index(1), ConversationModel::OwnRole).toBool());
}

TEST(ConversationModel, SectionChipsAndEmptyNote)
{
    ConversationModel model{QString()};
    ConversationModel::State state;
    EXPECT_FALSE(model.sectionVisible());
    LoopParty ann;
    ann.id = QStringLiteral("p1");
    ann.name = QStringLiteral("Ann");
    state.parties = {ann};
    state.partyFilter = QStringLiteral("p1");
    model.setState(state);
    EXPECT_FALSE(model.sectionVisible()) << "no rows and no draft: nothing at all";
    state.hasCurrent = true;
    model.setState(state);
    EXPECT_TRUE(model.sectionVisible());
    EXPECT_TRUE(model.emptyNoteShown());
    EXPECT_FALSE(model.allActive());
    ASSERT_EQ(model.parties().size(), 1);
    EXPECT_TRUE(model.parties().first().toMap().value("active").toBool());
}

} // namespace
} // namespace ConversationTestsFile

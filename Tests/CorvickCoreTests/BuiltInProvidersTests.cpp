// The built-in providers on their own and through the resolver: approved memory and the project
// index, the conversation itself, provisional scan observations, and which observations concern
// a conversation.
#include "CorvickCore/Context/BuiltInProviders.hpp"
#include "CorvickCore/Context/ContextFrames.hpp"
#include "CorvickCore/Context/MemoryFacts.hpp"
#include "CorvickCore/Context/Resolver.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

namespace BuiltInProvidersTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::runTask;

// Conversations are turned into context frames by three providers, each tested alone through
// frameFor and then together through the resolver. The helpers build a ResolverInput from a
// handle, some texts and a fixed project index, and the tests then set memory, prior loops or an
// explicit subject on it before the lookup. Assertions look at each slot's value and also at its
// source, confidence and detail, since those tell which provider filled it. Approved facts carry
// confidence 1.0, the conversation 0.8 or 0.4, and scan observations at most 0.4.
const QString olgaPhone = QStringLiteral("+1 555 010 0001");
const QString tinaPhone = QStringLiteral("+1 555 010 0003");

Endpoint phone(const QString &value)
{
    return Endpoint(std::nullopt, Endpoint::Kind::phone, value);
}

Relationship relation(Relationship::Role role, std::optional<QString> place, std::optional<QString> projectID)
{
    Relationship r;
    r.role = role;
    r.place = std::move(place);
    r.projectID = std::move(projectID);
    return r;
}

// The action is built from the id, so rules differ visibly in each list. The condition and the
// notes stay absent.
PlaybookRule rule(const QString &id, const QString &trigger, std::optional<MemoryScope> scope,
                  std::optional<Relationship::Role> sendTo)
{
    return PlaybookRule{std::move(scope), id, trigger, std::nullopt, "do " + id, sendTo, std::nullopt};
}

// Project X (Elm Rentals) with places P (12 Elm St, alias "the Elm house") and Q (9 Q St, no
// owner). Olga owns P; her first relationship belongs to another project. Tina rents P. Project O
// is another project that also lists a P-like place.
ProjectIndex projects()
{
    using Role = Relationship::Role;
    Project x;
    x.id = "X";
    x.name = "Elm Rentals";
    x.places = {Place{QStringLiteral("X"), "P", "12 Elm St", {"the Elm house"}},
                Place{QStringLiteral("X"), "Q", "9 Q St", {}}};
    // Olga's vendor role in project O is listed before her owner role on purpose: taking the first
    // relationship would give vendor. Her owner role names place P but no project, so it must
    // still count inside project X. Nora has no relationship at all.
    x.people = {
        Person{"olga",
               "Olga",
               {phone(olgaPhone)},
               {relation(Role::vendor, std::nullopt, QStringLiteral("O")),
                relation(Role::owner, QStringLiteral("P"), std::nullopt)}},
        Person{"tina", "Tina", {phone(tinaPhone)}, {relation(Role::tenant, QStringLiteral("P"), QStringLiteral("X"))}},
        Person{"nora", "Nora", {phone("+1 555 010 0004")}, {}}};
    // The order matters, because the first rule that passes decides the decision owner. For a
    // callback at P, "phrase" and "anywhere" pass, in that order; for maintenance at P only
    // "maintP" does, and at Q only "maintQ". The others differ by scope or trigger and are there
    // to be filtered out.
    x.playbook = {rule("maintP", "maintenance", MemoryScope::place("P"), Role::owner),
                  rule("phrase", "please call me back", std::nullopt, Role::tenant),
                  rule("oak", "callback", MemoryScope::project("O"), Role::owner),
                  rule("atQ", "callback", MemoryScope::place("Q"), Role::owner),
                  rule("anywhere", "callback", MemoryScope::everywhere(), Role::owner),
                  rule("pay", "payment", std::nullopt, Role::owner),
                  rule("hello", "hello there", std::nullopt, Role::owner),
                  rule("maintQ", "maintenance", MemoryScope::place("Q"), Role::owner)};
    Project oak;
    oak.id = "O";
    oak.name = "Oak";
    // This place has the same address as P under another id, so an address lookup that ignored the
    // project could return the wrong one.
    oak.places = {Place{QStringLiteral("O"), "OP", "12 Elm St", {}}};
    oak.people = {Person{"bo", "Bo", {phone("+1 555 020 0000")}, {}}};
    return ProjectIndex{{x, oak}};
}

// Every entry gets the same timestamp, so the order of a conversation here is the order of its
// list and not its dates.
Entry entry(const QString &text, Entry::Who who = Entry::Who::them)
{
    return Entry{QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC), who, std::nullopt, text, false};
}

// The thread's contact is "Caller", which differs from the names in the index, so a test can tell
// whether a name came from the thread or from a known person. Memory and prior loops start empty
// and are assigned by the tests that need them.
ResolverInput input(const QString &handle, const QStringList &texts, const QStringList &participants = {})
{
    ThreadCtx t;
    t.id = "c1";
    t.handle = handle;
    t.contact = "Caller";
    t.participants = participants;
    for (const QString &text : texts)
        t.entries.append(entry(text));
    return ResolverInput::make(t, projects(), {}, {});
}

ResolverInput input(const QString &handle, const QString &text)
{
    return input(handle, QStringList{text});
}

// The value is JSON that is already encoded, which lets a test pass malformed content. Order is
// what ranks facts of the same scope; approvedAt matters where order is absent, so most callers
// leave it at 0.
MemoryFact fact(MemoryScope scope, SlotName slot, QByteArray value, std::optional<double> order, qint64 approvedAt = 0,
                RequestType type = RequestType::callback)
{
    MemoryFact f;
    f.scope = std::move(scope);
    f.requestType = type;
    f.slot = slot;
    f.value = std::move(value);
    f.approvedAt = QDateTime::fromSecsSinceEpoch(approvedAt, Qt::UTC);
    f.approvalOrder = order;
    return f;
}

// The person id serves as a label for the fact, so a test can tell which of several facts won.
QByteArray ownerValue(const QString &personID)
{
    return MemoryFacts::encode(DecisionOwner{DecisionOwner::Kind::me, personID, std::nullopt, {}});
}

ContextFrame resolve(Resolver::Providers providers, const ResolverInput &in)
{
    return runTask(Resolver(std::move(providers)).resolve(in));
}

Resolver::Providers builtIns(QList<Observation> observations = {})
{
    return {std::make_shared<MemoryProvider>(), std::make_shared<ConversationProvider>(),
            std::make_shared<ProvisionalProvider>(std::move(observations))};
}

// The evidence count is what the provider prints as the number of messages. The status is left at
// its default, which the provider accepts as provisional.
Observation observation(Observation::Kind kind, int evidence = 1)
{
    Observation o;
    o.id = "obs";
    o.kind = kind;
    o.name = "Scanned";
    for (int i = 0; i < evidence; ++i)
        o.evidence.append(EvidenceRef{QString::number(i), "c1", QDateTime::fromSecsSinceEpoch(i, Qt::UTC)});
    return o;
}

TEST(MemoryProvider, FirstFactPerSlotByScopeThenNewestApproval)
{
    const MemoryScope place = MemoryScope::place("P");
    const MemoryScope project = MemoryScope::project("X");
    struct Case
    {
        const char *name;
        QList<MemoryFact> facts;
        std::optional<QString> winner;
    };
    // Scope is compared before time: a place fact with order 100 beats a project fact with order
    // 200. Within one scope the higher order wins, and an absent order falls back to the approval
    // date in seconds, so a date of 300 beats an order of 100. Equal keys must keep their list
    // order, so the sorting has to be stable.
    const QList<Case> cases{
        {"place beats a later project fact",
         {fact(project, SlotName::decisionOwner, ownerValue("project"), 200),
          fact(place, SlotName::decisionOwner, ownerValue("place"), 100)},
         "place"},
        {"project beats a later everywhere fact",
         {fact(MemoryScope::everywhere(), SlotName::decisionOwner, ownerValue("everywhere"), 500),
          fact(project, SlotName::decisionOwner, ownerValue("project"), 100)},
         "project"},
        {"same scope: the approval date stands in for a missing order",
         {fact(project, SlotName::decisionOwner, ownerValue("old"), 100),
          fact(project, SlotName::decisionOwner, ownerValue("new"), std::nullopt, 300)},
         "new"},
        {"same scope and time keep their order",
         {fact(project, SlotName::decisionOwner, ownerValue("first"), 300),
          fact(project, SlotName::decisionOwner, ownerValue("second"), 300)},
         "first"},
        {"other place, project or request type never apply",
         {fact(MemoryScope::place("Q"), SlotName::decisionOwner, ownerValue("Q"), 900),
          fact(MemoryScope::project("O"), SlotName::decisionOwner, ownerValue("O"), 900),
          fact(project, SlotName::decisionOwner, ownerValue("payment"), 900, 0, RequestType::payment),
          fact(project, SlotName::decisionOwner, ownerValue("mine"), 1)},
         "mine"},
        {"nothing applies",
         {fact(MemoryScope::place("Q"), SlotName::decisionOwner, ownerValue("Q"), 900)},
         std::nullopt},
    };
    for (const Case &c : cases) {
        // The text names place P and reads as a callback, so facts for P, for project X and for
        // everywhere can all apply. Without the address the place facts would be filtered out.
        ResolverInput in = input(olgaPhone, "Please call me about 12 Elm St");
        in.memory = c.facts;
        const ContextFrame frame = MemoryProvider().frameFor(in);
        // Absence is a valid test here because the index does not step in: for a callback at P the
        // first passing playbook rule sends to the tenant, which gives no decision owner.
        if (!c.winner) {
            EXPECT_FALSE(frame.decisionOwner) << c.name;
            continue;
        }
        ASSERT_TRUE(frame.decisionOwner) << c.name;
        EXPECT_EQ(frame.decisionOwner->value.personID, c.winner) << c.name;
        EXPECT_EQ(frame.decisionOwner->source, SlotSource::memory) << c.name;
        EXPECT_EQ(frame.decisionOwner->confidence, 1.0) << c.name;
        EXPECT_EQ(frame.decisionOwner->detail, QString()) << c.name;
    }
}

TEST(MemoryProvider, AnOwnerNamedAboveALimitStandsOnlyWhereTheLimitIsPassed)
{
    // "Me, up to $500", then, asked about a request above it, "The owner" (kept with the limit).
    const QByteArray me = MemoryFacts::encode(DecisionOwner{DecisionOwner::Kind::me, std::nullopt, 500.0, {}});
    // Both facts carry the same limit of 500 and differ in who decides, so the amount in the
    // request has to choose between them.
    const QByteArray above = MemoryFacts::encode(DecisionOwner{DecisionOwner::Kind::owner, std::nullopt, 500.0, {}});

    // The limit itself is still within it: exactly $500 stays with "me". $1,200 must be read with
    // its thousands separator, since reading only the 1 would put it under the limit. With no
    // amount in the text, the newer fact stands and the owner decides.
    const struct
    {
        const char *text;
        DecisionOwner::Kind kind;
    } cases[] = {
        {"Please call me back, the fix is $300", DecisionOwner::Kind::me},
        {"Please call me back, it is exactly $500", DecisionOwner::Kind::me},
        {"Please call me back, they want $1,200", DecisionOwner::Kind::owner},
        {"Please call me back about a quote", DecisionOwner::Kind::owner},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // The facts take whatever type the text is classified as, because a fact for another
        // request type would be filtered out before its limit was looked at.
        const RequestType type = RequestTypes::classify(text);
        ResolverInput in = input(olgaPhone, text);
        // The owner's fact has the higher order, 200 against 100, so it would win each case on age
        // alone. The cases that give "me" show that it is passed over when the amount is within
        // the limit.
        in.memory = {fact(MemoryScope::everywhere(), SlotName::decisionOwner, me, 100, 0, type),
                     fact(MemoryScope::everywhere(), SlotName::decisionOwner, above, 200, 0, type)};
        const ContextFrame frame = MemoryProvider().frameFor(in);
        ASSERT_TRUE(frame.decisionOwner) << c.text;
        EXPECT_EQ(frame.decisionOwner->value.kind, c.kind) << c.text;
        EXPECT_EQ(frame.decisionOwner->value.threshold, 500.0) << c.text;
    }
}

TEST(MemoryProvider, ReadsEverySlotTypeAndFailsOnlyOnAFactItUses)
{
    struct Case
    {
        SlotName slot;
        QByteArray good;
        QByteArray bad;
    };
    // Each bad value is well-formed JSON of the wrong shape for its slot: an object where a list
    // is needed, an unknown word, a rule without its required fields or a due date that is plain
    // text. The failure therefore comes from decoding the slot and not from parsing.
    const QList<Case> cases{
        {SlotName::who, R"([{"endpoint":"+15550100001","name":"Olga"}])", R"({"name":"Olga"})"},
        {SlotName::about, R"({"label":"Elm","placeID":"P","projectID":"X"})", R"(["Elm"])"},
        {SlotName::requestType, R"("payment")", R"("rent")"},
        {SlotName::decisionOwner, R"({"endpoints":["a@b.co"],"kind":"me"})", R"({"kind":"boss"})"},
        {SlotName::playbook, R"([{"action":"Ask","id":"r1","trigger":"callback"}])", R"([{"id":"r1"}])"},
        {SlotName::constraints, R"([{"text":"By Friday"}])", R"([{"due":"soon","text":"x"}])"},
        {SlotName::history, R"(["Paid in May"])", R"("Paid in May")"},
    };
    // A subject without a project, so that only facts fill the frame.
    const QString stranger = QStringLiteral("+1 555 999 0000");
    for (const Case &c : cases) {
        const QString name = toWord(c.slot);
        ResolverInput in = input(stranger, "Please call me");
        in.memory = {fact(MemoryScope::everywhere(), c.slot, c.good, 10)};
        // The constructor argument sets the source written on the slots, so the same provider can
        // answer for a vault. Elsewhere it is left out and the source is memory.
        const ContextFrame frame = MemoryProvider(SlotSource::vault).frameFor(in);
        EXPECT_EQ(frame.source(c.slot), SlotSource::vault) << name.toStdString();
        int present = 0;
        ContextFrame copy = frame;
        // The slots hold different value types, so the callback takes each one generically.
        // Counting the filled ones shows that a fact fills its own slot and no other; the playbook
        // fact, for example, has no recipient and so must not produce a decision owner.
        ContextFrames::forEachSlot(copy, [&](SlotName, auto &slot) {
            if (!slot)
                return;
            ++present;
            EXPECT_EQ(slot->confidence, 1.0);
            EXPECT_TRUE(slot->detail.isEmpty());
        });
        EXPECT_EQ(present, 1) << name.toStdString();

        // The unreadable fact is the first of its slot: the lookup fails with the decoder's error.
        in.memory = {fact(MemoryScope::everywhere(), c.slot, c.good, 10),
                     fact(MemoryScope::everywhere(), c.slot, c.bad, 20)};
        // The bad fact has order 20 against 10, so it is chosen and decoded. There is no falling
        // back to the older readable fact, which would hide that the newer approval was lost.
        EXPECT_THROW((void)MemoryProvider().frameFor(in), Json::JsonError) << name.toStdString();
        // A newer readable fact comes first: the unreadable one is never read.
        in.memory = {fact(MemoryScope::everywhere(), c.slot, c.bad, 10),
                     fact(MemoryScope::everywhere(), c.slot, c.good, 20)};
        EXPECT_NO_THROW((void)MemoryProvider().frameFor(in)) << name.toStdString();
    }
    // With no facts and no known project the result must equal a default frame. Comparing the JSON
    // covers all slots at once.
    EXPECT_EQ(MemoryProvider().frameFor(input(stranger, "x")).toJson(), ContextFrame().toJson());

    // Through the resolver an unreadable memory fact ends resolution.
    ResolverInput in = input(olgaPhone, "Please call me");
    // A list holding a number is valid JSON but not a list of strings. The error has to pass
    // through the resolver to the caller and not end up as a provider issue in the frame.
    in.memory = {fact(MemoryScope::everywhere(), SlotName::history, "[1]", 10)};
    EXPECT_THROW((void)resolve(builtIns(), in), Json::JsonError);
}

TEST(MemoryProvider, ProjectIndexPlaybookOwnerAboutAndWho)
{
    // Callback at P: the trigger phrase that classifies as callback and the everywhere rule pass;
    // rules for project O, for place Q and for other triggers do not. The first sends to the tenant.
    ContextFrame frame = MemoryProvider().frameFor(input(olgaPhone, "Please call me about 12 Elm St"));
    ASSERT_TRUE(frame.playbook);
    QStringList ids;
    for (const PlaybookRule &r : frame.playbook->value)
        ids.append(r.id);
    // The order of the index is kept, and the order has an effect: the first rule in this list is
    // the one that can name a decision owner.
    EXPECT_EQ(ids, QStringList({"phrase", "anywhere"}));
    EXPECT_EQ(frame.playbook->confidence, 1.0);
    // "anywhere" sends to the owner, but it is second. Only the first passing rule is asked, and
    // "phrase" sends to the tenant, so the slot stays empty.
    EXPECT_FALSE(frame.decisionOwner);
    ASSERT_TRUE(frame.about);
    EXPECT_EQ(frame.about->value.placeID, QStringLiteral("P"));
    EXPECT_EQ(frame.about->value.projectID, QStringLiteral("X"));
    EXPECT_EQ(frame.about->detail, QStringLiteral("Approved project/place index"));
    ASSERT_TRUE(frame.who);
    ASSERT_EQ(frame.who->value.size(), 1);
    // Olga's first relationship belongs to project O, so her role here is owner.
    EXPECT_EQ(frame.who->value[0].role, Relationship::Role::owner);
    EXPECT_EQ(frame.who->value[0].personID, QStringLiteral("olga"));
    EXPECT_EQ(frame.who->value[0].endpoint, olgaPhone);
    EXPECT_EQ(frame.who->value[0].projectID, QStringLiteral("X"));
    EXPECT_EQ(frame.who->detail, QStringLiteral("Approved project relationships"));

    // Maintenance at P: the place rule sends to the owner, so the owner decides.
    frame = MemoryProvider().frameFor(input(olgaPhone, "The sink needs repair at 12 Elm St"));
    ASSERT_TRUE(frame.decisionOwner);
    // At this stage the rule gives only a role. The person and addresses stay empty here; it is
    // the resolver that later fills them from the people tied to the place.
    EXPECT_EQ(frame.decisionOwner->value.kind, DecisionOwner::Kind::owner);
    EXPECT_FALSE(frame.decisionOwner->value.personID);
    EXPECT_TRUE(frame.decisionOwner->value.endpoints.isEmpty());
    EXPECT_EQ(frame.decisionOwner->confidence, 1.0);

    // A request of type other passes only a rule whose trigger is the word itself.
    frame = MemoryProvider().frameFor(input(olgaPhone, "hello there, 12 Elm St"));
    // The text contains the trigger "hello there" word for word, but that phrase classifies as
    // other, and matching on it would let a rule fire on any unclassified message.
    EXPECT_FALSE(frame.playbook);

    // A playbook fact wins over the index; its first rule still names the decision owner.
    ResolverInput in = input(olgaPhone, "Please call me about 12 Elm St");
    in.memory = {fact(
        MemoryScope::project("X"), SlotName::playbook,
        MemoryFacts::encode(QList<PlaybookRule>{rule("mine", "callback", std::nullopt, Relationship::Role::owner)}),
        10)};
    frame = MemoryProvider().frameFor(in);
    ASSERT_TRUE(frame.playbook);
    // One rule means the fact replaced the index's list. Had the two been merged, "phrase" and
    // "anywhere" would be here as well.
    EXPECT_EQ(frame.playbook->value.size(), 1);
    // The index alone gave no decision owner for this same text, so its presence proves that the
    // rule from the fact was used.
    EXPECT_TRUE(frame.decisionOwner);

    // Every handle must be a person of the project; one stranger leaves who absent.
    const QStringList known{olgaPhone, tinaPhone};
    // No place is named this time, so project X comes from Olga's handle alone. Both people keep
    // the order of the participants list.
    frame = MemoryProvider().frameFor(input(olgaPhone, {"Please call me"}, known));
    ASSERT_TRUE(frame.who);
    ASSERT_EQ(frame.who->value.size(), 2);
    EXPECT_EQ(frame.who->value[1].role, Relationship::Role::tenant);
    EXPECT_EQ(frame.who->value[1].name, QStringLiteral("Tina"));
    frame = MemoryProvider().frameFor(input(olgaPhone, {"Please call me"}, known + QStringList{"+1 555 999 0000"}));
    EXPECT_FALSE(frame.who);
}

TEST(ConversationProvider, ParticipantsSubjectAndConfidences)
{
    // Olga's thread with a stranger in it: the thread's own handle carries her identifier and the
    // contact's name, the other keeps its address as its name; all share her role.
    ContextFrame frame =
        ConversationProvider().frameFor(input(olgaPhone, {"Please call me"}, {olgaPhone, "+1 555 999 0000", ""}));
    // The stranger does not make the slot absent, as it does for memory: this provider reports who
    // is in the conversation, known or not, at a lower confidence than an approved relationship.
    ASSERT_TRUE(frame.who);
    EXPECT_EQ(frame.who->confidence, 0.8);
    ASSERT_EQ(frame.who->value.size(), 2); // the empty address is left out
    EXPECT_EQ(frame.who->value[0].personID, QStringLiteral("olga"));
    EXPECT_EQ(frame.who->value[0].name, QStringLiteral("Caller"));
    EXPECT_FALSE(frame.who->value[1].personID);
    EXPECT_EQ(frame.who->value[1].name, QStringLiteral("+1 555 999 0000"));
    for (const Participant &p : frame.who->value) {
        EXPECT_EQ(p.role, Relationship::Role::owner);
        EXPECT_EQ(p.projectID, QStringLiteral("X"));
    }
    // The subject is known through Olga's project, which gives 0.8. A thread that leads to no
    // project drops to 0.4 further down.
    ASSERT_TRUE(frame.about && frame.requestType);
    EXPECT_EQ(frame.about->confidence, 0.8);
    EXPECT_EQ(frame.requestType->value, RequestType::callback);
    EXPECT_EQ(frame.requestType->confidence, 0.8);
    // These slots belong to the other providers. Filling one here would compete with approved
    // memory or with the scan.
    EXPECT_FALSE(frame.decisionOwner || frame.playbook || frame.placeParties || frame.providerIssues);
    EXPECT_FALSE(frame.firstContact);

    // A work app's group names each entry's author: a member other than the thread's handle is
    // named as they last wrote, not by their address.
    ResolverInput group = input("slack:T1:U2", {"Can we meet Friday?"}, {"slack:T1:UX", "slack:T1:U2"});
    ThreadCtx &thread = group.thread;
    thread.entries[0].handle = QStringLiteral("slack:T1:UX");
    thread.entries[0].name = QStringLiteral("Unknown Slack user");
    thread.entries.append(entry("I'll book the room"));
    thread.entries[1].handle = QStringLiteral("slack:T1:U2");
    thread.entries[1].name = QStringLiteral("Bo Chen");
    frame = ConversationProvider().frameFor(group);
    ASSERT_TRUE(frame.who);
    ASSERT_EQ(frame.who->value.size(), 2);
    EXPECT_EQ(frame.who->value[0].endpoint, QStringLiteral("slack:T1:UX"));
    EXPECT_EQ(frame.who->value[0].name, QStringLiteral("Unknown Slack user"));
    // The entry names this member "Bo Chen", but it is the thread's own handle, so the contact's
    // name wins over the name on the entry.
    EXPECT_EQ(frame.who->value[1].name, QStringLiteral("Caller"));

    // No handle and not composed: nobody, unsure; no project, unsure subject.
    frame = ConversationProvider(SlotSource::vault).frameFor(input("", "Please call me"));
    ASSERT_TRUE(frame.who && frame.about);
    // The slot is present with an empty list, which differs from an absent slot: the provider did
    // answer, at 0.4.
    EXPECT_TRUE(frame.who->value.isEmpty());
    EXPECT_EQ(frame.who->confidence, 0.4);
    EXPECT_EQ(frame.who->source, SlotSource::vault);
    EXPECT_EQ(frame.about->confidence, 0.4);

    // A composed job keeps its participant with an empty address, at 0.8.
    ResolverInput composed = input("", "Order the paint");
    // The empty handle is the same as in the case before; this flag alone turns "nobody, unsure"
    // into one participant named after the contact.
    composed.isComposer = true;
    frame = ConversationProvider().frameFor(composed);
    ASSERT_TRUE(frame.who);
    ASSERT_EQ(frame.who->value.size(), 1);
    EXPECT_EQ(frame.who->value[0].endpoint, QString());
    EXPECT_EQ(frame.who->value[0].name, QStringLiteral("Caller"));
    EXPECT_EQ(frame.who->confidence, 0.8);
}

// A group's job made at the first check for the member who wrote then (a teammate since deleted);
// at the next check another member writes in the same group. The people are who wrote what the job
// is now for; a one-to-one conversation stays the job's own.
TEST(ConversationProvider, AGroupJobsPeopleAreWhoWroteTheLatestMessage)
{
    Loop job;
    job.id = "L1";
    // The job and the newer thread refer to the same group conversation while naming different
    // members, so the result shows which of the two supplied the people.
    job.conversationIDs = {"slack:T1:G1"};
    job.source = Source::slack;
    job.isGroup = true;
    job.handle = "slack:T1:UDEL";
    job.contact = "Unknown Slack user";
    job.lastMessage = "Ray will handle the siding from now on";

    ThreadCtx latest;
    latest.id = "slack:T1:G1";
    latest.source = Source::slack;
    latest.isGroup = true;
    latest.handle = "slack:T1:U3";
    latest.contact = "Ray Patel";
    latest.participants = {"slack:T1:U3"};
    latest.entries = {entry("Can we move the siding delivery to Monday?")};
    latest.entries[0].handle = QStringLiteral("slack:T1:U3");
    latest.entries[0].name = QStringLiteral("Ray Patel");

    // For a group the newer thread wins: both the address and the name come from U3, and nothing
    // of the job's stored handle or contact remains.
    ContextFrame frame = ConversationProvider().frameFor(ResolverInput::fromLoop(job, latest, projects(), {}, {}));
    ASSERT_TRUE(frame.who);
    ASSERT_EQ(frame.who->value.size(), 1);
    EXPECT_EQ(frame.who->value[0].endpoint, QStringLiteral("slack:T1:U3"));
    EXPECT_EQ(frame.who->value[0].name, QStringLiteral("Ray Patel"));

    // Both flags are cleared and all other data stays the same, so the change back to the job's
    // handle follows from the flag alone.
    latest.isGroup = false;
    job.isGroup = false;
    frame = ConversationProvider().frameFor(ResolverInput::fromLoop(job, latest, projects(), {}, {}));
    ASSERT_TRUE(frame.who);
    ASSERT_EQ(frame.who->value.size(), 1);
    EXPECT_EQ(frame.who->value[0].endpoint, QStringLiteral("slack:T1:UDEL"));
}

TEST(ConversationProvider, ConstraintsFromEntriesAnywhereInTheText)
{
    // The match ignores case and also works inside words: "a compromise, then" counts because it
    // contains "promise", as "You promised a fix" does. Tuesday, Monday and tomorrow count, while
    // Wednesday and Friday do not, so a day name is not enough in itself.
    const QStringList texts{"It must be done by Tuesday",
                            "tuesday is fine",
                            "You promised a fix",
                            "a compromise, then",
                            "Wednesday or Friday",
                            "no DEADLINE yet",
                            "Thanks",
                            "over the limit",
                            "monday",
                            "see you tomorrow"};
    const ContextFrame frame = ConversationProvider().frameFor(input(olgaPhone, texts));
    ASSERT_TRUE(frame.constraints);
    QStringList found;
    for (const ContextConstraint &c : frame.constraints->value) {
        found.append(c.text);
        // The text is kept whole and no date is worked out from it, even where it names a day.
        EXPECT_FALSE(c.due);
    }
    EXPECT_EQ(found,
              QStringList({"It must be done by Tuesday", "tuesday is fine", "You promised a fix", "a compromise, then",
                           "no DEADLINE yet", "over the limit", "monday", "see you tomorrow"}));

    const ContextFrame none = ConversationProvider().frameFor(input(olgaPhone, "Wednesday works"));
    ASSERT_TRUE(none.constraints && none.history);
    // No match gives a present but empty list, still at 0.8: the conversation was read and held no
    // constraint, which is different from not knowing.
    EXPECT_TRUE(none.constraints->value.isEmpty());
    EXPECT_EQ(none.constraints->confidence, 0.8);
}

TEST(ConversationProvider, HistoryFromEarlierJobsOfTheSamePartyThenTheEntries)
{
    // A loop without a transcript still has its last message, so the expected history shows which
    // of the two was used: "transcript ..." when there is one and "last ..." otherwise.
    auto loop = [](const QString &id, std::optional<QString> projectID, const QString &handle,
                   std::optional<QString> personID, std::optional<QString> placeID, bool transcript) {
        Loop l;
        l.id = id;
        l.projectID = std::move(projectID);
        l.handle = handle;
        l.personID = std::move(personID);
        l.placeID = std::move(placeID);
        l.lastMessage = "last " + id;
        if (transcript)
            l.transcript = "transcript " + id;
        return l;
    };
    // Each loop differs from a match in one respect. "otherProject" and "noProject" share Olga's
    // handle and person but not project X, and "otherPerson" shares only the project. "samePerson"
    // has another address and is found through the person id.
    const QList<Loop> prior{
        loop("sameHandle", QStringLiteral("X"), olgaPhone, std::nullopt, QStringLiteral("P"), true),
        loop("samePerson", QStringLiteral("X"), "olga@x.co", QStringLiteral("olga"), std::nullopt, false),
        loop("otherProject", QStringLiteral("O"), olgaPhone, QStringLiteral("olga"), std::nullopt, true),
        loop("noProject", std::nullopt, olgaPhone, QStringLiteral("olga"), std::nullopt, true),
        loop("otherPerson", QStringLiteral("X"), tinaPhone, QStringLiteral("tina"), std::nullopt, true),
        loop("otherPlace", QStringLiteral("X"), olgaPhone, std::nullopt, QStringLiteral("Q"), true),
    };
    struct Case
    {
        const char *name;
        QString text;
        QStringList history;
    };
    // With the project as subject three earlier jobs pass. Naming 12 Elm St narrows it to place P:
    // "otherPlace" is at Q and "samePerson" has no place, so only "sameHandle" remains. The
    // current entries come after the earlier jobs in both cases.
    const QList<Case> cases{
        {"project subject: every job of the project with her handle or her person",
         "Please call me",
         {"transcript sameHandle", "last samePerson", "transcript otherPlace", "Please call me"}},
        {"place subject: only jobs at that place",
         "Please call me about 12 Elm St",
         {"transcript sameHandle", "Please call me about 12 Elm St"}},
    };
    for (const Case &c : cases) {
        ResolverInput in = input(olgaPhone, c.text);
        in.priorLoops = prior;
        const ContextFrame frame = ConversationProvider().frameFor(in);
        ASSERT_TRUE(frame.history) << c.name;
        EXPECT_EQ(frame.history->value, c.history) << c.name;
        EXPECT_EQ(frame.history->confidence, 0.8) << c.name;
    }
}

TEST(ProvisionalProvider, PlaceObservationsBecomeAProvisionalSubject)
{
    struct Case
    {
        const char *name;
        QString text;
        std::optional<QString> projectID;
        QString address;
        QString placeID;
        std::optional<Subject> fixed;
    };
    // An address that is not in the index gets an id made of "place:" and the lower-cased address,
    // with its double blank kept. A known address or alias gives the index id, and "The ELM house
    // " still finds P despite its case and trailing blank. In the last case the text is just "hi",
    // so the fixed subject's label makes the observation relevant, and project O turns the same
    // address into OP.
    const QList<Case> cases{
        {"unknown address", "Leak at 7 birch  lane", std::nullopt, "7 Birch  Lane", "place:7 birch  lane", {}},
        {"an alias, any case and blanks", "the Elm house again", std::nullopt, "The ELM house ", "P", {}},
        {"the address in the index", "Leak at 12 Elm St", QStringLiteral("X"), "12 elm st", "P", {}},
        {"only the observation's project's places", "hi", QStringLiteral("O"), "12 Elm St", "OP",
         Subject{std::nullopt, std::nullopt, "12 Elm St"}},
    };
    for (const Case &c : cases) {
        Observation o = observation(Observation::Kind::place, 2);
        o.projectID = c.projectID;
        o.placeAddress = c.address;
        ResolverInput in = input("+1 555 999 0000", c.text);
        in.explicitSubject = c.fixed;
        const ContextFrame frame = ProvisionalProvider(QList<Observation>{o}).frameFor(in);
        ASSERT_TRUE(frame.about) << c.name;
        EXPECT_EQ(frame.about->value.placeID, c.placeID) << c.name;
        // The project is taken from the observation and not from the place that was found: the
        // alias case resolves to P and still has no project.
        EXPECT_EQ(frame.about->value.projectID, c.projectID) << c.name;
        // The label keeps the address as it was observed, case and blanks included; normalising
        // serves only the lookup.
        EXPECT_EQ(frame.about->value.label, c.address) << c.name;
        EXPECT_EQ(frame.about->source, SlotSource::provisional) << c.name;
        EXPECT_EQ(frame.about->confidence, 0.4) << c.name;
        EXPECT_EQ(frame.about->detail, QStringLiteral("Unverified: from scan \u00B7 2 messages")) << c.name;
    }

    // A later place observation replaces the earlier one.
    Observation first = observation(Observation::Kind::place);
    first.placeAddress = "12 Elm St";
    Observation second = first;
    second.placeAddress = "9 Q St";
    const ContextFrame frame =
        ProvisionalProvider(QList<Observation>{first, second}).frameFor(input("x", "12 Elm St or 9 Q St"));
    ASSERT_TRUE(frame.about);
    EXPECT_EQ(frame.about->value.placeID, QStringLiteral("Q"));
}

TEST(ProvisionalProvider, KindsStatusesAndRequestTypes)
{
    using Kind = Observation::Kind;
    // Each kind gets all the fields filled, even those it has no use for. What turns up in the
    // frame then depends on the kind alone, and a test removes a field where its absence matters.
    auto make = [](Kind kind, std::optional<RequestType> type) {
        Observation o = observation(kind);
        o.id = toWord(kind);
        o.name = "Scanned " + toWord(kind);
        o.endpoints = {"+1 555 010 0009", "+1 555 010 0008"};
        o.placeAddress = "12 Elm St";
        o.role = Relationship::Role::owner;
        o.requestType = type;
        o.text = "Ask the owner";
        return o;
    };
    const ResolverInput in = input(olgaPhone, "Please call me about 12 Elm St"); // a callback

    // A decision owner or playbook observation for another request type is skipped entirely.
    for (Kind kind : {Kind::decisionOwner, Kind::playbook}) {
        // The address alone would normally fill the subject, so an empty frame shows that the
        // request type is tested before anything is taken from the observation.
        const ContextFrame skipped =
            ProvisionalProvider(QList<Observation>{make(kind, RequestType::payment)}).frameFor(in);
        EXPECT_EQ(skipped.toJson(), ContextFrame().toJson()) << toWord(kind).toStdString();
    }

    ContextFrame frame =
        ProvisionalProvider(QList<Observation>{make(Kind::decisionOwner, RequestType::callback)}).frameFor(in);
    // One observation fills three slots: the address gives the subject, the kind gives the
    // decision owner, and its role makes the same party a place party.
    ASSERT_TRUE(frame.about && frame.decisionOwner && frame.placeParties);
    EXPECT_EQ(frame.decisionOwner->value.kind, DecisionOwner::Kind::owner);
    EXPECT_FALSE(frame.decisionOwner->value.personID);
    // The decision owner keeps both addresses, whereas the place party below has room for one and
    // takes the first.
    EXPECT_EQ(frame.decisionOwner->value.endpoints, QStringList({"+1 555 010 0009", "+1 555 010 0008"}));
    EXPECT_EQ(frame.decisionOwner->confidence, 0.4);
    EXPECT_EQ(frame.decisionOwner->detail, QStringLiteral("Unverified: from scan \u00B7 1 messages"));
    ASSERT_EQ(frame.placeParties->size(), 1);
    const Slot<Participant> &party = frame.placeParties->first();
    EXPECT_EQ(party.value.name, QStringLiteral("Scanned decisionOwner"));
    EXPECT_EQ(party.value.endpoint, QStringLiteral("+1 555 010 0009"));
    EXPECT_EQ(party.value.role, Relationship::Role::owner);
    EXPECT_FALSE(party.value.personID);
    EXPECT_EQ(party.source, SlotSource::provisional);
    EXPECT_EQ(party.confidence, 0.4);
    EXPECT_TRUE(party.detail.isEmpty()); // place parties lose their detail when made provisional

    // Without a request type a decision owner observation still counts.
    frame = ProvisionalProvider(QList<Observation>{make(Kind::decisionOwner, std::nullopt)}).frameFor(in);
    EXPECT_TRUE(frame.decisionOwner);

    frame = ProvisionalProvider(QList<Observation>{make(Kind::playbook, RequestType::callback)}).frameFor(in);
    ASSERT_TRUE(frame.playbook);
    ASSERT_EQ(frame.playbook->value.size(), 1);
    // The rule is put together from the observation: its id, the request type's word as trigger,
    // its text as action and its role as recipient. This is why an observation without a request
    // type cannot give a rule.
    const PlaybookRule &r = frame.playbook->value.first();
    EXPECT_EQ(r.id, QStringLiteral("playbook"));
    EXPECT_EQ(r.trigger, QStringLiteral("callback"));
    EXPECT_EQ(r.action, QStringLiteral("Ask the owner"));
    EXPECT_EQ(r.sendTo, Relationship::Role::owner);
    EXPECT_FALSE(r.scope || r.when || r.notes);
    EXPECT_FALSE(frame.placeParties); // a playbook observation is nobody
    EXPECT_FALSE(frame.decisionOwner);
    // A playbook observation without a request type gives no rule.
    frame = ProvisionalProvider(QList<Observation>{make(Kind::playbook, std::nullopt)}).frameFor(in);
    EXPECT_FALSE(frame.playbook);

    // Which kinds make a place party, and only with a role.
    struct PartyCase
    {
        Kind kind;
        bool withRole;
        bool party;
    };
    // A person counts only with a role. A voice or a place observation has one here and still
    // gives no party, so the kind is tested as well as the role.
    for (const PartyCase &c : QList<PartyCase>{{Kind::person, true, true},
                                               {Kind::placeRole, true, true},
                                               {Kind::relationshipRole, true, true},
                                               {Kind::person, false, false},
                                               {Kind::voice, true, false},
                                               {Kind::place, true, false}}) {
        Observation o = make(c.kind, std::nullopt);
        if (!c.withRole)
            o.role.reset();
        // The address in the text keeps the observation relevant once its endpoints are gone, so a
        // party without any address can be checked: it stays, with an empty endpoint.
        o.endpoints.clear();
        frame = ProvisionalProvider(QList<Observation>{o}).frameFor(in);
        EXPECT_EQ(bool(frame.placeParties), c.party) << toWord(c.kind).toStdString();
        if (frame.placeParties) {
            EXPECT_EQ(frame.placeParties->first().value.endpoint, QString());
        }
    }

    // Only provisional observations count.
    for (Observation::Status status :
         {Observation::Status::accepted, Observation::Status::edited, Observation::Status::rejected}) {
        Observation o = make(Kind::decisionOwner, RequestType::callback);
        o.status = status;
        // An accepted or edited observation gives nothing here either, not even a subject, though
        // it would match this conversation in every other respect.
        EXPECT_EQ(ProvisionalProvider(QList<Observation>{o}).frameFor(in).toJson(), ContextFrame().toJson());
    }
}

TEST(ProvisionalProvider, AKnownFrameIsMadeProvisional)
{
    // The two confidences lie on either side of the 0.4 limit: 0.9 must come down to 0.4, while
    // 0.2 must stay, since becoming provisional may lower a confidence but not raise it.
    ContextFrame known;
    known.who = Slot<QList<Participant>>{
        {Participant{"olga", "Olga", olgaPhone, std::nullopt, std::nullopt}}, SlotSource::conversation, 0.9, "said so"};
    known.history = Slot<QStringList>{{"before"}, SlotSource::memory, 0.2, {}};
    known.placeParties = QList<Slot<Participant>>{
        Slot<Participant>{Participant{std::nullopt, "Ann", "x", Relationship::Role::tenant, std::nullopt},
                          SlotSource::systemOfRecord, 1.0, "from the records"}};
    known.providerIssues = QStringList{"vault lookup unavailable"};
    known.firstContact = true;

    const ContextFrame frame = runTask(ProvisionalProvider(known).lookup(input(olgaPhone, "hi"), ContextFrame()));
    ASSERT_TRUE(frame.who && frame.history && frame.placeParties);
    EXPECT_EQ(frame.who->source, SlotSource::provisional);
    EXPECT_EQ(frame.who->confidence, 0.4);
    // An ordinary slot keeps its detail, while a place party loses it, as the empty detail checked
    // below shows.
    EXPECT_EQ(frame.who->detail, QStringLiteral("said so"));
    EXPECT_EQ(frame.history->source, SlotSource::provisional);
    EXPECT_EQ(frame.history->confidence, 0.2);
    EXPECT_EQ(frame.placeParties->first().source, SlotSource::provisional);
    EXPECT_EQ(frame.placeParties->first().confidence, 0.4);
    EXPECT_TRUE(frame.placeParties->first().detail.isEmpty());
    EXPECT_EQ(frame.providerIssues, known.providerIssues);
    EXPECT_TRUE(frame.firstContact);
    // Olga's handle would be enough to find a project, but a provider built from a known frame
    // hands on that frame alone and derives nothing from the input.
    EXPECT_FALSE(frame.about);
}

TEST(Observation, RelevantToAConversation)
{
    struct Case
    {
        const char *name;
        std::optional<QString> projectID;
        std::optional<QString> address;
        QStringList endpoints;
        QString handle;
        QString text;
        std::optional<Subject> fixed;
        bool relevant;
    };
    const QString stranger = QStringLiteral("+1 555 999 0000");
    // The tests have an order that these cases pin down. A different project rules an observation
    // out first, even if its address is in the text. An address then decides alone, so an address
    // found nowhere gives false despite a matching project and handle. Without an address, the
    // same project is enough, and only then are the endpoints compared. "(555) 999-0000" matches
    // "+1 555 999 0000" because the punctuation and the leading 1 do not count, while a different
    // last digit does.
    const QList<Case> cases{
        {"another project than the subject's",
         QStringLiteral("O"),
         std::nullopt,
         {olgaPhone},
         olgaPhone,
         "hi",
         {},
         false},
        {"another project even with the address",
         QStringLiteral("O"),
         "12 Elm St",
         {},
         olgaPhone,
         "at 12 Elm St",
         {},
         false},
        {"the address in the transcript, any case", std::nullopt, "12 ELM st", {}, stranger, "at 12 Elm St", {}, true},
        {"the address only in the subject's label",
         std::nullopt,
         "Birch Lane",
         {},
         stranger,
         "hi",
         Subject{std::nullopt, std::nullopt, "4 birch lane"},
         true},
        {"an address decides even for the same project",
         QStringLiteral("X"),
         "Birch Lane",
         {olgaPhone},
         olgaPhone,
         "hi",
         {},
         false},
        {"an empty address is nowhere", std::nullopt, "", {}, stranger, "hi", {}, false},
        {"the same project", QStringLiteral("X"), std::nullopt, {}, olgaPhone, "hi", {}, true},
        {"a project but a subject without one", QStringLiteral("X"), std::nullopt, {}, stranger, "hi", {}, false},
        {"the handle written another way", std::nullopt, std::nullopt, {"(555) 999-0000"}, stranger, "hi", {}, true},
        {"an e-mail address in another case",
         std::nullopt,
         std::nullopt,
         {" Ann@Example.com"},
         "ann@example.com",
         "hi",
         {},
         true},
        {"a chat handle", std::nullopt, std::nullopt, {"x", "slack:T1/U2"}, "slack:T1/U2", "hi", {}, true},
        {"another address", std::nullopt, std::nullopt, {"+1 555 999 0001"}, stranger, "hi", {}, false},
        {"blank addresses match nothing", std::nullopt, std::nullopt, {"", " "}, " ", "hi", {}, false},
        {"addresses without digits match nothing",
         std::nullopt,
         std::nullopt,
         {"front desk"},
         "the office",
         "hi",
         {},
         false},
    };
    for (const Case &c : cases) {
        Observation o = observation(Observation::Kind::person);
        o.projectID = c.projectID;
        o.placeAddress = c.address;
        o.endpoints = c.endpoints;
        ResolverInput in = input(c.handle, c.text);
        // An explicit subject brings its label into the address search, which is how "Birch Lane"
        // is found when the text says only "hi".
        in.explicitSubject = c.fixed;
        EXPECT_EQ(relevant(o, in), c.relevant) << c.name;
        // The provider uses the same test: only a relevant observation gives a place party.
        o.role = Relationship::Role::vendor;
        // The role is added just for this check, because a person without one gives no place
        // party, and the result would then say nothing about relevance.
        EXPECT_EQ(bool(ProvisionalProvider(QList<Observation>{o}).frameFor(in).placeParties), c.relevant) << c.name;
    }
}

TEST(BuiltInProviders, ResolvedTogether)
{
    // Approved history stays over the conversation's; three participants of whom one is unknown
    // leave who to the conversation.
    ResolverInput in = input(olgaPhone, {"Please call me"}, {olgaPhone, tinaPhone, "+1 555 999 0000"});
    // The fact is for project X and has no place to match, so it applies although the text names
    // no address.
    in.memory = {fact(MemoryScope::project("X"), SlotName::history, R"(["Approved"])", 10)};
    ContextFrame frame = resolve(builtIns(), in);
    ASSERT_TRUE(frame.history && frame.who);
    // The approved list stands alone. "Please call me", which the conversation would have added,
    // is not in it, so the slots are not merged.
    EXPECT_EQ(frame.history->value, QStringList{"Approved"});
    EXPECT_EQ(frame.history->source, SlotSource::memory);
    EXPECT_EQ(frame.who->source, SlotSource::conversation);
    EXPECT_EQ(frame.who->confidence, 0.8);
    EXPECT_EQ(frame.who->value.size(), 3);

    // The owner rule at P: the place's owner fills the decision owner's addresses.
    frame = resolve(builtIns(), input(olgaPhone, "The sink needs repair at 12 Elm St"));
    ASSERT_TRUE(frame.decisionOwner);
    // The memory provider on its own returned just the role for this text. The address and person
    // id appear only after the resolver has joined that role with the person who owns P.
    EXPECT_EQ(frame.decisionOwner->value.endpoints, QStringList{olgaPhone});
    EXPECT_EQ(frame.decisionOwner->value.personID, QStringLiteral("olga"));
    EXPECT_EQ(frame.decisionOwner->confidence, 1.0);
    // At Q nobody owns the place: the owner stays unknown and unsure.
    frame = resolve(builtIns(), input(olgaPhone, "The sink needs repair at 9 Q St"));
    ASSERT_TRUE(frame.decisionOwner);
    EXPECT_TRUE(frame.decisionOwner->value.endpoints.isEmpty());
    EXPECT_EQ(frame.decisionOwner->confidence, 0.4);

    // A scan observation never outranks what the owner approved.
    Observation o = observation(Observation::Kind::decisionOwner);
    // The observation has no address, so the matching project is what makes it relevant. Its
    // number ends in 0009 and must not show up in the result, either as a replacement or as an
    // addition to Olga's.
    o.projectID = "X";
    o.endpoints = {"+1 555 010 0009"};
    frame = resolve(builtIns({o}), input(olgaPhone, "The sink needs repair at 12 Elm St"));
    ASSERT_TRUE(frame.decisionOwner);
    EXPECT_EQ(frame.decisionOwner->source, SlotSource::memory);
    EXPECT_EQ(frame.decisionOwner->value.endpoints, QStringList{olgaPhone});
}

} // namespace
} // namespace BuiltInProvidersTestsFile
